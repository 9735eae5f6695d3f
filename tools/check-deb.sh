#!/usr/bin/env bash
# Checks a built package against the programs' run-time needs: every library
# the code loads by name at run time (a "lib*.so.N" literal in a source
# file: the names handed to dlopen) is one that a package named in the .deb's Depends or
# Recommends installs, so installing the .deb pulls it in. dpkg-shlibdeps
# sees only the libraries linked at build time. Then what a Debian game
# carries: the programs in /usr/games, the changelog, the icons at the
# theme's sizes, the two desktop entries and the type of .QOR files, which
# opens with the game.
#   tools/check-deb.sh PACKAGE.deb [SOURCE-DIR]
set -euo pipefail
deb=$1
src=${2:-$(dirname "$0")/..}
fields=$(dpkg-deb -f "$deb" Depends Recommends)
names=$(grep -rhoE '"lib[A-Za-z0-9_+.-]*\.so(\.[0-9]+)*"' "$src/src" "$src/tools" \
  --include='*.cpp' --include='*.h' | tr -d '"' | sort -u)
[ -n "$names" ] || { echo "check-deb: no library loaded by name found in $src" >&2; exit 1; }
status=0
for name in $names; do
  # (awk reads to the end: an early exit would fail ldconfig with SIGPIPE.)
  path=$(ldconfig -p | awk -v n="$name" '$1 == n && !found { print $NF; found = 1 }')
  if [ -z "$path" ]; then
    echo "check-deb: $name is not installed here, so its package is unknown" >&2
    status=1
    continue
  fi
  # dpkg knows a file by the path its package installs (/usr/lib or /lib).
  owner=""
  for p in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
    owner=$(dpkg -S "$p" 2>/dev/null | sed -n '1s/:.*//p') && [ -n "$owner" ] && break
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
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for f in ./usr/games/qor ./usr/games/qor-world ./usr/share/doc/qor/changelog.gz \
  ./usr/share/doc/qor/copyright ./usr/share/doc/qor/world-format.md ./usr/share/doc/qor/editor.md \
  ./usr/share/applications/qor.desktop \
  ./usr/share/applications/qor.world-editor.desktop ./usr/share/mime/packages/qor.xml \
  ./usr/share/metainfo/org.qor.qor.metainfo.xml ./usr/share/games/qor/fonts/cp865-8x14.psf.gz \
  ./usr/share/games/qor/fonts/cp850-8x14.psf.gz; do
  grep -qxF "$f" <<<"$contents" || { echo "check-deb: the package lacks $f" >&2; status=1; }
done
for size in 16 32 48 64 128 256; do
  f=./usr/share/icons/hicolor/${size}x${size}/apps/qor.png
  grep -qxF "$f" <<<"$contents" || { echo "check-deb: the package lacks $f" >&2; status=1; }
done
# The fonts travel in the package: console-data asks about keymaps.
if grep -qE '(^|[ ,|])console-data([ ,(|]|$)' <<<"$fields"; then
  echo "check-deb: the package names console-data" >&2
  status=1
fi
if grep -q '^\./usr/bin/.' <<<"$contents"; then
  echo "check-deb: programs in /usr/bin; a game's go to /usr/games" >&2
  status=1
fi

# A world file opens with the game, as a desktop would find it (GIO).
if command -v gio >/dev/null && command -v update-mime-database >/dev/null &&
  command -v update-desktop-database >/dev/null; then
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  update-mime-database "$root/usr/share/mime" >/dev/null 2>&1
  update-desktop-database "$root/usr/share/applications"
  printf 'QOR WRLD' >"$root/MY.QOR"
  env=("PATH=$root/usr/games:$PATH" "XDG_DATA_HOME=$root/none"
    "XDG_DATA_DIRS=$root/usr/share:/usr/share")
  type=$(env "${env[@]}" timeout 20 gio info -a standard::content-type "$root/MY.QOR" |
    awk '/content-type/ { print $2 }')
  app=$(env "${env[@]}" timeout 20 gio mime application/x-qor-world | sed -n 1p)
  [ "$type" = application/x-qor-world ] ||
    { echo "check-deb: MY.QOR is $type, not application/x-qor-world" >&2; status=1; }
  case $app in
    *": qor.desktop") ;;
    *) echo "check-deb: a world opens with '$app', not qor.desktop" >&2; status=1 ;;
  esac
fi
exit $status
