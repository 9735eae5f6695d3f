#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer with leak
# checks, UndefinedBehaviorSanitizer) into build-fuzz/ (tests/fuzz/CMakeLists.txt
# lists them) and runs each for
# FUZZ_SECONDS (60 by default) from a seed corpus of the demo world's source
# and its world file, and the MIDI files of tests/fuzz/corpus/midi/ (the awkward
# kinds: unknown chunks, F7 escapes, running status after meta and sysex
# events, 128 and 300 tracks, a non-ASCII chunk id, a big file). Any crash, hang, leak or failed check fails the script.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
cxx="${FUZZ_CXX:-clang++}"
jobs="${FUZZ_JOBS:-8}"

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found (tools/install-deps.sh installs clang)" >&2
  exit 1
fi

# The targets are CMake targets of a clang tree of their own.
CXX="$cxx" cmake -S "$root" -B "$out" -DQOR_FUZZ=ON -DQOR_WERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target fuzzers -j"$jobs" >"$out/build.log" 2>&1 || {
  tail -n 40 "$out/build.log" >&2
  echo "fuzz: the build failed; the log is $out/build.log" >&2
  exit 1
}

# Seeds: the demo world's source for the parser; its world file (built here
# if the main build has not made it) and a few short files for the loader.
seeds="$out/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/loader" "$seeds/source" "$out/corpus/loader" "$out/corpus/source"
mkdir -p "$seeds/midi" "$out/corpus/midi"
cp "$root/tests/fuzz/corpus/midi/"*.mid "$seeds/midi/"
cp "$root/worlds/"*.world "$seeds/source/"
demo="$root/build/worlds/DEMO.QOR"
if [ -f "$demo" ]; then
  cp "$demo" "$seeds/loader/DEMO.QOR"
fi
printf 'QORWORLDL\001\001\000\000' >"$seeds/loader/header.QOR"
: >"$seeds/loader/empty.QOR"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$out"
for target in loader source midi; do
  max_len=12000
  [ "$target" = source ] && max_len=16384
  [ "$target" = midi ] && max_len=1100000  # the big seed whole
  echo "fuzz: $target for ${seconds}s"
  "./${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 "corpus/$target" "seeds/$target" 2>"$target.log" || {
    tail -n 40 "$target.log" >&2
    echo "fuzz: $target failed; the input is in $out (crash-*, leak-*, timeout-*)" >&2
    exit 1
  }
  grep -E "^stat::number_of_executed_units|^Done" "$target.log" || true
done
echo "fuzz: clean"
