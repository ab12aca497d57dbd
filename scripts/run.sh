#!/usr/bin/env bash
# Builds Vessora Firebird (Release) and shows it at work on two demo databases
# opened through Firebird's embedded engine: no server and no password needed.
#   run.sh [--headless | --migrate]
# Installs the Debian packages that are missing (with sudo when not root),
# builds into build-release/ of this clone, installs into build-release/stage,
# makes the demo working folder build-release/demo and starts the window there,
# or, with no display or with --headless, runs vessora-prep there and prints
# its lines. With --migrate, the demo origin holds some 400,000 rows in the
# destination's own tables, and vessora plan, then vessora migrate, run there
# and print every step. Every call makes the demo databases anew.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-release"

mode=()
case "${1:-}" in
    "") ;;
    --headless) mode=(--headless) ;;
    --migrate) mode=(--migrate) ;;
    *) echo "usage: run.sh [--headless | --migrate]" >&2; exit 2 ;;
esac

"$root/scripts/demo-build.sh"
if [ "${mode[*]}" = --migrate ]; then
    exec "$root/scripts/demo-run.sh" --migrate "$build/demo" "$build/stage/bin/vessora"
fi
exec "$root/scripts/demo-run.sh" "${mode[@]}" "$build/demo" \
    "$build/stage/bin/vessora-prep" "$build/stage/bin/ProjectVessora"
