#!/usr/bin/env bash
# Prepares the demo working folder DIR (scripts/demo.sh) and shows a
# preparation run over it:
#   demo-run.sh [--headless] DIR VESSORA_PREP [PROJECT_VESSORA]
#   demo-run.sh --migrate DIR VESSORA
# With --migrate, the demo origin holds the destination's tables with some 400,000 rows, and
# `vessora plan` then `vessora migrate` run in DIR, printing every step.
# With a display ($DISPLAY or $WAYLAND_DISPLAY) and PROJECT_VESSORA given, the
# window is started in DIR; press "Iniciar" there. Otherwise vessora-prep runs
# in DIR and its lines are printed; its exit status is this script's.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
die() { echo "demo-run: $*" >&2; exit 1; }

headless=0
if [ "${1:-}" = --headless ]; then headless=1; shift; fi
if [ "${1:-}" = --migrate ]; then
    [ $# -eq 3 ] || { echo "usage: demo-run.sh --migrate DIR VESSORA" >&2; exit 2; }
    vessora=$(cd "$(dirname "$3")" && echo "$(pwd)/$(basename "$3")")
    [ -x "$vessora" ] || die "$3 is not an executable"
    "$here/demo.sh" --migrate "$2"
    cd "$2"
    export FIREBIRD_LOCK="$(pwd)/lock"
    echo "demo-run: vessora plan in $(pwd)"
    echo
    "$vessora" plan
    echo
    echo "demo-run: vessora migrate in $(pwd)"
    echo
    exec "$vessora" migrate
fi
[ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: demo-run.sh [--headless] DIR VESSORA_PREP [PROJECT_VESSORA]" >&2; exit 2; }

abs() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
prep=$(abs "$2")
[ -x "$prep" ] || die "$2 is not an executable"
window=
if [ $# -eq 3 ]; then
    window=$(abs "$3")
    [ -x "$window" ] || die "$3 is not an executable"
fi

"$here/demo.sh" "$1"
dir=$(cd "$1" && pwd)
cd "$dir"
# Our programs read no environment; the embedded engine inside the client
# library does, and needs a lock folder it may write.
export FIREBIRD_LOCK="$dir/lock"

if [ "$headless" = 0 ] && [ -n "$window" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    echo "demo-run: starting the window in $dir; press \"Iniciar\" to prepare the destination, close the window to end"
    exec "$window"
fi

echo "demo-run: no display, running vessora-prep in $dir"
echo
exec "$prep"
