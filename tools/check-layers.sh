#!/usr/bin/env bash
# Prints the include graph between the layers of src/ and fails when a file
# includes a header of a layer above its own. Layers, bottom up:
#   console  <  world  <  play, music  <  shell  <  frontend  <  main.cpp
# (play and music sit side by side: neither includes the other).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/src"

rank() {
  case "$1" in
    console) echo 0 ;;
    world) echo 1 ;;
    play | music) echo 2 ;;
    shell) echo 3 ;;
    frontend) echo 4 ;;
    main.cpp) echo 5 ;;
    generated) echo -1 ;; # headers CMake writes, such as the version
    *) echo 99 ;;
  esac
}

edges=$(grep -rHo --include='*.cpp' --include='*.h' '^#include "[^"]*"' . |
  sed -E 's#^\./([^/:]+)[^:]*:\#include "([^/"]+)/.*#\1 \2#; s#^\./([^/:]+):\#include "[^/"]+"#\1 generated#' |
  sort | uniq -c)

bad=0
echo "include graph of src/ (files including, layer -> layer):"
while read -r count from to; do
  rf=$(rank "$from")
  rt=$(rank "$to")
  mark=""
  if [ "$from" != "$to" ] && { [ "$rt" -ge "$rf" ] || [ "$rt" -eq 99 ]; }; then
    mark="   <-- upward"
    bad=1
  fi
  printf '  %-9s -> %-9s %4d%s\n' "$from" "$to" "$count" "$mark"
done <<<"$edges"

if [ "$bad" -ne 0 ]; then
  echo "layers: an include runs up a layer (or sideways between play and music)" >&2
  grep -rn --include='*.cpp' --include='*.h' '^#include "' . | while IFS=: read -r file line text; do
    from=${file#./}
    from=${from%%/*}
    to=$(sed -E 's#.*"([^/"]+)/.*#\1#; s#.*"[^/"]+"#generated#' <<<"$text")
    rf=$(rank "$from")
    rt=$(rank "$to")
    if [ "$from" != "$to" ] && { [ "$rt" -ge "$rf" ] || [ "$rt" -eq 99 ]; }; then
      echo "  src/${file#./}:$line: $text" >&2
    fi
  done
  exit 1
fi
echo "layers: every include points down"
