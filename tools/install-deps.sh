#!/usr/bin/env bash
# Installs the Debian packages QOR needs to build, test and play, and nothing
# when they are all there already. Uses sudo when not run as root.
set -euo pipefail
packages=(
  g++ make cmake pkg-config
  libgtest-dev
  libncurses-dev
  libsdl2-dev
  libfluidsynth-dev libglib2.0-dev timgm6mb-soundfont
  libvterm-dev tmux
  clang libclang-rt-dev
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing Debian packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
