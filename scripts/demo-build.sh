#!/usr/bin/env bash
# Installs the Debian packages that are missing (with sudo when not root),
# builds a Release into build-release/ of this clone and installs it into
# build-release/stage. Used by run.sh and screenshot.sh.
#   demo-build.sh [EXTRA_PACKAGE...]
# Environment: JOBS, the parallel jobs of the build (default: every processor).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-release"
die() { echo "build: $*" >&2; exit 1; }

# shellcheck source=scripts/packages.sh
. "$root/scripts/packages.sh"
install_packages "${VESSORA_PACKAGES[@]}" "$@"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" --parallel "${JOBS:-$(nproc)}"
rm -rf "$build/stage"
cmake --install "$build" --prefix "$build/stage" > /dev/null
for program in vessora-prep ProjectVessora; do
    [ -x "$build/stage/bin/$program" ] || die "the build made no $program"
done
