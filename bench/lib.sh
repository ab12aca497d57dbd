# Shared by bench/migrate and bench/restore (sourced, not run): the Release build, the private
# server, timing, statistics and the results file. The caller sets `root` (the clone) first.
# shellcheck shell=bash

build=${VESSORA_BENCH_BUILD_DIR:-$root/build-bench}
results=${VESSORA_BENCH_RESULTS:-$root/bench/results.md}
forced_writes=${VESSORA_BENCH_FORCED_WRITES:-off}
case "$forced_writes" in
on) write_mode=sync ;;
off) write_mode=async ;;
*) echo "bench: VESSORA_BENCH_FORCED_WRITES must be on or off" >&2; exit 2 ;;
esac

die() { echo "bench: $*" >&2; exit 1; }
say() { echo "bench: $*" >&2; }
now_ns() { date +%s%N; }

# shellcheck source=bench/build.sh
. "$root/bench/build.sh"

# release_build TARGET...: a Release build of the targets in $build.
release_build() {
    # shellcheck source=scripts/packages.sh
    . "$root/scripts/packages.sh"
    install_packages "${VESSORA_PACKAGES[@]}" time
    bench_build "$@"
}

# built NAME: the path of the program NAME in $build.
built() {
    local bin
    bin=$(find "$build" -name "$1" -type f -perm -u+x | head -1)
    [ -n "$bin" ] || die "$1 is missing from $build"
    echo "$bin"
}

# on_exit COMMAND: COMMAND (evaluated) run when the script ends, before the ones given earlier.
exit_commands=()
on_exit() {
    exit_commands=("$1" "${exit_commands[@]}")
    trap run_exit_commands EXIT
}
run_exit_commands() {
    local c
    for c in "${exit_commands[@]}"; do eval "$c" || true; done
}

# start_server DIR: a private server rooted in DIR, stopped when the script ends. Sets host
# (the server's address for database strings), dbdir (a folder it may write) and the login
# for isql-fb, gbak and gfix; server_pids lists the servers whose CPU a run is charged with.
start_server() {
    server=$1
    "$root/scripts/fbserver.sh" start "$server" >&2
    # shellcheck disable=SC2016 # expanded when the script ends
    on_exit '"$root/scripts/fbserver.sh" stop "$server" >&2'
    # shellcheck disable=SC1091
    . "$server/server.env"
    server_pids=("$FB_TEST_PID")
    dbdir="$server/db"
    mkdir -p "$dbdir"
    host="127.0.0.1/$FB_TEST_PORT"
    export ISC_USER=SYSDBA ISC_PASSWORD=$FB_TEST_PASSWORD
}

isql() { isql-fb -q -ch UTF8 "$@"; }

# set_write_mode DB: forced writes as VESSORA_BENCH_FORCED_WRITES says, kept in the file's
# header, so every copy of it has them.
set_write_mode() {
    gfix -write "$write_mode" "$host:$1" || die "gfix -write $write_mode failed on $1"
}

# fresh_copy PRISTINE COPY: COPY made anew from PRISTINE and written out before the clock
# starts; otherwise the server's first writes wait for the copy's own dirty pages, and the run
# pays for the copy.
fresh_copy() {
    rm -f "$2"
    cp "$1" "$2"
    sync
}

# profile DIR ORIGIN DESTINATION: both connection files of a working folder, over TCP.
profile() {
    local dir=$1 side db
    for side in Origem Destino; do
        if [ "$side" = Origem ]; then db=$2; else db=$3; fi
        cat > "$dir/Connection_$side.conf" <<CONF
DriverID=FB
Server=127.0.0.1
Port=$FB_TEST_PORT
Protocol=TCPIP
Database=$db
User_Name=SYSDBA
Password=$FB_TEST_PASSWORD
CharacterSet=UTF8
CONF
    done
}

ticks=$(getconf CLK_TCK)
# cpu_ticks PID FIELD: the process's CPU time in clock ticks, user and system, from FIELD of its
# /proc stat (14 for its own threads, 16 for the children it has waited for)
cpu_ticks() { awk -v f="$2" '{ print $f + $(f + 1) }' "/proc/$1/stat"; }

# server_ticks: the CPU clock ticks of every private server (server_pids) together
server_ticks() {
    local pid sum=0
    for pid in "${server_pids[@]}"; do sum=$((sum + $(cpu_ticks "$pid" 14))); done
    echo "$sum"
}

