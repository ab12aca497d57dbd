#!/usr/bin/env bash
# Builds the Debian package from a configured, built tree with cpack and
# checks it with dpkg-deb: control fields, file list, that every shared
# library its programs link is provided by a package it depends on, the
# hardening of its programs, the version its vessora-prep reports, the
# copyright file against LICENSE, the changelog, the manual pages, the desktop
# entry (desktop-file-validate) and the example configuration files; then
# lintian over the whole package, which must report no error and no warning.
# Also checks that every test registered in the build tree has a timeout.
#   package_test.sh SOURCE_DIR BINARY_DIR
set -uo pipefail

source_dir=$1
binary_dir=$2
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 not found ($2)" >&2; exit 1; }; }
need cpack "install cmake"
need dpkg-deb "install dpkg"
need readelf "install binutils"
need lintian "install lintian"
need desktop-file-validate "install desktop-file-utils"
need man "install man-db"
need dpkg-parsechangelog "install dpkg-dev"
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
[ "$(field Homepage)" = "https://vessora.example.org" ] || bad "Homepage is \"$(field Homepage)\""
# Depends as package names, one a line. Debian 13 renamed some libraries' packages for its
# 64-bit time (libqt6core6t64): either name stands for the library.
depends=$(field Depends | tr ',' '\n' | sed -e 's/(.*)//' -e 's/|.*//' -e 's/[[:space:]]//g' -e '/^$/d')
for p in libfbclient2 libqt6svg6 libqt6core6 libqt6gui6 libqt6widgets6 libc6 libstdc++6; do
    grep -qx -F -e "$p" -e "${p}t64" <<< "$depends" || bad "Depends lacks $p: $(field Depends)"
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
expect_file -rw-r--r-- usr/share/doc/vessora-firebird/copyright
expect_file -rw-r--r-- usr/share/doc/vessora-firebird/changelog.gz
for program in ProjectVessora vessora-prep vessora; do
    expect_file -rw-r--r-- "usr/share/man/man1/$program.1.gz"
done
outside=$(awk '{ print $6 }' "$work/contents" | grep -v -e '^\./$' -e '^\./usr/' || true)
[ -z "$outside" ] || bad "files outside /usr: $outside"

dpkg-deb -x "$deb" "$work/root"

# --- shared libraries: each one needed is in a package of Depends ----------
for program in ProjectVessora vessora-prep vessora; do
    elf="$work/root/usr/bin/$program"
    [ -f "$elf" ] || continue
    if readelf -S "$elf" | grep -q '\.debug_info'; then bad "$program is not stripped"; fi
    # Hardening: a position-independent executable, relocations read-only and bound at start,
    # the stack protector and fortified libc calls.
    readelf -d "$elf" | grep -q 'FLAGS_1.*PIE' || bad "$program is not a position-independent executable"
    readelf -d "$elf" | grep -q 'BIND_NOW' || bad "$program is not linked with -z now"
    readelf -lW "$elf" | grep -q GNU_RELRO || bad "$program is not linked with -z relro"
    symbols=$(readelf -sW --dyn-syms "$elf")
    grep -q '__stack_chk_fail' <<< "$symbols" || bad "$program has no stack protector"
    grep -q -E '__[a-z_]+_chk@' <<< "$symbols" || bad "$program calls no fortified function"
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
# --help names the example files' folder of the installation it belongs to.
examples=$(realpath "$work/root/usr/share/doc/vessora-firebird")
"$work/root/usr/bin/vessora-prep" --help | grep -qxF "in $examples." ||
    bad "packaged vessora-prep --help does not name $examples: $("$work/root/usr/bin/vessora-prep" --help)"

# --- copyright and changelog ------------------------------------------------
doc="$work/root/usr/share/doc/vessora-firebird"
if [ -f "$doc/copyright" ]; then
    head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        bad "the copyright file is not in Debian's machine-readable format"
    # The licence paragraph's text, unfolded, is LICENSE's from its "Permission" on.
    awk 'seen && /^ / { line = substr($0, 2); print (line == "." ? "" : line) }
         /^License: Expat$/ { n++; seen = (n == 2) } /^$/ { seen = 0 }' "$doc/copyright" > "$work/licence"
    sed -n '/^Permission/,$p' "$source_dir/LICENSE" | diff -u - "$work/licence" > "$work/licence.diff" ||
        { cat "$work/licence.diff" >&2; bad "the copyright file's licence text differs from LICENSE"; }
    grep -qx 'Copyright: 2026 The Vessora Firebird developers' "$doc/copyright" ||
        bad "the copyright file names no copyright holder"
