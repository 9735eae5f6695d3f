#!/usr/bin/env bash
# Installs a built package into a clean Debian 12 root as a newcomer does,
# and plays it there:
#   1. mmdebstrap makes a minimal bookworm root (apt and what it needs) from
#      the package mirror this machine's apt is configured with;
#   2. `apt-get install ./qor_*.deb` runs in it on a terminal of its own
#      (script(1)) with DEBIAN_FRONTEND unset and nothing typed: it must ask
#      no question (a question would wait for an answer until the time
#      limit, and debconf's screen would show in the log);
#   3. `qor --demo` there with the music on saves the game (S) and ends
#      (Q), then `qor --continue` from another folder must go on with the
#      music loaded again (the state dump says so).
# Needs root (the root's chroot) and a few minutes and a few hundred
# megabytes of downloads; CI runs it where it has root, `make deb` first.
#   tools/check-package-install.sh PACKAGE.deb [ROOT-FOLDER]
# The root folder (default: a new one under /tmp) is removed at the end
# unless KEEP_ROOT=1.
set -euo pipefail
deb=${1:?usage: $0 PACKAGE.deb [ROOT-FOLDER]}
[ -f "$deb" ] || { echo "check-package-install: no package $deb" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "check-package-install: needs root (a chroot)" >&2; exit 2; }
for tool in mmdebstrap script timeout; do
  command -v "$tool" >/dev/null ||
    { echo "check-package-install: needs $tool (apt-get install mmdebstrap)" >&2; exit 2; }
done
root=${2:-$(mktemp -d /tmp/qor-clean-root.XXXXXX)}
log=$root.log

# The mirror of this machine's apt: a sources.list line or a deb822 entry.
mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\(https\{0,1\}:[^ ]*\) bookworm .*/\2/p' \
  /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n1 || true)
if [ -z "$mirror" ]; then
  mirror=$(awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ && uri { print uri; exit }' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}

cleanup() {
  umount "$root/proc" 2>/dev/null || true
  [ "${KEEP_ROOT:-0}" = 1 ] || rm -rf "$root"
}
trap cleanup EXIT

echo "A clean bookworm root in $root from $mirror (log: $log)"
mmdebstrap --variant=apt bookworm "$root" "deb $mirror bookworm main" >"$log" 2>&1 ||
  { tail -n 30 "$log" >&2; echo "check-package-install: mmdebstrap failed" >&2; exit 1; }
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/qor.deb"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin:/usr/games \
  HOME=/root TERM=xterm-256color LANG=C.UTF-8 "$@"; }

echo "Installing $(basename "$deb") with DEBIAN_FRONTEND unset, on a terminal, typing nothing"
status=0
# The terminal is made out here (the root has no /dev/pts) and inherited.
# debconf's question (its dialog's title, or "Configuring PACKAGE" of its
# line frontend) ends the check at once instead of waiting for an answer.
question='Package configuration|^Configuring [a-z0-9][a-z0-9.+-]*'
timeout 900 script -qec "chroot '$root' /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root TERM=xterm-256color LANG=C.UTF-8 \
  sh -c 'apt-get update && apt-get install -y /tmp/qor.deb'" /dev/null </dev/null >>"$log" 2>&1 &
install=$!
asked=0
while kill -0 "$install" 2>/dev/null; do
  if tr -d '\r' <"$log" | grep -qaE "$question"; then
    asked=1
    kill "$install" 2>/dev/null || true
    break
  fi
  sleep 1
done
wait "$install" || status=$?
if [ "$asked" = 1 ] || tr -d '\r' <"$log" | grep -qaE "$question"; then
  echo "check-package-install: the installation asked a question:" >&2
  tr -d '\r' <"$log" | grep -aE -m1 -A6 "$question" >&2
  exit 1
fi
if [ "$status" != 0 ]; then
  tail -n 30 "$log" >&2
  echo "check-package-install: the installation failed (status $status)" >&2
  exit 1
fi
in_root dpkg -s console-data >/dev/null 2>&1 &&
  { echo "check-package-install: console-data came with the package" >&2; exit 1; }

echo "qor --demo with the music on, S, Q; then qor --continue from another folder"
in_root sh -c 'mkdir -p /root/elsewhere && cd /root &&
  qor --demo --frontend=headless --midi=DEMO --music=on --speaker=on --no-title \
    --keys="{Right}{wait 1}Sq" --audio=none &&
  cd /root/elsewhere &&
  qor --frontend=headless --continue --keys="{wait 1}{Right}q" --audio=none --state-dump=s.json &&
  qor --frontend=headless --continue demo --keys="{wait 1}q" --audio=none' >>"$log" 2>&1 ||
  { tail -n 20 "$log" >&2; echo "check-package-install: the demo did not continue" >&2; exit 1; }
state=$(cat "$root/root/elsewhere/s.json")
for want in '"musicEnabled": 1' '"midiLoaded": -1'; do
  grep -qF "$want" <<<"$state" ||
    { echo "check-package-install: the continued game lacks $want" >&2; exit 1; }
done
echo "The package installed without a question; the demo continued with its music from another folder"
