#!/usr/bin/env bash
# The second build of the test command: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer (no window), in which every non-window test runs again, then the
# configuration fuzzer for a fixed number of inputs from a fixed seed, so that every machine
# tries the same inputs and a result here is the result there. Fails on any test failure,
# sanitizer report, crash or leak. Idempotent; works from any directory.
#   scripts/test-sanitized.sh
# Environment: VESSORA_SANITIZED_BUILD_DIR (default build-sanitized/), JOBS,
# VESSORA_FUZZ_RUNS (default 1500000 inputs; 0 skips the fuzzing), VESSORA_FUZZ_SEED (default 1)
# and VESSORA_FUZZ_SECONDS (default 120: on a slow machine the series stops there, a prefix of
# the same inputs).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VESSORA_SANITIZED_BUILD_DIR:-$root/build-sanitized}
jobs=${JOBS:-$(nproc)}
fuzz_runs=${VESSORA_FUZZ_RUNS:-1500000}
fuzz_seed=${VESSORA_FUZZ_SEED:-1}
fuzz_seconds=${VESSORA_FUZZ_SECONDS:-120}

# shellcheck source=scripts/packages.sh
. "$root/scripts/packages.sh"
install_packages "${VESSORA_PACKAGES[@]}" "${VESSORA_TEST_PACKAGES[@]}"

# A part that fails does not keep the others from running; the end says how each ended.
own_summary=0
[ -n "${VESSORA_TEST_SUMMARY:-}" ] || own_summary=1
# shellcheck source=scripts/test-parts.sh
. "$root/scripts/test-parts.sh"

sanitized_build() {
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVESSORA_SANITIZE=address,undefined -DVESSORA_BUILD_UI=OFF &&
        cmake --build "$build" -j "$jobs"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer.supp:print_suppressions=0

# The demo and the package test the installed product of the main build, not this one.
sanitized_tests() { (cd "$build" && ctest --output-on-failure -j "$jobs" -E '^(demo|package)\.'); }

fuzz() {
    local work log
    work=$(mktemp -d)
    cp "$root"/tests/fuzz/corpus/* "$work/"
    log=$build/fuzz.log
    echo "configuration fuzzer: $fuzz_runs inputs from seed $fuzz_seed (corpus tests/fuzz/corpus)"
    # Any crash, leak, sanitizer report or broken promise ends the fuzzer with a failure.
    if ! "$build/tests/fuzz/config_fuzzer" -runs="$fuzz_runs" -seed="$fuzz_seed" \
        -max_total_time="$fuzz_seconds" -timeout=10 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/fuzz-" \
        "$work" > "$log" 2>&1; then
        rm -rf "$work"
        tail -n 60 "$log"
        echo "config_fuzzer FAILED (the input is in $build/fuzz-*)" >&2
        return 1
    fi
    rm -rf "$work"
    echo "config_fuzzer: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions," \
        "$(grep -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}') per second, no failure"
}

if run_part "sanitized build (clang, address+undefined) in $build" sanitized_build; then
    run_part "sanitized build: every non-window test" sanitized_tests || true
    if [ "$fuzz_runs" -gt 0 ]; then
        run_part "configuration fuzzer" fuzz || true
    else
        echo "configuration fuzzer: not run (VESSORA_FUZZ_RUNS=0)" >> "$VESSORA_TEST_SUMMARY"
    fi
else
    skip_part "sanitized build: every non-window test"
    skip_part "configuration fuzzer"
fi

if [ "$own_summary" = 1 ]; then
    finish_parts
elif grep -q -E ': (FAILED|not run \(a part it needs failed\))$' "$VESSORA_TEST_SUMMARY"; then
    exit 1
fi
