#!/usr/bin/env bash
# scripts/packages.sh picks its package lists by the release that /etc/os-release names: each
# supported release gets its own Firebird's packages and none of the other's, and any other
# release is refused, naming the two that are supported.
#   release_lists_test.sh SCRIPTS_DIR
set -uo pipefail

scripts=$1
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lists OS_RELEASE_TEXT: sources packages.sh with an os-release file holding the text and
# prints its status, then each list on a line of its own; its standard error in $work/err.
lists() {
    printf '%s\n' "$1" > "$work/os-release"
    VESSORA_OS_RELEASE="$work/os-release" bash -c '
        set -e
        . "$1/packages.sh"
        echo "status 0"
        echo "build: ${VESSORA_PACKAGES[*]}"
        echo "tests: ${VESSORA_TEST_PACKAGES[*]}"
        echo "services: ${VESSORA_SERVICE_PACKAGES[*]}"
        echo "release: $VESSORA_RELEASE"
        declare -F install_packages > /dev/null && echo "install_packages defined"
    ' sh "$scripts" 2> "$work/err" || echo "status $?"
}

# has LISTS LINE_PREFIX WORD...: each word is one of the words of the line.
has() {
    local out=$1 prefix=$2 line w
    shift 2
    line=" $(grep "^$prefix: " <<< "$out" | sed "s/^$prefix: //") "
    for w in "$@"; do
        [[ $line == *" $w "* ]] || bad "$prefix has no $w: [$line]"
    done
}
# lacks LISTS PATTERN: no word of any list matches the extended regular expression.
lacks() {
    local out=$1 pattern=$2
    ! grep -E '^(build|tests|services): ' <<< "$out" | tr ' ' '\n' | grep -qE "$pattern" ||
        bad "a list holds $pattern: $out"
}

# Debian 12: Firebird 3.0 for the engine, the tools and the tests' server, and debootstrap for
# the Debian 13 root of the Firebird 4 server.
out=$(lists 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"
VERSION_CODENAME=bookworm')
grep -qx "status 0" <<< "$out" || bad "bookworm refused: $(cat "$work/err")"
has "$out" build firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils qt6-base-dev g++
has "$out" tests firebird3.0-server libgtest-dev libclang-rt-14-dev debootstrap
has "$out" services firebird3.0-server:firebird3.0
has "$out" release bookworm
lacks "$out" '^firebird4\.0'
grep -qx "install_packages defined" <<< "$out" || bad "bookworm: no install_packages"

# Debian 13: Firebird 4.0 throughout, the clang runtime of its default clang, no debootstrap
# (the system is the Firebird 4 server's root), its service quietened.
out=$(lists 'PRETTY_NAME="Debian GNU/Linux 13 (trixie)"
VERSION_CODENAME=trixie')
grep -qx "status 0" <<< "$out" || bad "trixie refused: $(cat "$work/err")"
has "$out" build firebird-dev libfbclient2 firebird4.0-server-core firebird4.0-utils qt6-base-dev g++
has "$out" tests firebird4.0-server libgtest-dev libclang-rt-dev
has "$out" services firebird4.0-server:firebird4.0
lacks "$out" '^firebird3\.0|^debootstrap$|^libclang-rt-14-dev$'
grep -qx "install_packages defined" <<< "$out" || bad "trixie: no install_packages"

# Any other release, a file without a code name, and no file at all: refused with status 1,
# saying which releases are supported, before any list is set.
for text in 'VERSION_CODENAME=bullseye' 'VERSION_CODENAME=forky' 'ID=debian' ''; do
    if [ -z "$text" ]; then
        out=$(VESSORA_OS_RELEASE="$work/missing" bash -c 'set -e; . "$1/packages.sh"; echo "status 0"' \
            sh "$scripts" 2> "$work/err" || echo "status $?")
    else
        out=$(lists "$text")
    fi
    grep -qx "status 1" <<< "$out" || bad "[${text:-no file}] not refused: $out"
    grep -q "not supported" "$work/err" && grep -q "Debian 12 (bookworm)" "$work/err" &&
        grep -q "Debian 13 (trixie)" "$work/err" ||
        bad "[${text:-no file}] the refusal does not name the supported releases: $(cat "$work/err")"
done
grep -q "Debian forky is not supported" <<< "$(lists 'VERSION_CODENAME=forky'; cat "$work/err")" ||
    bad "the refusal does not name the release it refuses: $(cat "$work/err")"

[ "$fail" = 0 ] && echo "release lists: every case passed"
exit "$fail"
