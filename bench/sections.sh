# The results file is shared by the benchmark scripts: each of bench/migrate and bench/restore
# owns a section of it, which the others leave as it is. Sourced; the caller sets `results`
# and `say`.
# shellcheck shell=bash

# write_section NAME FILE: FILE becomes the section NAME of the results file, between
# "<!-- NAME -->" and "<!-- /NAME -->"; the rest of the file is left as it is. A results file
# that does not exist yet gets the heading bench/run gives it.
write_section() {
    local name=$1 body=$2 begin="<!-- $1 -->" end="<!-- /$1 -->" tmp="$results.tmp"
    [ -f "$results" ] || printf '# Benchmark results\n' > "$results"
    awk -v b="$begin" -v e="$end" -v body="$body" '
        function emit(   line) { print b; while ((getline line < body) > 0) print line; print e; done = 1 }
        $0 == b { skip = 1; emit(); next }
        $0 == e { skip = 0; next }
        !skip { print }
        END { if (!done) { print ""; emit() } }' "$results" > "$tmp"
    mv "$tmp" "$results"
    say "wrote the section $name of $results"
}

# kept_sections FILE: the sections of FILE that write_section put there, as they are, for a
# script that writes the rest of the file anew.
kept_sections() {
    [ -f "$1" ] || return 0
    awk '/^<!-- [^\/].* -->$/ { keep = 1; print ""; }
         keep { print }
         /^<!-- \/.* -->$/ { keep = 0 }' "$1"
}
