#!/usr/bin/env bash
# The stored playthroughs of tests/playthroughs, which ctest replays (the
# Playthroughs tests): each NAME.keys (a key script) with NAME.args (the
# world and options) was played in the terminal host under a
# pseudo-terminal with random key timing into NAME.rec; NAME.cells and
# NAME.json are the last screen and state of its headless replay, which the
# recording's end holds too.
#
#   tools/playthroughs.sh dumps [BUILD]    write the dumps and the recordings'
#                                          ends again from their replays (after
#                                          an intended change of behaviour: say
#                                          so in the commit)
#   tools/playthroughs.sh record [BUILD]   play and record every NAME.keys
#                                          again (new random timing), then the dumps
#
# BUILD is the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-}
build=$(realpath "${2:-build}")
dir=tests/playthroughs
[ -x "$build/qor" ] || { echo "no $build/qor: build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The folder a playthrough is played in: the demo world and the control-code
# world; the recordings carry them (--record-embed), so a replay needs none.
setup() {
  rm -rf "$work/run" && mkdir "$work/run"
  cp "$build/worlds/DEMO.QOR" "$work/run/DEMO.QOR"
  "$build/qor-world" build "$dir/codes.world" -o "$work/run/CODES.QOR" >/dev/null
}

# The recording's end as the recorder writes it: the last screen's rows,
# the last state's lines (quoted), the exit status.
end_lines() { # CELLS JSON STATUS
  awk '{ print "last-screen " NR " " $0 }' "$1"
  awk '{ gsub(/\\/, "\\\\"); gsub(/"/, "\\\""); print "last-state \"" $0 "\"" }' "$2"
  echo "end $3"
}

dumps() {
  for rec in "$dir"/*.rec; do
    name=$(basename "$rec" .rec)
    rm -rf "$work/run" && mkdir "$work/run"
    # Replayed without its end, so that a run that now goes elsewhere gives
    # its own end instead of failing against the old one.
    grep -Ev '^(last-screen|last-state|end) ' "$rec" >"$work/run/run.rec"
    status=0
    (cd "$work/run" && "$build/qor" --frontend=headless --audio=none --replay=run.rec \
      --screen-dump=last.cells --state-dump=last.json 2>/dev/null) || status=$?
    want=$(sed -n 's/^end \([0-9]*\)$/\1/p' "$rec")
    [ "$status" -eq "${want:-0}" ] || { echo "$name: the replay ended with $status, not ${want:-0}" >&2; exit 1; }
    cp "$work/run/last.cells" "$dir/$name.cells"
    cp "$work/run/last.json" "$dir/$name.json"
    { cat "$work/run/run.rec"; end_lines "$dir/$name.cells" "$dir/$name.json" "${want:-0}"; } >"$rec"
    echo "$name: dumps and the recording's end written"
  done
}

case "$what" in
  dumps)
    dumps
    ;;
  record)
    [ -x "$build/tests/record_playthrough" ] || { echo "no $build/tests/record_playthrough" >&2; exit 2; }
    seed=$(date +%s)
    for keys in "$dir"/*.keys; do
      name=$(basename "$keys" .keys)
      setup
      seed=$((seed + 1))
      # shellcheck disable=SC2046
      "$build/tests/record_playthrough" "$seed" "$work/run" "$(realpath "$keys")" \
        --audio=none --record=run.rec --record-embed $(cat "$dir/$name.args")
      { echo "# $name: $(head -c 200 "$dir/$name.args"), key timing seed $seed"; cat "$work/run/run.rec"; } \
        >"$dir/$name.rec"
      echo "$name: recorded ($(grep -c '^key ' "$dir/$name.rec") keys)"
    done
    dumps
    ;;
  *)
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
