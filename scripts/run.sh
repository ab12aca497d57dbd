#!/usr/bin/env bash
# Builds Vessora Firebird (Release) and shows it at work on two demo databases
# opened through Firebird's embedded engine: no server and no password needed.
#   run.sh [--headless]
# Installs the Debian packages that are missing (with sudo when not root),
# builds into build-release/ of this clone, installs into build-release/stage,
# makes the demo working folder build-release/demo and starts the window there,
# or, with no display or with --headless, runs vessora-prep there and prints
# its lines. Every call makes the demo databases anew.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-release"
die() { echo "run: $*" >&2; exit 1; }

headless=()
case "${1:-}" in
    "") ;;
    --headless) headless=(--headless) ;;
    *) echo "usage: run.sh [--headless]" >&2; exit 2 ;;
esac

packages=(cmake make g++ qt6-base-dev firebird-dev libfbclient2
          firebird3.0-server firebird3.0-utils libgtest-dev qt6-qpa-plugins)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "run: installing ${missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || die "not root and sudo is missing; install as root: apt-get install ${missing[*]}"
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESSORA_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"
rm -rf "$build/stage"
cmake --install "$build" --prefix "$build/stage" > /dev/null

exec "$root/scripts/demo-run.sh" "${headless[@]}" "$build/demo" \
    "$build/stage/bin/vessora-prep" "$build/stage/bin/ProjectVessora"
