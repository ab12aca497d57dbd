# The parts of the test command and how each ended. Sourced by scripts/test.sh and
# scripts/test-sanitized.sh; both append to the file VESSORA_TEST_SUMMARY names (a file of
# their own when it is not set), and finish_parts prints it and sets the status.

: "${VESSORA_TEST_SUMMARY:=$(mktemp)}"

# run_part NAME COMMAND...: runs the command, records NAME as passed or FAILED, and returns
# the command's status.
run_part() {
    local name=$1
    shift
    echo "== $name"
    if "$@"; then
        echo "$name: passed" >> "$VESSORA_TEST_SUMMARY"
    else
        echo "$name: FAILED" >> "$VESSORA_TEST_SUMMARY"
        return 1
    fi
}

# skip_part NAME: records NAME as not run (a part it needs failed).
skip_part() { echo "$1: not run (a part it needs failed)" >> "$VESSORA_TEST_SUMMARY"; }

# finish_parts: prints every recorded part and exits 1 when one failed or could not run.
finish_parts() {
    echo "== parts of the test command"
    cat "$VESSORA_TEST_SUMMARY"
    if grep -q -E ': (FAILED|not run \(a part it needs failed\))$' "$VESSORA_TEST_SUMMARY"; then
        echo "== some parts did not pass" >&2
        exit 1
    fi
    echo "== every part passed"
}