# busy_ticks: the clock ticks every processor of the machine has spent on any process
busy_ticks() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9 }' /proc/stat; }

# clocked PREFIX CMD...: runs CMD in this shell; appends to PREFIX.t its wall seconds, to
# PREFIX.scpu the servers' CPU seconds meanwhile, to PREFIX.ccpu those of the client processes
# and to PREFIX.ocpu those of every other process of the machine (the other users of a shared
# machine). CMD's standard error goes to PREFIX.err, shown when it fails.
clocked() {
    local prefix=$1
    shift
    local t0 t1 c0 c1 s0 s1 b0 b1
    c0=$(cpu_ticks $$ 16)
    s0=$(server_ticks)
    b0=$(busy_ticks)
    t0=$(now_ns)
    "$@" 2> "$prefix.err" || { cat "$prefix.err" >&2; die "failed: $*"; }
    t1=$(now_ns)
    c1=$(cpu_ticks $$ 16)
    s1=$(server_ticks)
    b1=$(busy_ticks)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }' >> "$prefix.t"
    awk -v a="$s0" -v b="$s1" -v k="$ticks" 'BEGIN { printf "%.2f\n", (b - a) / k }' >> "$prefix.scpu"
    awk -v a="$c0" -v b="$c1" -v k="$ticks" 'BEGIN { printf "%.2f\n", (b - a) / k }' >> "$prefix.ccpu"
    awk -v a="$b0" -v b="$b1" -v s="$((s1 - s0))" -v c="$((c1 - c0))" -v k="$ticks" \
        'BEGIN { o = (b - a - s - c) / k; printf "%.2f\n", (o < 0 ? 0 : o) }' >> "$prefix.ocpu"
}

# timed PREFIX CMD...: clocked, and the peak resident set of CMD in KiB appended to PREFIX.m.
# Standard output goes where the caller sends it.
timed() {
    local prefix=$1
    shift
    clocked "$prefix" /usr/bin/time -f %M -o "$prefix.rss" "$@"
    tail -1 "$prefix.rss" >> "$prefix.m"
}

# wall PREFIX CMD...: clocked, for a pipeline or a function.
wall() { clocked "$@"; }

stats() { # stats FILE: "median min max" of the numbers of FILE
    sort -g "$1" | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%g %g %g\n", m, v[1], v[NR] }'
}
ratios() { # ratios A B OUT: per-round A/B into OUT; no OUT when A or B was not measured
    if [ -s "$1" ] && [ -s "$2" ]; then
        paste "$1" "$2" | awk '{ printf "%.4f\n", $1 / $2 }' > "$3"
    else
        rm -f "$3"
    fi
}
fmt() { # fmt "median min max" DIGITS
    awk -v s="$1" -v d="$2" 'BEGIN { split(s, v, " "); printf "%.*f (%.*f–%.*f)", d, v[1], d, v[2], d, v[3] }'
}
# busy PREFIX: per run, the cores the server and the clients kept busy, into PREFIX.busy, and
# those the rest of the machine took, into PREFIX.others
busy() {
    paste "$1.t" "$1.scpu" "$1.ccpu" "$1.ocpu" |
        awk -v b="$1.busy" -v o="$1.others" '{ printf "%.3f\n", ($2 + $3) / $1 > b; printf "%.3f\n", $4 / $1 > o }'
}
median() { stats "$1" | awk '{ print $1 }'; }
# verdict VALUE LIMIT: "met" when VALUE <= LIMIT, else "not met"
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "met" : "**not met**") }'; }

# setup_lines: the bullets that say where and how a section's figures were made.
setup_lines() {
    local cpu mem commit
    cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
    mem=$(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
    commit=$(build_commit)
    echo "- Machine: $(nproc) cores, $cpu, $mem memory, $(uname -sr)"
    echo "- Server: $(dpkg-query -W -f='${Package} ${Version}' firebird3.0-server), private instance on 127.0.0.1 (scripts/fbserver.sh), TCP/IP"
    echo "- Build: Release (\`cmake -DCMAKE_BUILD_TYPE=Release\`) of $commit, $(g++ --version | head -1)"
    echo "- Forced writes: $forced_writes (\`gfix -write $write_mode\` on every database)"
}

# shellcheck source=bench/sections.sh
. "$root/bench/sections.sh"
