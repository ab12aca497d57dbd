#!/usr/bin/env bash
# The Debian 13 root that holds a Firebird 4.0 server (Debian 12 has none), for the private
# Firebird 4 server of the tests (scripts/fb4server.sh). Built once with debootstrap from the
# Debian mirror this machine already uses, then reused; built anew when it is missing or
# broken. Needs root (or sudo), as the package installs do.
#   fb4root.sh build     build the root unless a complete one is there; prints its path
#   fb4root.sh path      prints the root's path
#   fb4root.sh wait      waits for a build in progress (another process's), then checks it
#   fb4root.sh check     status 0 when the root is complete
#   fb4root.sh engine    prints the server's library folder in the root (plugins, bin, ...)
#   fb4root.sh mirror    prints the Debian mirror the root is built from
#   fb4root.sh run PROGRAM ARGS...  runs a program of the root with the root's C library
#                        (an exec: the program keeps this process's id)
# Environment: VESSORA_FB4_ROOT (default ${XDG_CACHE_HOME:-~/.cache}/vessora/firebird4-trixie;
# on a Debian 13 machine, /: the machine is such a root, its server installed as packages),
# VESSORA_DEBIAN_MIRROR (default: the mirror of this machine's bookworm sources).
# Concurrent callers are serialised by a lock beside the root: one builds, the others wait.
set -euo pipefail

die() { echo "fb4root: $*" >&2; exit 1; }

if [ -z "${VESSORA_FB4_ROOT:-}" ] && [ "$(. /etc/os-release 2> /dev/null && echo "${VERSION_CODENAME:-}")" = trixie ]; then
    VESSORA_FB4_ROOT=/
fi
ROOT=${VESSORA_FB4_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/vessora/firebird4-trixie}
LOCK=$ROOT.lock
# Written last, once the packages are in: its absence marks a build that did not finish.
READY=$ROOT/.vessora-ready
PACKAGES=(firebird4.0-server firebird4.0-utils)
# Minutes a build may take before a waiting caller gives up.
WAIT_SECONDS=${VESSORA_FB4_WAIT_SECONDS:-1200}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# mirror: the URI of the archive that serves this machine's own release (not its security
# archive), from the one-line and the deb822 forms of the sources.
mirror() {
    if [ -n "${VESSORA_DEBIAN_MIRROR:-}" ]; then
        echo "$VESSORA_DEBIAN_MIRROR"
        return 0
    fi
    local codename uri
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2> /dev/null |
        awk -v c="$codename" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/) break;
            if ($(i + 1) == c) { print $i; exit } }' || true)
    if [ -z "$uri" ]; then
        uri=$(cat /etc/apt/sources.list.d/*.sources 2> /dev/null |
            awk -v c="$codename" 'BEGIN { RS = ""; FS = "\n" }
                { u = ""; s = "";
                  for (i = 1; i <= NF; i++) {
                      if ($i ~ /^URIs:/) { u = $i; sub(/^URIs:[ \t]*/, "", u); sub(/[ \t].*/, "", u) }
                      if ($i ~ /^Suites:/) s = " " substr($i, 8) " " }
                  if (u != "" && index(s, " " c " ")) { print u; exit } }' || true)
    fi
    echo "${uri:-http://deb.debian.org/debian}"
}

# engine_folder: the server's library folder in the root (/usr/lib/MULTIARCH/firebird/4.0),
# the folder above the plugins folder that holds the engine; nothing when there is none.
engine_folder() {
    local engine
    engine=$(find "$ROOT/usr/lib" -maxdepth 5 -path '*/firebird/4.0/plugins/libEngine13.so' \
        -print -quit 2> /dev/null || true)
    [ -z "$engine" ] || echo "${engine%/plugins/libEngine13.so}"
}

# root_libraries: LOADER and LIBDIR, the root's dynamic loader and library folder; its programs
# run with its libraries only (not this machine's cache of libraries).
root_libraries() {
    local libc
    libc=$(find "$ROOT/usr/lib" -maxdepth 2 -name libc.so.6 -print -quit 2> /dev/null || true)
    [ -n "$libc" ] || return 1
    LIBDIR=$(dirname "$libc")
    LOADER=$(find "$LIBDIR" "$ROOT/usr/lib64" -maxdepth 1 -name 'ld-linux*.so.*' \
        -print -quit 2> /dev/null || true)
    [ -n "$LOADER" ]
}

