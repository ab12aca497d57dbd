#!/usr/bin/env bash
# The project built and tested on Debian 13, from this machine: a Debian 13 root with what the
# build and the tests need (Debian 13's compiler, Qt and Firebird 4 client and headers, and its
# Firebird 4 server), made once with debootstrap from the Debian mirror this machine already
# uses, and the same source tree configured, built and tested inside it, in a build folder of
# its own. The root is not the one of scripts/fb4root.sh: that one holds only the server that
# every main test run waits for, and stays small and quick to make; this one is five times its
# size and only this script uses it.
#
# Inside the root the tests start their private servers as the main run does: the Firebird 4
# one is the root's own package, and the Firebird 3 one is this machine's (Debian 13 has none),
# run from this machine's system, mounted read-only at /mnt/host, with that system's C library
# (scripts/fbserver.sh, VESSORA_FB3_SYSTEM), its Firebird 3 folders mounted at their own paths.
# The window is built there too, for the package; the window's tests stay with the main build.
#   trixie.sh root       build the root unless a complete one is there; prints its path
#   trixie.sh build      configure and build into build-trixie/ inside the root
#   trixie.sh test [CTEST_ARGS...]  every non-window test of that build, inside the root, or
#                        those of them the arguments select (-L server: every test that talks
#                        to a server; -L '^(server|package)$': those and the package's)
#   trixie.sh all        the three in turn (the default)
#   trixie.sh run CMD... a command inside the root, in the source tree (for a shell: run bash)
# Environment: VESSORA_TRIXIE_ROOT (default ${XDG_CACHE_HOME:-~/.cache}/vessora/build-trixie),
# VESSORA_TRIXIE_BUILD_DIR (default build-trixie/ of the source tree), JOBS (default 4),
# VESSORA_DEBIAN_MIRROR as for scripts/fb4root.sh. Needs root or sudo (debootstrap, chroot and
# the mounts). Concurrent callers are serialised by a lock beside the root.
set -euo pipefail

die() { echo "trixie: $*" >&2; exit 1; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/.." && pwd)
ROOT=${VESSORA_TRIXIE_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/vessora/build-trixie}
LOCK=$ROOT.lock
BUILD=${VESSORA_TRIXIE_BUILD_DIR:-$source_dir/build-trixie}
JOBS=${JOBS:-4}
WAIT_SECONDS=${VESSORA_TRIXIE_WAIT_SECONDS:-1800}
# Where this machine's own system is seen inside the root.
HOST=/mnt/host
# This machine's Firebird 3 folders, seen inside the root at their own paths too: Debian's
# Firebird 3 programs look for their engine, messages and configuration at paths built in,
# whatever FIREBIRD says, and without its engine a client falls back to the network
# ("Unable to complete network request"). Debian 13's Firebird 4 files are in folders of
# their own (4.0), which these do not touch.
fb3_folders() {
    local engine
    engine=$(dpkg-query -L "firebird3.0-server-core:$(dpkg --print-architecture)" 2> /dev/null |
        grep -m1 '/firebird/3\.0/plugins/libEngine12\.so$' || true)
    [ -z "$engine" ] || echo "${engine%/plugins/libEngine12.so}"
    [ ! -d /etc/firebird/3.0 ] || echo /etc/firebird/3.0
}

# The root's packages: the build (compiler, CMake, Qt, Firebird 4's headers and client, xxHash,
# GoogleTest), the Firebird 4 server and its tools (fbsvcmgr answers for both private servers,
# isql-fb and gfix serve tests of either), the package test's tools, and valgrind for the tests
# of vessora-prep under it, and ccache, whose cache inside the root lets a build of a source tree
# the root has built before (another clone of it too) reuse its objects.
PACKAGES=(cmake g++ make qt6-base-dev libqt6svg6 firebird-dev libfbclient2 libxxhash-dev
          libgtest-dev firebird4.0-server firebird4.0-utils
          dpkg-dev file lintian desktop-file-utils man-db binutils valgrind ccache)
# Written last, with the package list, once the packages are in: a root without it is made
# anew; a root with another list (one that was complete for the packages it names) gets the
# packages of this one installed into it, and the mark then names this list. Inside the root it
# is scripts/fb4root.sh's mark of a complete root too: there the root's own server is the
# private Firebird 4 server (VESSORA_FB4_ROOT=/).
READY=$ROOT/.vessora-ready

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

complete() { [ -f "$READY" ] && [ "$(cat "$READY")" = "${PACKAGES[*]}" ]; }

mounted() { mountpoint -q "$ROOT/$1" 2> /dev/null; }

unmount_all() {
    local m
    for m in "${source_dir#/}" $(fb3_folders | sed 's,^/,,') "${HOST#/}" dev/pts dev proc; do
        if mounted "$m"; then
            "${sudo[@]}" umount -l "$ROOT/$m" || true
        fi
    done
}

# mount_all: what a run inside the root needs: /proc, /dev, this machine's system (read only)
# and the source tree at its own path, so that paths mean the same inside and out.
mount_all() {
    trap unmount_all EXIT
    "${sudo[@]}" mkdir -p "$ROOT$HOST" "$ROOT$source_dir"
    mounted proc || "${sudo[@]}" mount -t proc proc "$ROOT/proc"
    mounted dev || "${sudo[@]}" mount --bind /dev "$ROOT/dev"
    mounted dev/pts || "${sudo[@]}" mount --bind /dev/pts "$ROOT/dev/pts"
    if ! mounted "${HOST#/}"; then
        "${sudo[@]}" mount --bind / "$ROOT$HOST"
        "${sudo[@]}" mount -o remount,bind,ro "$ROOT$HOST"
    fi
    local f
    for f in $(fb3_folders); do
        mounted "${f#/}" && continue
        "${sudo[@]}" mkdir -p "$ROOT$f"
        "${sudo[@]}" mount --bind "$f" "$ROOT$f"
        "${sudo[@]}" mount -o remount,bind,ro "$ROOT$f"
    done
    mounted "${source_dir#/}" || "${sudo[@]}" mount --bind "$source_dir" "$ROOT$source_dir"
}

# install_packages: this list's packages into the root (mounted), from the archive its own
# sources name; what is already there stays.
install_packages() {
    # Maintainer scripts inside the root may not start the server as a service.
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$ROOT/usr/sbin/policy-rc.d" > /dev/null
    "${sudo[@]}" chmod 755 "$ROOT/usr/sbin/policy-rc.d"
    "${sudo[@]}" chroot "$ROOT" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 \
        apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >> "$ROOT.log" 2>&1 ||
        { tail -n 30 "$ROOT.log" >&2; die "the packages did not install (log: $ROOT.log)"; }
    "${sudo[@]}" chroot "$ROOT" apt-get clean >> "$ROOT.log" 2>&1 || true
}

# update_root: a root that was complete for another list gets this list's packages; its mark
# names this list only once they are in (a failed update leaves the old mark, and the next
# call tries again). The archive's index is read anew first: the one debootstrap left may name
# versions the mirror no longer has.
update_root() {
    local start=$SECONDS
    echo "trixie: installing into $ROOT what its list lacks:" \
        "$(comm -13 <(tr ' ' '\n' < "$READY" | sort) <(printf '%s\n' "${PACKAGES[@]}" | sort) |
            tr '\n' ' ')" >&2
    mount_all
    "${sudo[@]}" chroot "$ROOT" env LC_ALL=C.UTF-8 apt-get update -qq >> "$ROOT.log" 2>&1 ||
        { tail -n 30 "$ROOT.log" >&2; die "the root's package index did not update (log: $ROOT.log)"; }
    install_packages
    unmount_all
    trap - EXIT
    echo "${PACKAGES[*]}" | "${sudo[@]}" tee "$READY" > /dev/null
    echo "trixie: root updated in $((SECONDS - start)) s" >&2
}

