#!/usr/bin/env bash
# Installs the Debian packages QOR needs, and nothing when they are all
# there already. Uses sudo when not run as root.
#   tools/install-deps.sh play      to build and play (make play)
#   tools/install-deps.sh test      also the test tools (make test; the default),
#                                   a sound server among them
#   tools/install-deps.sh package   also what `make deb` needs
#   tools/install-deps.sh web       also what `make web` needs (emscripten,
#                                   the npm packages of tools/web, pinned by
#                                   its lock file; the page's test also needs
#                                   chromium, which the test set has)
#   tools/install-deps.sh bench     also the benches' peers and sound: a curses
#                                   game, the synthesizer's own player, the
#                                   large SoundFont (the test set's sound
#                                   server plays them on a null sink)
set -euo pipefail
set_name=${1:-test}
play=(
  g++ make cmake ninja-build pkg-config
  libncurses-dev ncurses-term
  libsdl2-dev libpulse-dev libx11-dev
  zlib1g-dev libpng-dev console-data
  libfluidsynth-dev libglib2.0-dev timgm6mb-soundfont
  libssl-dev libgif-dev
  nettle-dev
)
test=(
  libgtest-dev
  libvterm-dev tmux ffmpeg pulseaudio pulseaudio-utils
  xvfb xdotool imagemagick openbox x11-utils x11-xkb-utils
  clang libclang-rt-dev clang-format shellcheck
  man-db appstream desktop-file-utils
)
package=(dpkg-dev file lintian)
web=(emscripten binaryen nodejs python3 python3-brotli)
# npm comes with some builds of Node.js; Debian's own is a package apart.
command -v npm >/dev/null 2>&1 || web+=(npm)
bench=(nethack-console fluidsynth fluid-soundfont-gm)
case "$set_name" in
  play) packages=("${play[@]}") ;;
  # The page's test runs it in chromium; building the page needs none.
  test) packages=("${play[@]}" "${test[@]}" "${web[@]}" chromium) ;;
  web) packages=("${play[@]}" "${web[@]}") ;;
  package) packages=("${play[@]}" "${package[@]}") ;;
  bench) packages=("${play[@]}" "${test[@]}" "${bench[@]}") ;;
  *) echo "usage: $0 [play|test|package|bench|web]" >&2; exit 2 ;;
esac
# One query for all of them: a second `make play` stays quick.
missing=()
while read -r name status; do
  [ "$status" = "installed" ] || missing+=("$name")
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$p" >/dev/null 2>&1 || missing+=("$p")
done
# The npm packages of the web page's test and synthesizer, as the lock file
# pins them; again only when the lock file changed since.
npm_packages() {
  [ "$set_name" = test ] || [ "$set_name" = web ] || return 0
  local dir
  dir=$(cd "$(dirname "$0")/web" && pwd)
  if [ -f "$dir/node_modules/.package-lock.json" ] &&
    [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
    return 0
  fi
  local log
  log=$(mktemp /tmp/qor-npm.XXXXXX.log)
  if ! (cd "$dir" && npm ci --no-audit --no-fund) >"$log" 2>&1; then
    cat "$log" >&2
    echo "Installing the npm packages of $dir failed (log: $log)" >&2
    exit 1
  fi
  rm -f "$log"
}
if [ ${#missing[@]} -eq 0 ]; then
  npm_packages
  exit 0
fi
echo "Installing Debian packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
log=$(mktemp /tmp/qor-deps.XXXXXX.log)
# The frontend through env: sudo drops the caller's environment, and a
# question (console-data's keymap, built from) would wait unseen in the log.
if ! { $sudo apt-get update -qq &&
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "Installing the packages failed (log: $log)" >&2
  exit 1
fi
rm -f "$log"
npm_packages
