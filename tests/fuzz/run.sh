#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer with leak
# checks, UndefinedBehaviorSanitizer) into build-fuzz/ and runs every target
# that tests/fuzz/CMakeLists.txt lists with qor_fuzzer(NAME ...), each for
# FUZZ_SECONDS (20 by default), FUZZ_PARALLEL (2) at a time, from its seed
# corpus tests/fuzz/corpus/NAME/ (checked in) and what earlier runs found
# (build-fuzz/corpus/NAME/). FUZZ_TARGETS="a b" runs only those. Any crash,
# hang, leak or failed check fails the script; the input is kept in
# build-fuzz/ (crash-*, leak-*, timeout-*). Each target's last figures are
# printed: runs, coverage (cov: edges) and features (ft:).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"
parallel="${FUZZ_PARALLEL:-2}"
cxx="${FUZZ_CXX:-clang++}"
jobs="${FUZZ_JOBS:-8}"

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found (tools/install-deps.sh installs clang)" >&2
  exit 1
fi

targets="${FUZZ_TARGETS:-$(sed -n 's/^qor_fuzzer(\([A-Za-z0-9_]*\) .*/\1/p' "$root/tests/fuzz/CMakeLists.txt")}"

# The targets are CMake targets of a clang tree of their own.
CXX="$cxx" cmake -S "$root" -B "$out" -DQOR_FUZZ=ON -DQOR_WERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target fuzzers -j"$jobs" >"$out/build.log" 2>&1 || {
  tail -n 40 "$out/build.log" >&2
  echo "fuzz: the build failed; the log is $out/build.log" >&2
  exit 1
}

# Seeds made at run time (not checked in): the console fonts of
# console-data for the font reader, the stored playthroughs for the
# recording reader.
rm -rf "$out/seeds"
mkdir -p "$out/seeds/font" "$out/seeds/recording"
cp "$root"/tests/playthroughs/*.rec "$out/seeds/recording/"
for f in cp865-8x14 cp850-8x14 default8x16; do
  if [ -f "/usr/share/consolefonts/$f.psf.gz" ]; then
    zcat "/usr/share/consolefonts/$f.psf.gz" >"$out/seeds/font/$f.psf"
  fi
done

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$out"

# One target: the longest seed (at least 4096 bytes) bounds the input size.
fuzz_one() {
  local target="$1" seeds="$root/tests/fuzz/corpus/$1" extra="$out/seeds/$1" max_len=4096 size
  mkdir -p "corpus/$target"
  [ -d "$extra" ] || extra=""
  if [ -d "$seeds" ]; then
    for f in "$seeds"/* ${extra:+"$extra"/*}; do
      [ -f "$f" ] || continue
      size=$(stat -c %s "$f")
      [ $((size + size / 2)) -gt "$max_len" ] && max_len=$((size + size / 2))
    done
  else
    echo "fuzz: $target has no seed corpus $seeds" >&2
    seeds=""
  fi
  "./${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$out/$target-" "corpus/$target" $seeds $extra >"$target.log" 2>&1
}

status=0
pids=()
names=()
report() {
  local target="$1" rc="$2" runs cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$target.log" | tail -n 1)
  cov=$(grep -E '^#[0-9]+.*cov: ' "$target.log" | tail -n 1 | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/')
  if [ "$rc" -ne 0 ]; then
    tail -n 40 "$target.log" >&2
    echo "fuzz: $target failed; the input is in $out ($target-crash-*, -leak-*, -timeout-*)" >&2
    status=1
  else
    echo "fuzz: $target: ${runs:-?} runs in ${seconds}s, ${cov:-cov: ?}"
  fi
}
for target in $targets; do
  echo "fuzz: $target for ${seconds}s"
  fuzz_one "$target" &
  pids+=($!)
  names+=("$target")
  if [ "${#pids[@]}" -ge "$parallel" ]; then
    rc=0
    wait "${pids[0]}" || rc=$?
    report "${names[0]}" "$rc"
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  report "${names[$i]}" "$rc"
done
[ "$status" -eq 0 ] && echo "fuzz: clean"
exit "$status"
