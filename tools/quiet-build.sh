#!/usr/bin/env bash
# Configures and builds QOR with a one-line progress report instead of the
# build log; the log goes to BUILD/build.log and is shown only when the
# build fails.
#   tools/quiet-build.sh BUILD play   the game's programs and demo world only
#   tools/quiet-build.sh BUILD test   everything, tests and benchmarks too
#   tools/quiet-build.sh BUILD package  everything a package carries, no tests
#   tools/quiet-build.sh BUILD docs   the README's pictures
# CMAKE_FLAGS and JOBS come from the environment (the Makefile sets them).
set -uo pipefail
build=$1
mode=$2
jobs=${JOBS:-$(nproc)}
log=$build/build.log
mkdir -p "$build"

fail() {
  [ -t 1 ] && printf '\r\033[K'
  cat "$log"
  echo "The build failed; its log is $log" >&2
  exit 1
}

# A folder made by `make play` builds without the tests until `make test`
# asks for them; one made by `make test` keeps them.
configure=()
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  [ "$mode" = test ] && tests=ON || tests=OFF
  configure=("${generator[@]}" "-DQOR_TESTS=$tests")
elif [ "$mode" = test ] && ! grep -q '^QOR_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
  configure=(-DQOR_TESTS=ON)
fi
: >"$log"
if [ ${#configure[@]} -gt 0 ]; then
  [ -t 1 ] && printf 'Configuring QOR...'
  # shellcheck disable=SC2086
  cmake -S . -B "$build" ${CMAKE_FLAGS:-} "${configure[@]}" >>"$log" 2>&1 || fail
fi

targets=()
[ "$mode" = play ] && targets=(--target qor qor-world demo_world demo_music readme_screenshot qor_icon)
[ "$mode" = docs ] && targets=(--target readme_screenshot readme_demo)
start=$(date +%s)
cmake --build "$build" -j"$jobs" "${targets[@]}" 2>&1 | tee -a "$log" | while IFS= read -r line; do
  # "[12/71] ..." from ninja, "[ 45%] ..." from make
  if [[ $line =~ ^\[([0-9]+/[0-9]+|[\ 0-9]+%)\] ]]; then
    [ -t 1 ] && printf '\r\033[KBuilding QOR [%s]' "${BASH_REMATCH[1]# }"
  fi
done
[ "${PIPESTATUS[0]}" -eq 0 ] || fail
if grep -qE '^\[' "$log"; then
  if [ -t 1 ]; then printf '\r\033[K'; fi
  echo "Built QOR in $(( $(date +%s) - start )) s (log: $log)"
fi
