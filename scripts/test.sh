#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test (CTest starts and
# stops a private Firebird server on 127.0.0.1 for them), then the sanitized build and the
# fuzzer. A failing part does not keep the later ones from running; the end says which parts
# ran and how each ended, and the status is 0 only when all of them passed.
# Idempotent; works from any directory, as root or as a user who may use sudo.
#   scripts/test.sh            build into build/ and run the tests
# Environment: VESSORA_BUILD_DIR overrides the build folder; JOBS the parallel jobs.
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
trap 'rm -f "$VESSORA_TEST_SUMMARY" "$fb4_root_log"' EXIT
# shellcheck source=scripts/test-parts.sh
. "$root/scripts/test-parts.sh"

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

finish_parts
