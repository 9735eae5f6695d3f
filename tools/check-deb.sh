#!/usr/bin/env bash
# Checks a built package against the programs' run-time needs: every library
# the code loads by name at run time (a "lib*.so.N" literal in a source file
# that calls dlopen) is one that a package named in the .deb's Depends or
# Recommends installs, so installing the .deb pulls it in. dpkg-shlibdeps
# sees only the libraries linked at build time.
#   tools/check-deb.sh PACKAGE.deb [SOURCE-DIR]
set -euo pipefail
deb=$1
src=${2:-$(dirname "$0")/..}
fields=$(dpkg-deb -f "$deb" Depends Recommends)
names=$(grep -rlE '\bdlopen\(' "$src/src" "$src/tools" --include='*.cpp' --include='*.h' |
  xargs grep -hoE '"lib[A-Za-z0-9_+.-]*\.so(\.[0-9]+)*"' | tr -d '"' | sort -u)
[ -n "$names" ] || { echo "check-deb: no library loaded by name found in $src" >&2; exit 1; }
status=0
for name in $names; do
  path=$(ldconfig -p | awk -v n="$name" '$1 == n { print $NF; exit }')
  if [ -z "$path" ]; then
    echo "check-deb: $name is not installed here, so its package is unknown" >&2
    status=1
    continue
  fi
  # dpkg knows a file by the path its package installs (/usr/lib or /lib).
  owner=""
  for p in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
    owner=$(dpkg -S "$p" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$owner" ] && break
  done
  if [ -z "$owner" ]; then
    echo "check-deb: no package owns $path ($name)" >&2
    status=1
  elif ! grep -qE "(^|[ ,|])$owner([ ,(|]|$)" <<<"$fields"; then
    echo "check-deb: $name comes from $owner, which $(basename "$deb") does not name:" >&2
    echo "  $fields" >&2
    status=1
  else
    echo "$name: $owner"
  fi
done
exit $status