# holds_server: the root holds what the server needs: its programs (the package puts them in
# /usr/lib/firebird/4.0/bin and links them from the library folder through wrapper scripts),
# the engine, the messages, the character sets and the security database.
holds_server() {
    local lib bin=$ROOT/usr/lib/firebird/4.0/bin
    lib=$(engine_folder)
    [ -n "$lib" ] && [ -f "$bin/firebird" ] && [ -f "$bin/isql-fb" ] && [ -d "$lib/intl" ] &&
        [ -f "$lib/firebird.msg" ] && [ -f "$ROOT/var/lib/firebird/4.0/system/security4.fdb" ] &&
        root_libraries &&
        "$LOADER" --inhibit-cache --library-path "$LIBDIR" "$bin/isql-fb" -z < /dev/null > /dev/null 2>&1
}

# own_system: the root is this machine's own system (/), whose server is installed packages.
own_system() { [ "$(cd "$ROOT" 2> /dev/null && pwd -P)" = / ]; }

# complete: the root holds the server; a root made here holds the mark of a finished build as
# well (the system's own needs none: its packages are installed or they are not).
complete() { { own_system || [ -f "$READY" ]; } && holds_server; }

unmount_all() {
    local m
    for m in dev/pts dev proc; do
        if mountpoint -q "$ROOT/$m" 2> /dev/null; then
            "${sudo[@]}" umount -l "$ROOT/$m" || true
        fi
    done
}

build_locked() {
    complete && return 0
    # A system's own root (VESSORA_FB4_ROOT=/ inside the Debian 13 root of scripts/trixie.sh)
    # holds its server as installed packages: it is never made here.
    ! own_system ||
        die "the system's own Firebird 4 server is incomplete: install ${PACKAGES[*]}"
    local start=$SECONDS
    unmount_all
    # Never a removal through a mount: /dev inside the root is this machine's own.
    if awk -v r="$ROOT/" 'index($2, r) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
        die "something is still mounted inside $ROOT; unmount it first"
    fi
    "${sudo[@]}" rm -rf --one-file-system "$ROOT"
    mkdir -p "$(dirname "$ROOT")"
    local from
    from=$(mirror)
    echo "fb4root: debootstrap trixie from $from into $ROOT" >&2
    "${sudo[@]}" debootstrap --variant=minbase trixie "$ROOT" "$from" > "$ROOT.log" 2>&1 ||
        { tail -n 30 "$ROOT.log" >&2; die "debootstrap failed (log: $ROOT.log)"; }
    local boot=$SECONDS
    trap unmount_all EXIT
    "${sudo[@]}" mount -t proc proc "$ROOT/proc"
    "${sudo[@]}" mount --bind /dev "$ROOT/dev"
    # Maintainer scripts inside the root may not start the server as a service.
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$ROOT/usr/sbin/policy-rc.d" > /dev/null
    "${sudo[@]}" chmod 755 "$ROOT/usr/sbin/policy-rc.d"
    "${sudo[@]}" chroot "$ROOT" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 \
        apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >> "$ROOT.log" 2>&1 ||
        { tail -n 30 "$ROOT.log" >&2; die "the Firebird 4 packages did not install (log: $ROOT.log)"; }
    "${sudo[@]}" chroot "$ROOT" apt-get clean >> "$ROOT.log" 2>&1 || true
    unmount_all
    trap - EXIT
    holds_server || die "the root lacks the Firebird 4 server after its install (log: $ROOT.log)"
    "${sudo[@]}" touch "$READY"
    echo "fb4root: built in $((SECONDS - start)) s (debootstrap $((boot - start)) s," \
        "packages $((SECONDS - boot)) s)" >&2
}

build() {
    if own_system; then
        build_locked
        echo "$ROOT"
        return 0
    fi
    mkdir -p "$(dirname "$ROOT")"
    exec 9> "$LOCK"
    flock 9
    build_locked
    flock -u 9
    echo "$ROOT"
}

# wait: the root once no build holds the lock; fails when it is not complete then.
wait_root() {
    if own_system; then
        complete || die "this system's Firebird 4 server is incomplete: install ${PACKAGES[*]}"
        echo "$ROOT"
        return 0
    fi
    mkdir -p "$(dirname "$ROOT")"
    exec 9> "$LOCK"
    flock -w "$WAIT_SECONDS" 9 || die "a build of $ROOT still runs after $WAIT_SECONDS s"
    complete || die "no complete Firebird 4 root in $ROOT (scripts/fb4root.sh build makes it${ROOT:+; log: $ROOT.log})"
    echo "$ROOT"
}

case "${1:-}" in
    build) build ;;
    path) echo "$ROOT" ;;
    wait) wait_root ;;
    check) complete ;;
    engine) engine_folder ;;
    mirror) mirror ;;
    run)
        shift
        root_libraries || die "no C library in $ROOT"
        exec "$LOADER" --inhibit-cache --library-path "$LIBDIR" "$@"
        ;;
    *) echo "usage: fb4root.sh build|path|wait|check|engine|mirror|run" >&2; exit 2 ;;
esac
