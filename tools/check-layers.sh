#!/usr/bin/env bash
# Prints the include graph between the layers of src/ (the front end by its
# folders) and fails when a file includes a header of a layer above its own
# or of another layer beside it. Layers, bottom up:
#   console  <  world  <  play, music  <  shell  <  frontend  <  main.cpp
# and inside the front end:
#   media  <  host  <  host/headless  <  audio, record, host/terminal, host/window,
#   host/web  <  midi  <  app
# (host/web, the web page's host, beside the terminal and the window host;
# web_main.cpp, the web page's program, beside main.cpp)
# Layers of one rank sit side by side: neither includes the other (play and
# music; the terminal and the window host; ...). Nothing below app/ includes
# its headers, options.h among them: hosts and services take small configs.
#
#   tools/check-layers.sh [SRC]   checks SRC (default: this tree's src/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "${1:-$root/src}"

# The layer of a path below src/ (a file, or an include's target).
layer() {
  case "$1" in
    frontend/host/headless/*) echo frontend/host/headless ;;
    frontend/host/terminal/*) echo frontend/host/terminal ;;
    frontend/host/window/*) echo frontend/host/window ;;
    frontend/host/web/*) echo frontend/host/web ;;
    frontend/host/*/*) echo "frontend/host/${1#frontend/host/}" | cut -d/ -f1-3 ;;
    frontend/*/*) echo "$1" | cut -d/ -f1-2 ;;
    */*) echo "${1%%/*}" ;;
    *) echo "$1" ;;
  esac
}

rank() {
  case "$1" in
    console) echo 0 ;;
    world) echo 10 ;;
    play | music) echo 20 ;;
    shell) echo 30 ;;
    frontend/media) echo 40 ;;
    frontend/host) echo 41 ;;
    frontend/host/headless) echo 42 ;;
    frontend/audio | frontend/record | frontend/host/terminal | frontend/host/window | frontend/host/web) echo 43 ;;
    frontend/midi) echo 44 ;;
    frontend/app) echo 45 ;;
    main.cpp | web_main.cpp) echo 50 ;;
    generated) echo -1 ;; # headers CMake writes, such as the version
    *) echo 99 ;;
  esac
}

# One line per include: FILE LINE FROM TO TEXT
includes=$(grep -rn --include='*.cpp' --include='*.h' '^#include "' . | while IFS=: read -r file line text; do
  file=${file#./}
  target=$(sed -E 's#^\#include "([^"]*)".*#\1#' <<<"$text")
  from=$(layer "$file")
  if [[ "$target" == */* ]]; then to=$(layer "$target"); else to=generated; fi
  echo "$file $line $from $to $target"
done)

upward() { # FROM TO: true when the include does not point down
  local rf rt
  rf=$(rank "$1")
  rt=$(rank "$2")
  [ "$1" != "$2" ] && { [ "$rt" -ge "$rf" ] || [ "$rt" -eq 99 ] || [ "$rf" -eq 99 ]; }
}

bad=0
echo "include graph of src/ (files including, layer -> layer):"
while read -r count from to; do
  mark=""
  if upward "$from" "$to"; then
    mark="   <-- not down"
    bad=1
  fi
  printf '  %-22s -> %-22s %4d%s\n' "$from" "$to" "$count" "$mark"
done < <(awk '{ print $3, $4 }' <<<"$includes" | sort | uniq -c | awk '{ print $1, $2, $3 }')

if [ "$bad" -ne 0 ]; then
  echo "layers: an include runs up a layer or sideways to one beside it" >&2
  while read -r file line from to target; do
    if upward "$from" "$to"; then echo "  src/$file:$line: #include \"$target\"" >&2; fi
  done <<<"$includes"
  exit 1
fi
echo "layers: every include points down"
