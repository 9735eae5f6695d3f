#!/usr/bin/env bash
# Builds the game with the headless host alone (QOR_TERMINAL, QOR_WINDOW,
# QOR_MIDI and QOR_RECORDINGS off) in BUILD_DIR as a Release build (-O3,
# whose warnings -O2 does not give, as errors), runs that tree's tests,
# and fails when any of its objects read a header of ncurses, SDL2,
# FluidSynth, GLib or OpenSSL, or its qor links one of their libraries: the
# build needs none of them on the machine.
#
#   tools/check-minimal-build.sh BUILD_DIR [JOBS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"
jobs="${2:-3}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_WERROR=ON -DQOR_TERMINAL=OFF \
  -DQOR_WINDOW=OFF -DQOR_MIDI=OFF -DQOR_RECORDINGS=OFF >"$dir.log" 2>&1 ||
  { tail -n 40 "$dir.log"; exit 1; }
cmake --build "$dir" -j"$jobs" >>"$dir.log" 2>&1 || { tail -n 60 "$dir.log"; exit 1; }

packages='(/SDL2/|/SDL\.h|curses|fluidsynth|/glib-2\.0/|/openssl/|/X11/)'
if found=$(ninja -C "$dir" -t deps | grep -E "$packages" | sort -u) && [ -n "$found" ]; then
  echo "minimal build: headers of a package it should not need:" >&2
  echo "$found" | head -n 20 >&2
  exit 1
fi
if found=$(ldd "$dir/qor" | grep -E 'SDL|curses|tinfo|fluidsynth|glib|crypto|X11') && [ -n "$found" ]; then
  echo "minimal build: qor links a library it should not need:" >&2
  echo "$found" >&2
  exit 1
fi
# The game's own tests (the soak plays in the full tree) and a headless run
# of the demo world.
ctest --test-dir "$dir" -j"$jobs" --output-on-failure -E '^(soak|minimal_build)$'
"$dir/qor" --demo --frontend=headless --audio=none "--keys=x{Enter} kcnn {Right}{Right}" \
  --state-dump="$dir/state.json"
grep -q '"playerCol"' "$dir/state.json"
echo "minimal build: the headless game builds and passes its tests without the hosts' packages"
