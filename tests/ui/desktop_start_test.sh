#!/usr/bin/env bash
# Starts the window program as the desktop entry's Exec line says, from a folder that is not
# the home folder, and checks from outside (/proc/PID/cwd) the folder it works in: the home
# folder; and, when the home folder cannot be entered, the folder it was started in, with a
# line on standard error saying why. Then, on a virtual X display, that the window's WM_CLASS
# is the entry's StartupWMClass and that the window carries an icon (_NET_WM_ICON).
#   desktop_start_test.sh DESKTOP_ENTRY PROJECT_VESSORA
set -uo pipefail

fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

if [ "${1:-}" = --x11 ]; then
    # On the virtual display: $2 the program, $3 the expected WM_CLASS class.
    "$2" > /dev/null 2>&1 &
    pid=$!
    trap 'kill -KILL "$pid" 2> /dev/null' EXIT
    window=
    for _ in $(seq 1 100); do
        window=$(xwininfo -root -tree | awk '/"Vessora Firebird": \(/ { print $1; exit }')
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "FAIL: the window did not appear on the display" >&2; exit 1; }
    class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = ".*", "\(.*\)"$/\1/p')
    [ "$class" = "$3" ] || bad "the window's WM_CLASS class is \"$class\", the entry's StartupWMClass \"$3\""
    # Qt may name the window before it sets its icon: under load the two come apart.
    icon=
    for _ in $(seq 1 100); do
        xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (' && { icon=yes; break; }
        sleep 0.1
    done
    [ -n "$icon" ] || bad "the window carries no icon"
    exit $fail
fi

entry=$1
program=$2

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2> /dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/elsewhere" "$work/runtime"
chmod 700 "$work/runtime"

exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$exec_line" ] || { echo "FAIL: $entry has no Exec line" >&2; exit 1; }
read -r -a words <<< "$exec_line"
[ "${words[0]}" = "$(basename "$program")" ] || bad "the entry starts ${words[0]}, not $(basename "$program")"
words[0]=$program

# start_from HOME: starts the entry's command in $work/elsewhere with HOME set; sets pid.
start_from() {
    (cd "$work/elsewhere" && HOME=$1 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" \
        exec "${words[@]}" > "$work/out" 2> "$work/err") &
    pid=$!
}

# cwd_becomes DIR: whether the program's working folder is DIR within 10 seconds.
cwd_becomes() {
    local want
    want=$(cd "$1" && pwd -P)
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2> /dev/null || return 1
        [ "$(readlink "/proc/$pid/cwd" 2> /dev/null)" = "$want" ] && return 0
        sleep 0.1
    done
    return 1
}

stop() { kill -TERM "$pid" 2> /dev/null; wait "$pid" 2> /dev/null; pid=; }

start_from "$work/home"
cwd_becomes "$work/home" ||
    bad "started as the entry says, it works in $(readlink "/proc/$pid/cwd" 2> /dev/null || echo "(ended)"), not the home folder: $(cat "$work/err")"
sleep 0.5
kill -0 "$pid" 2> /dev/null || bad "the window ended at start: $(cat "$work/err")"
stop

start_from "$work/no-such-home"
sleep 1.5
cwd_becomes "$work/elsewhere" ||
    bad "with no home folder to enter it did not stay in the folder it was started in: $(cat "$work/err")"
stop
grep -q "^ProjectVessora: cannot change to the home folder \"$work/no-such-home\": No such file or directory\$" "$work/err" ||
    bad "with no home folder to enter it did not say so: $(cat "$work/err")"

for tool in xvfb-run xwininfo xprop; do
    command -v "$tool" > /dev/null || { echo "FAIL: $tool not found (install xvfb and x11-utils)" >&2; exit 1; }
done
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$wm_class" ] || bad "the entry has no StartupWMClass"
XDG_RUNTIME_DIR="$work/runtime" xvfb-run -a -s "-screen 0 1024x768x24" \
    "$0" --x11 "$program" "$wm_class" || bad "on X11, the shell could not match the window to its entry"

[ $fail -eq 0 ] && echo "desktop entry: the window starts in the home folder and matches its entry"
exit $fail
