#!/usr/bin/env bash
# Makes docs/screenshot.png again: the window after a run over the demo
# databases, taken under Xvfb.
#   screenshot.sh [OUTPUT.png]
# VESSORA_SCREENSHOT_SCALE=1.5 takes it as on a 144 dpi screen (Qt's scale factor).
# Builds like run.sh (build-release/), makes the demo folder
# build-release/screenshot-demo, starts ProjectVessora there on a virtual
# display, presses "Iniciar" and captures the window once the run has ended.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-release"
die() { echo "screenshot: $*" >&2; exit 1; }
scale=${VESSORA_SCREENSHOT_SCALE:-1}
[[ "$scale" =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "VESSORA_SCREENSHOT_SCALE must be a number"
# A point of the window's description in the virtual display's pixels.
device() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%d", v * s + 0.5 }'; }

if [ "${1:-}" = --inside ]; then
    # On the virtual display: $2 demo folder, $3 output file
    demo=$2 out=$3
    cd "$demo"
    export FIREBIRD_LOCK="$demo/lock"
    export QT_SCALE_FACTOR=$scale
    "$build/stage/bin/ProjectVessora" > "$demo/window.log" 2>&1 &
    pid=$!
    trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT
    wid=
    for _ in $(seq 1 100); do
        wid=$(xdotool search --onlyvisible --name '^Vessora Firebird$' 2>/dev/null | head -1) && [ -n "$wid" ] && break
        kill -0 "$pid" 2>/dev/null || { cat "$demo/window.log" >&2; die "the window ended at start"; }
        sleep 0.1
    done
    [ -n "$wid" ] || die "the window did not appear"
    sleep 0.5
    # The start button: 75 x 25 at (545, 17) in the window.
    xdotool mousemove --window "$wid" "$(device 582)" "$(device 29)" click 1
    xdotool mousemove 0 0
    # The run has ended when the window stops changing: wait until three
    # captures half a second apart are the same, 30 seconds at most.
    last= same=0
    for _ in $(seq 1 60); do
        sleep 0.5
        now=$(import -window "$wid" rgb:- | md5sum)
        if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
        last=$now
        [ $same -ge 2 ] && break
    done
    [ $same -ge 2 ] || die "the window kept changing for 30 seconds"
    kill -0 "$pid" 2>/dev/null || { cat "$demo/window.log" >&2; die "the window ended during the run"; }
    # Scroll the log back to the end of the index phase and the trigger phase.
    xdotool mousemove --window "$wid" "$(device 320)" "$(device 240)" click --repeat 10 --delay 50 4 mousemove 0 0
    sleep 0.5
    import -window "$wid" "png:$out.new"
    # The embedded engine inside the window handles SIGTERM on its own and
    # may not end at once: ask, wait a moment, then insist.
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # An error box would have been captured as well: take the picture only
    # when the run has reached the destination.
    done_count=$(printf 'set heading off;\nselect count(*) from rdb$triggers where rdb$trigger_inactive = 1;\n' \
        | isql-fb -q -user SYSDBA "$demo/destino.fdb" | tr -d ' \n')
    [ "$done_count" -gt 1 ] 2>/dev/null || { rm -f "$out.new"; die "the run did not complete in the window"; }
    mv -f "$out.new" "$out"
    exit 0
fi

out=${1:-$root/docs/screenshot.png}
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

"$root/scripts/demo-build.sh" xvfb xauth xdotool imagemagick fonts-dejavu-core
demo="$build/screenshot-demo"
"$root/scripts/demo.sh" "$demo"
demo=$(cd "$demo" && pwd)
dpi=$(awk -v s="$scale" 'BEGIN { printf "%d", 96 * s + 0.5 }')
screen="$(device 1024)x$(device 768)x24"
xvfb-run -a -s "-screen 0 $screen -dpi $dpi" "$0" --inside "$demo" "$out"
echo "screenshot: wrote $out"
