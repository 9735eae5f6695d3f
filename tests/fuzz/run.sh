#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer with leak
# checks, UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for
# FUZZ_SECONDS (60 by default) from a seed corpus of the demo world's source
# and its world file. Any crash, hang, leak or failed check fails the script.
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

mkdir -p "$out/obj"
sanitizers="address,undefined"
common=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fno-sanitize-recover=undefined -I"$root/src"
        -include "$root/tests/fuzz/source_location.h"
        -DQOR_VERSION="\"fuzz\"")

# The game's sources that the targets need: no terminal, audio or synthesizer.
sources=("$root"/src/console/*.cpp "$root"/src/world/*.cpp
         "$root/src/music/cpu8086.cpp"
         "$root/src/frontend/headless_host.cpp" "$root/src/frontend/key_script.cpp")

compile() {  # source object
  "$cxx" "${common[@]}" -fsanitize=fuzzer-no-link,$sanitizers -c "$1" -o "$2"
}

# Objects are rebuilt when their source or any header is newer; at most
# $jobs compilers run at once.
objects=()
pids=()
for src in "${sources[@]}"; do
  obj="$out/obj/$(echo "${src#"$root"/src/}" | tr / _).o"
  objects+=("$obj")
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] ||
     [ -n "$(find "$root/src" "$root/tests/fuzz" -name '*.h' -newer "$obj" -print -quit)" ]; then
    rm -f "$obj"
    compile "$src" "$obj" &
    pids+=($!)
    if [ "${#pids[@]}" -ge "$jobs" ]; then
      wait "${pids[0]}"
      pids=("${pids[@]:1}")
    fi
  fi
done
for p in "${pids[@]}"; do wait "$p"; done

for target in loader source; do
  "$cxx" "${common[@]}" -fsanitize=fuzzer,$sanitizers "$root/tests/fuzz/${target}_fuzz.cpp" "${objects[@]}" \
    -o "$out/${target}_fuzz"
done

# Seeds: the demo world's source for the parser; its world file (built here
# if the main build has not made it) and a few short files for the loader.
seeds="$out/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/loader" "$seeds/source" "$out/corpus/loader" "$out/corpus/source"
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
for target in loader source; do
  max_len=12000
  [ "$target" = source ] && max_len=16384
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
