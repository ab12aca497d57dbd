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

headless=()
case "${1:-}" in
    "") ;;
    --headless) headless=(--headless) ;;
    *) echo "usage: run.sh [--headless]" >&2; exit 2 ;;
esac

"$root/scripts/demo-build.sh"
exec "$root/scripts/demo-run.sh" "${headless[@]}" "$build/demo" \
    "$build/stage/bin/vessora-prep" "$build/stage/bin/ProjectVessora"