build_root_locked() {
    complete && return 0
    if [ -f "$READY" ]; then
        update_root
        return 0
    fi
    local start=$SECONDS
    unmount_all
    # Never a removal through a mount: /dev and this machine's system are mounted inside.
    if awk -v r="$ROOT/" 'index($2, r) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
        die "something is still mounted inside $ROOT; unmount it first"
    fi
    "${sudo[@]}" rm -rf --one-file-system "$ROOT"
    mkdir -p "$(dirname "$ROOT")"
    local from
    from=$("$here/fb4root.sh" mirror)
    echo "trixie: debootstrap trixie from $from into $ROOT" >&2
    "${sudo[@]}" debootstrap --variant=minbase trixie "$ROOT" "$from" > "$ROOT.log" 2>&1 ||
        { tail -n 30 "$ROOT.log" >&2; die "debootstrap failed (log: $ROOT.log)"; }
    local boot=$SECONDS
    mount_all
    install_packages
    unmount_all
    trap - EXIT
    echo "${PACKAGES[*]}" | "${sudo[@]}" tee "$READY" > /dev/null
    echo "trixie: root built in $((SECONDS - start)) s (debootstrap $((boot - start)) s," \
        "packages $((SECONDS - boot)) s)" >&2
}

locked() {
    mkdir -p "$(dirname "$ROOT")"
    exec 9> "$LOCK"
    flock -w "$WAIT_SECONDS" 9 || die "another user of $ROOT still runs after $WAIT_SECONDS s"
}

# inside COMMAND...: runs the command in the root, in the source tree, with the environment
# the tests need there and no more of this one's.
inside() {
    "${sudo[@]}" chroot "$ROOT" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 TERM="${TERM:-dumb}" VESSORA_FB4_ROOT=/ \
        VESSORA_FB3_SYSTEM="$HOST" \
        CCACHE_DIR=/var/cache/vessora-ccache CCACHE_BASEDIR="$source_dir" CCACHE_NOHASHDIR=true \
        /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$source_dir" "$@"
}

# The compiler runs through ccache, its cache in the root (/var/cache/vessora-ccache), with
# paths taken relative to the source tree, so that the objects of one clone serve another.
configure_and_build() {
    inside cmake --preset main -B "$BUILD" -DVESSORA_BUILD_UI=ON \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache &&
        inside cmake --build "$BUILD" -j "$JOBS"
}

# Every test of the build but the window's (label "window"), or those of them CTest's
# arguments select, with test-parts.sh's check that every one of them ran.
run_tests() {
    # shellcheck source=scripts/test-parts.sh
    . "$here/test-parts.sh"
    # shellcheck disable=SC2034 # read by ctest_every_test_ran
    CTEST_COMMAND=(inside ctest)
    ctest_every_test_ran "$BUILD" --output-on-failure -j "$JOBS" -LE '^window$' "$@"
}

case "${1:-all}" in
    root) locked; build_root_locked; echo "$ROOT" ;;
    build) locked; complete || die "no root in $ROOT (trixie.sh root makes it)"
        mount_all; configure_and_build ;;
    test) locked; complete || die "no root in $ROOT (trixie.sh root makes it)"
        shift; mount_all; run_tests "$@" ;;
    all) locked; build_root_locked; mount_all; configure_and_build && run_tests ;;
    run) shift; locked; complete || die "no root in $ROOT (trixie.sh root makes it)"
        mount_all; inside "$@" ;;
    *) echo "usage: trixie.sh root|build|test [CTEST_ARGS...]|all|run COMMAND..." >&2; exit 2 ;;
esac
