#!/usr/bin/env bash
# Builds the Debian package from a configured, built tree with cpack and
# checks it with dpkg-deb: control fields, file list, that every shared
# library its programs link is provided by a package it depends on, the
# version its vessora-prep reports, and the example configuration files; and
# that every test registered in the build tree has a timeout.
#   package_test.sh BINARY_DIR
set -uo pipefail

binary_dir=$1
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 not found ($2)" >&2; exit 1; }; }
need cpack "install cmake"
need dpkg-deb "install dpkg"
need readelf "install binutils"
[ -f "$binary_dir/CPackConfig.cmake" ] || { echo "FAIL: no CPackConfig.cmake in $binary_dir" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- every test has a timeout -------------------------------------------------
cmake -DBINARY_DIR="$binary_dir" -P "$(dirname "$0")/check_timeouts.cmake" ||
    bad "a registered test has no TIMEOUT"

if ! cpack -G DEB --config "$binary_dir/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack could not build the package" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
deb="$work/out/vessora-firebird_1.0.0_$arch.deb"
[ -f "$deb" ] || { ls -R "$work/out" >&2; echo "FAIL: no $(basename "$deb")" >&2; exit 1; }

# --- control fields -------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vessora-firebird ] || bad "Package is \"$(field Package)\""
[ "$(field Version)" = 1.0.0 ] || bad "Version is \"$(field Version)\""
[ "$(field Architecture)" = "$arch" ] || bad "Architecture is \"$(field Architecture)\""
[ -n "$(field Maintainer)" ] || bad "no Maintainer"
[ -n "$(field Description)" ] || bad "no Description"
[ -n "$(field Section)" ] || bad "no Section"
# Depends as package names, one a line
depends=$(field Depends | tr ',' '\n' | sed -e 's/(.*)//' -e 's/|.*//' -e 's/[[:space:]]//g' -e '/^$/d')
for p in libfbclient2 libqt6core6 libqt6gui6 libqt6widgets6; do
    grep -qx "$p" <<< "$depends" || bad "Depends lacks $p: $(field Depends)"
done

# --- file list ------------------------------------------------------------
dpkg-deb -c "$deb" > "$work/contents"
files=$(awk '{ print $1 " " $6 }' "$work/contents")
expect_file() { # MODE-PREFIX PATH
    grep -q "^$1[^ ]* \./$2\$" <<< "$files" || bad "the package lacks $2 (mode $1...)"
}
expect_file -rwxr-xr-x usr/bin/ProjectVessora
expect_file -rwxr-xr-x usr/bin/vessora-prep
expect_file -rwxr-xr-x usr/bin/vessora
expect_file -rw-r--r-- usr/share/applications/vessora-firebird.desktop
expect_file -rw-r--r-- usr/share/icons/hicolor/scalable/apps/vessora-firebird.svg
expect_file -rw-r--r-- usr/share/doc/vessora-firebird/Connection_Origem.conf.example
expect_file -rw-r--r-- usr/share/doc/vessora-firebird/Connection_Destino.conf.example
outside=$(awk '{ print $6 }' "$work/contents" | grep -v -e '^\./$' -e '^\./usr/' || true)
[ -z "$outside" ] || bad "files outside /usr: $outside"

dpkg-deb -x "$deb" "$work/root"

# --- shared libraries: each one needed is in a package of Depends ----------
for program in ProjectVessora vessora-prep vessora; do
    elf="$work/root/usr/bin/$program"
    [ -f "$elf" ] || continue
    if readelf -S "$elf" | grep -q '\.debug_info'; then bad "$program is not stripped"; fi
    for soname in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(ldconfig -p | awk -v s="$soname" '$1 == s && /x86-64|AArch64|64bit/ { print $NF; exit }')
        [ -n "$path" ] || path=$(ldconfig -p | awk -v s="$soname" '$1 == s { print $NF; exit }')
        [ -n "$path" ] || { bad "$program needs $soname, which is not on this machine"; continue; }
        owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
        [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
        [ -n "$owner" ] || { bad "$program needs $soname ($path), which no package provides"; continue; }
        grep -qx "$owner" <<< "$depends" || bad "$program needs $soname from $owner, which Depends does not name"
    done
done

# --- the packaged programs ------------------------------------------------
version=$("$work/root/usr/bin/vessora-prep" --version 2>&1)
[ "$version" = "vessora-prep 1.0.0" ] || bad "packaged vessora-prep --version says \"$version\""

desktop="$work/root/usr/share/applications/vessora-firebird.desktop"
if [ -f "$desktop" ]; then
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [ -x "$work/root/usr/bin/${exec_line%% *}" ] || bad "the desktop entry starts \"$exec_line\", which the package does not hold"
    [ "$(sed -n 's/^Icon=//p' "$desktop")" = vessora-firebird ] || bad "the desktop entry's icon is not vessora-firebird"
    grep -qx 'Type=Application' "$desktop" || bad "the desktop entry is not an application"
fi

# --- example configuration files, read the way the program reads them ------
# value NAME FILE: the first line whose text before its first "=" equals NAME
# ignoring case; the value after that "=", trimmed of blanks and controls.
value() {
    awk -v want="$1" '
        BEGIN { want = tolower(want) }
        { sub(/\r$/, "") }
        index($0, "=") > 0 {
            name = substr($0, 1, index($0, "=") - 1)
            if (tolower(name) == want) {
                v = substr($0, index($0, "=") + 1)
                gsub(/^[\001-\040]+|[\001-\040]+$/, "", v)
                print v; found = 1; exit
            }
        }
        END { if (!found) print "<absent>" }' "$2"
}
for side in Origem Destino; do
    conf="$work/root/usr/share/doc/vessora-firebird/Connection_$side.conf.example"
    [ -f "$conf" ] || continue
    while read -r name expected; do
        [ "$expected" = '""' ] && expected=
        got=$(value "$name" "$conf")
        [ "$got" = "$expected" ] || bad "Connection_$side.conf.example: $name reads \"$got\", not \"$expected\""
    done <<'TABLE'
DriverID FB
Server localhost
Port 3050
Protocol TCPIP
Database Lunvar.fdb
User_Name sysdba
Password ""
CharacterSet UTF8
RoleName RDB$ADMIN
OSAuthent No
TABLE
    # No comment may read as an entry with a value: every line with "=" is a parameter line.
    stray=$(grep -n '=' "$conf" | grep -v -E '^[0-9]+:(DriverID|Server|Port|Protocol|Database|User_Name|Password|CharacterSet|RoleName|OSAuthent)=' || true)
    [ -z "$stray" ] || bad "Connection_$side.conf.example has other lines with \"=\": $stray"
done

[ $fail -eq 0 ] && echo "package: $(basename "$deb") checked"
exit $fail
