#!/usr/bin/env bash
# Fails when the README or a note in docs/ names, in backquotes, a library
# (qor_...) that no CMakeLists.txt defines or a file or folder of the tree
# (src/..., tools/..., tests/..., ...) that is not there. Build outputs
# (data/man/qor.6, made from qor.6.in) and placeholders in capitals
# (tests/fuzz/corpus/NAME/) are let be.
#
#   tools/check-doc-names.sh [ROOT]
# The patterns hold backquotes, not expansions:
# shellcheck disable=SC2016
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"
docs=(README.md docs/*.md)
bad=0
targets=$(grep -rhoE 'add_(library|executable)\((qor[A-Za-z0-9_-]*)' --include=CMakeLists.txt . |
  sed -E 's/.*\(//' | sort -u)
while read -r name; do
  [ -z "$name" ] && continue
  if ! grep -qxF "$name" <<<"$targets"; then
    echo "the docs name the library $name, which no CMakeLists.txt defines" >&2
    bad=1
  fi
done < <(grep -hoE '`qor_[a-z_]+`' "${docs[@]}" | tr -d '`' | sort -u)
while read -r path; do
  [ -z "$path" ] && continue
  [[ "$path" =~ [A-Z]{3,} ]] && continue  # a placeholder: NAME, FILE
  [ "$path" = data/man/qor.6 ] && continue  # written at build time
  if [ ! -e "$path" ]; then
    echo "the docs name $path, which is not in the tree" >&2
    bad=1
  fi
done < <(grep -hoE '`(src|tools|tests|bench|docs|data|cmake|worlds)/[A-Za-z0-9_./-]*`' "${docs[@]}" |
  tr -d '`' | sort -u)
exit "$bad"
