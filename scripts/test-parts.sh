# The parts of the test command and how each ended. Sourced by scripts/test.sh and
# scripts/test-sanitized.sh; both append to the file VESSORA_TEST_SUMMARY names (a file of
# their own when it is not set), and finish_parts prints it and sets the status.

: "${VESSORA_TEST_SUMMARY:=$(mktemp)}"

# run_part NAME COMMAND...: runs the command, records NAME as passed or FAILED with the
# seconds it took, and returns the command's status.
run_part() {
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    if "$@"; then
        echo "$name: passed ($((SECONDS - start)) s)" >> "$VESSORA_TEST_SUMMARY"
    else
        echo "$name: FAILED ($((SECONDS - start)) s)" >> "$VESSORA_TEST_SUMMARY"
        return 1
    fi
}

# some_part_failed: status 0 when a recorded part failed or could not run.
some_part_failed() {
    grep -q -E ': (FAILED \([0-9]+ s\)|not run \(a part it needs failed\))$' "$VESSORA_TEST_SUMMARY"
}

# skip_part NAME: records NAME as not run (a part it needs failed).
skip_part() { echo "$1: not run (a part it needs failed)" >> "$VESSORA_TEST_SUMMARY"; }

# ctest_every_test_ran BUILD ARGS...: runs CTest in BUILD with ARGS, and fails when a test
# failed or when any test did not run, naming each: skipped (by GoogleTest or CTest),
# disabled, or left out for a fixture that failed. CTest's own status counts a skipped test as
# no failure, and a test that did not run has proved nothing; its JUnit results say which ran.
# CTEST_COMMAND (an array, default: ctest) is what runs CTest, such as a command that runs it
# inside another system's root where BUILD has the same path.
ctest_every_test_ran() {
    local build results status=0 missing
    build=$(cd "$1" && pwd)
    shift
    results=$build/ctest-results.xml
    rm -f "$results"
    [ -n "${CTEST_COMMAND[*]:-}" ] || CTEST_COMMAND=(ctest)
    "${CTEST_COMMAND[@]}" --test-dir "$build" --output-junit "$results" "$@" || status=1
    if [ ! -s "$results" ]; then
        echo "CTest wrote no results to $results" >&2
        return 1
    fi
    missing=$(grep -o '<testcase name="[^"]*"[^>]*status="[^"]*"' "$results" |
        grep -v -E 'status="(run|fail)"$' |
        sed -E 's/^<testcase name="([^"]*)".*status="([^"]*)"$/    \1 (\2)/' || true)
    if [ -n "$missing" ]; then
        echo "== tests that did not run, each a failure of the run:" >&2
        echo "$missing" >&2
        return 1
    fi
    return "$status"
}

# finish_parts: prints every recorded part and exits 1 when one failed or could not run.
finish_parts() {
    echo "== parts of the test command"
    cat "$VESSORA_TEST_SUMMARY"
    if some_part_failed; then
        echo "== some parts did not pass" >&2
        exit 1
    fi
    echo "== every part passed"
}