fi
# gzip -9n: neither name nor time in the header (flags byte 3, time bytes 4 to 7).
no_gzip_stamp() {
    [ "$(od -An -tx1 -j3 -N5 "$1" | tr -d ' \n')" = 0000000000 ] || bad "$2 has a name or a time in its gzip header"
    gzip -t "$1" 2> /dev/null || bad "$2 is not a whole gzip file"
}
if [ -f "$doc/changelog.gz" ]; then
    no_gzip_stamp "$doc/changelog.gz" changelog.gz
    zcat "$doc/changelog.gz" > "$work/changelog"
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)" = 1.0.0 ] ||
        bad "the changelog's newest entry is not 1.0.0: $(head -1 "$work/changelog")"
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Source 2>&1)" = vessora-firebird ] ||
        bad "the changelog is not of vessora-firebird: $(head -1 "$work/changelog")"
fi

# --- manual pages: formatted without a warning, found by man -----------------
man_dir="$work/root/usr/share/man"
for program in ProjectVessora vessora-prep vessora; do
    page="$man_dir/man1/$program.1.gz"
    [ -f "$page" ] || continue
    no_gzip_stamp "$page" "$program.1.gz"
    # The same check lintian makes; groff's warnings are all on standard error.
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 > /dev/null)
    [ -z "$warnings" ] || bad "man $program warns: $warnings"
    zcat "$page" | grep -q "^\.TH .* \"Vessora Firebird 1.0.0\"" ||
        bad "the manual page of $program does not name version 1.0.0"
    # Looked up by name, as "man $program" finds it once the package is installed.
    shown=$(MANWIDTH=80 man -M "$man_dir" "$program" 2> /dev/null | col -bx 2> /dev/null || true)
    grep -q "^NAME" <<< "$shown" && grep -q -E "^ *$program +- " <<< "$shown" ||
        bad "man $program does not find or show the page"
done

desktop="$work/root/usr/share/applications/vessora-firebird.desktop"
if [ -f "$desktop" ]; then
    # Errors, warnings and hints alike: the entry must pass with nothing to say.
    validation=$(desktop-file-validate "$desktop" 2>&1) || true
    [ -z "$validation" ] || bad "desktop-file-validate: $validation"
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [ -x "$work/root/usr/bin/${exec_line%% *}" ] || bad "the desktop entry starts \"$exec_line\", which the package does not hold"
    [ "$(sed -n 's/^Icon=//p' "$desktop")" = vessora-firebird ] || bad "the desktop entry's icon is not vessora-firebird"
    [ -f "$work/root/usr/share/icons/hicolor/scalable/apps/vessora-firebird.svg" ] || bad "the package holds no icon named as the entry's"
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

# --- lintian ------------------------------------------------------------------
# Every error and warning fails; an informational tag fails too unless it is listed here with
# the reason it is accepted. Pedantic and experimental tags are shown, not judged.
accepted_info=(
)
lintian --info --pedantic --display-experimental "$deb" > "$work/lintian" 2> "$work/lintian.err"
grep -v -x 'running with root privileges is not recommended!' "$work/lintian.err" > "$work/lintian.err2" || true
if [ -s "$work/lintian.err2" ]; then
    cat "$work/lintian.err2" >&2
    bad "lintian did not run cleanly"
fi
grep -v '^N:' "$work/lintian" | sed '/^$/d' > "$work/tags" || true
[ -s "$work/tags" ] && { echo "lintian says:"; cat "$work/tags"; }
while read -r level _ tag _; do
    case "$level" in
    E: | W:) bad "lintian $level $tag" ;;
    I:)
        printf '%s\n' "${accepted_info[@]}" | grep -qx "$tag" || bad "lintian $level $tag (not accepted)" ;;
    esac
done < "$work/tags"

[ $fail -eq 0 ] && echo "package: $(basename "$deb") checked"
exit $fail
