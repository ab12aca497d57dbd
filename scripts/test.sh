#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test (CTest starts and
# stops a private Firebird server on 127.0.0.1 for them), then the sanitized build and the
# fuzzer; with VESSORA_TRIXIE_TESTS=1, meanwhile, in the background, the same tree is built in a
# Debian 13 root (Firebird 4 client, scripts/trixie.sh), where every test that talks to a
# server runs against the Firebird 3 and the Firebird 4 server, and its Debian package is built
# and checked by lintian. A
# failing part does not keep the later ones from running; the end says which parts ran, how
# each ended and how long it took, and the status is 0 only when all of them passed.
# Idempotent; works from any directory, as root or as a user who may use sudo.
#   scripts/test.sh            build into build/ and run the tests
# Environment: VESSORA_BUILD_DIR overrides the build folder; JOBS the parallel jobs;
# VESSORA_TRIXIE_JOBS those of the Debian 13 part (default 4); VESSORA_TRIXIE_TESTS=1 runs that
# part (without it, it is recorded as not run: from a cold root and compiler cache it alone
# takes longer than the rest of the command, and some of its tests fail still).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VESSORA_BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}

# shellcheck source=scripts/packages.sh
. "$root/scripts/packages.sh"
install_packages "${VESSORA_PACKAGES[@]}" "${VESSORA_TEST_PACKAGES[@]}"

# The Debian 13 root of the private Firebird 4 server, built while the builds run when it is
# not there (some three minutes, mostly downloads); the server's start in the tests waits for
# it, and fails, failing the tests that need it, when it could not be built. On Debian 13 the
# system itself is that root (its firebird4.0-server): nothing is built.
fb4_root_log=$(mktemp)
fb4_root_pid=
if [ "$VESSORA_RELEASE" != trixie ]; then
    "$root/scripts/fb4root.sh" build > "$fb4_root_log" 2>&1 &
    fb4_root_pid=$!
fi

# One line per part, in order: "passed", "FAILED" or "not run".
VESSORA_TEST_SUMMARY=$(mktemp)
export VESSORA_TEST_SUMMARY
trixie_log=$(mktemp)
trixie_summary=$(mktemp)
trap 'rm -f "$VESSORA_TEST_SUMMARY" "$fb4_root_log" "$trixie_log" "$trixie_summary"' EXIT
# shellcheck source=scripts/test-parts.sh
. "$root/scripts/test-parts.sh"

# The Debian 13 part, begun before the main build and run beside it and the sanitized build:
# the root (kept in ~/.cache/vessora/build-trixie; some 1.3 GB, made when it is missing, and
# given the packages its list has gained), the build into build-trixie/, then the tests of
# that build that talk to a server (CTest label "server"; the others run the same code as the
# main build's) and the package's. Its parts go to a summary of their own, added to this one
# when it ends, so that the lines keep their order.
trixie() { JOBS=${VESSORA_TRIXIE_JOBS:-4} "$root/scripts/trixie.sh" "$@"; }
trixie_parts() {
    VESSORA_TEST_SUMMARY=$trixie_summary
    if ! run_part "Debian 13 root" trixie root; then
        skip_part "Debian 13 build (Firebird 4 client)"
        skip_part "Debian 13 build: every server test and the package"
    elif ! run_part "Debian 13 build (Firebird 4 client)" trixie build; then
        skip_part "Debian 13 build: every server test and the package"
    else
        run_part "Debian 13 build: every server test and the package" \
            trixie test -L '^(server|package)$' || true
    fi
}
if [ "${VESSORA_TRIXIE_TESTS:-0}" != 1 ]; then
    echo "Debian 13 build: not run (VESSORA_TRIXIE_TESTS=1 runs it)" >> "$trixie_summary"
    trixie_pid=
else
    trixie_parts > "$trixie_log" 2>&1 &
    trixie_pid=$!
fi

main_build() {
    (cd "$root" && cmake --preset main -B "$build") &&
        cmake --build "$build" -j "$jobs"
}
main_tests() { ctest_every_test_ran "$build" --output-on-failure -j "$jobs"; }

# The tests' private server, as the build's configuration chose it for this platform
# (tests/CMakeLists.txt): Firebird 3 on Debian 12, with a Firebird 4 one beside it; Firebird 4
# alone on Debian 13, where the tests that need a Firebird 3 server are not registered. That
# is said in the summary, as a part that did not run for want of a server, not as a pass.
main_server() {
    sed -n 's/^VESSORA_TEST_MAIN_SERVER:[A-Z]*=//p' "$build/CMakeCache.txt" 2> /dev/null
}

# fb4_root: the background build of the root, ended, and what it said.
fb4_root() {
    local status=0
    wait "$fb4_root_pid" || status=$?
    cat "$fb4_root_log"
    return "$status"
}

if run_part "main build" main_build; then
    [ -z "$fb4_root_pid" ] || run_part "Debian 13 root of the Firebird 4 server" fb4_root || true
    run_part "main build: every test" main_tests || true
    if [ "$(main_server)" = Firebird4 ]; then
        echo "Firebird 3 server tests: not on this platform (Debian 13 has no Firebird 3)" \
            >> "$VESSORA_TEST_SUMMARY"
    fi
else
    skip_part "main build: every test"
fi

# The sanitized build (ASan + UBSan) of every non-window test, and the configuration fuzzer.
echo "== scripts/test-sanitized.sh"
"$root/scripts/test-sanitized.sh" || true

if [ -n "$trixie_pid" ]; then
    echo "== the Debian 13 part (begun in the background; its output follows)"
    wait "$trixie_pid" || true
    cat "$trixie_log"
fi
cat "$trixie_summary" >> "$VESSORA_TEST_SUMMARY"
finish_parts
