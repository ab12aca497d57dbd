#!/usr/bin/env bash
# The second build of the test command: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer (no window), in which every non-window test runs again, then the
# fuzzers (the configuration reader; the restore file and the copy's state file) each for a
# fixed number of inputs from a fixed seed, so that every machine tries the same inputs and a
# result here is the result there. Fails on any test failure, sanitizer report, crash or leak.
# Idempotent; works from any directory.
#   scripts/test-sanitized.sh
# Environment: VESSORA_SANITIZED_BUILD_DIR (default build-sanitized/), JOBS,
# VESSORA_FUZZ_RUNS (default 1500000 inputs of the configuration fuzzer; 0 skips all fuzzing),
# VESSORA_FUZZ_SEED (default 1), VESSORA_FUZZ_SECONDS (default 120: on a slow machine the
# series stops there, a prefix of the same inputs), and for the state file fuzzer
# VESSORA_FILE_FUZZ_RUNS (default 150000; 0 skips it) and VESSORA_FILE_FUZZ_SECONDS (default 90).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VESSORA_SANITIZED_BUILD_DIR:-$root/build-sanitized}
jobs=${JOBS:-$(nproc)}
fuzz_runs=${VESSORA_FUZZ_RUNS:-1500000}
fuzz_seed=${VESSORA_FUZZ_SEED:-1}
fuzz_seconds=${VESSORA_FUZZ_SECONDS:-120}
file_fuzz_runs=${VESSORA_FILE_FUZZ_RUNS:-150000}
file_fuzz_seconds=${VESSORA_FILE_FUZZ_SECONDS:-90}
file_fuzz_switch=VESSORA_FILE_FUZZ_RUNS
if [ "$fuzz_runs" -eq 0 ]; then
    file_fuzz_runs=0
    file_fuzz_switch=VESSORA_FUZZ_RUNS
fi

# shellcheck source=scripts/packages.sh
. "$root/scripts/packages.sh"
install_packages "${VESSORA_PACKAGES[@]}" "${VESSORA_TEST_PACKAGES[@]}"

# A part that fails does not keep the others from running; the end says how each ended.
own_summary=0
[ -n "${VESSORA_TEST_SUMMARY:-}" ] || own_summary=1
# shellcheck source=scripts/test-parts.sh
. "$root/scripts/test-parts.sh"

sanitized_build() {
    (cd "$root" && cmake --preset sanitized -B "$build") &&
        cmake --build "$build" -j "$jobs"
}

# intercept_tls_get_addr=0: clang 14's runtime takes a dynamic TLS block whose address ends in
# 0x010 within its page for one with the header of glibc before 2.25, reads the two words before
# it as that block's bounds and crashes the leak check's tracer at exit ("Tracer caught signal
# 11", no leak reported). The client library is loaded with dlopen and keeps its per-thread data
# in dynamic TLS, so whether a run meets such a block depends on where malloc happens to put it:
# the same binary passed on one machine and crashed in most copy tests on another. Without the
# interceptor the leak check still reports the program's own leaks, and the suite stays free of
# reports about what the client library holds per thread.
tls=intercept_tls_get_addr=0
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:$tls
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer.supp:print_suppressions=0:$tls

# The demo and the package test the installed product of the main build, not this one. The
# migrations killed and interrupted twenty times over (the main build runs them) test how the
# program survives a stop, not its memory, and would take most of the time allowed here. The
# tests against the Firebird 4 server (their names hold Firebird4, or begin firebird4.) run the
# code that those against the Firebird 3 one run here, but for the server's answers: the main
# build runs them.
# Where the only server is Firebird 4 (Debian 13), every test is against it, and all run here.
sanitized_tests() {
    local left_out='^(demo|package)\.|^Migrate(Killed|Interrupted)\.'
    if ! grep -qx 'VESSORA_TEST_MAIN_SERVER:[A-Z]*=Firebird4' "$build/CMakeCache.txt"; then
        left_out+='|^firebird4_server_|^firebird4\.|Firebird4'
    fi
    ctest_every_test_ran "$build" --output-on-failure -j "$jobs" -E "$left_out"
}

# fuzz NAME CORPUS RUNS SECONDS: runs tests/fuzz/NAME over a copy of the seed corpus.
fuzz() {
    local name=$1 corpus=$2 runs=$3 seconds=$4 work log
    work=$(mktemp -d)
    cp "$root/tests/fuzz/$corpus"/* "$work/"
    log=$build/$name.log
    echo "$name: $runs inputs from seed $fuzz_seed (corpus tests/fuzz/$corpus)"
    # Any crash, leak, sanitizer report or broken promise ends the fuzzer with a failure.
    if ! "$build/tests/fuzz/$name" -runs="$runs" -seed="$fuzz_seed" \
        -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/$name-" \
        "$work" > "$log" 2>&1; then
        rm -rf "$work"
        tail -n 60 "$log"
        echo "$name FAILED (the input is in $build/$name-*)" >&2
        return 1
    fi
    rm -rf "$work"
    echo "$name: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions," \
        "$(grep -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}') per second, no failure"
}

# fuzz_part TITLE NAME CORPUS RUNS SECONDS VARIABLE: the fuzzer as a part of the summary.
fuzz_part() {
    if [ "$4" -gt 0 ]; then
        run_part "$1" fuzz "$2" "$3" "$4" "$5" || true
    else
        echo "$1: not run ($6=0)" >> "$VESSORA_TEST_SUMMARY"
    fi
}

if run_part "sanitized build (clang, address+undefined) in $build" sanitized_build; then
    run_part "sanitized build: every non-window test" sanitized_tests || true
    fuzz_part "configuration fuzzer" config_fuzzer corpus "$fuzz_runs" "$fuzz_seconds" \
        VESSORA_FUZZ_RUNS
    fuzz_part "state file fuzzer" state_file_fuzzer state-corpus "$file_fuzz_runs" \
        "$file_fuzz_seconds" "$file_fuzz_switch"
else
    skip_part "sanitized build: every non-window test"
    skip_part "configuration fuzzer"
    skip_part "state file fuzzer"
fi

if [ "$own_summary" = 1 ]; then
    finish_parts
elif some_part_failed; then
    exit 1
fi
