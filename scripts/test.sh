#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test (CTest starts and
# stops a private Firebird server on 127.0.0.1 for them). Idempotent; works from any directory.
#   scripts/test.sh            build into build/ and run the tests
# Environment: VESSORA_BUILD_DIR overrides the build folder; JOBS the parallel jobs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VESSORA_BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}

# shellcheck source=scripts/packages.sh
. "$root/scripts/packages.sh"
install_packages "${VESSORA_PACKAGES[@]}" "${VESSORA_TEST_PACKAGES[@]}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs"

# The sanitized build (ASan + UBSan) of every non-window test, and the configuration fuzzer.
echo "== scripts/test-sanitized.sh"
"$root/scripts/test-sanitized.sh"
