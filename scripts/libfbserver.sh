# shellcheck shell=bash
# The commands of a private Firebird server for tests and benchmarks, on 127.0.0.1 only, whatever
# its version: sourced by scripts/fbserver.sh (Firebird 3) and scripts/fb4server.sh
# (Firebird 4), each of which says where its server's files are and then calls server_main.
# The sourcing script defines:
#   SECURITY_FILE     the security database's name in the root (security3.fdb)
#   ISQL_COMMAND      an array: the isql program that runs the version's embedded engine
#   SERVER_COMMAND    an array: the server program, with what runs it (set by installed, too)
#   installed         fails saying what to install when the server cannot be run
#   engine_files DIR  lays the engine's plugins, character sets and messages into the root
#   security_database DIR   puts the server's own security database at DIR/$SECURITY_FILE
# DIR/server.env holds FB_TEST_PORT, FB_TEST_PASSWORD, FB_TEST_PID and FB_TEST_ROOT.

die() { echo "fbserver: $*" >&2; exit 1; }

# inside_root ROOT PATH: PATH, a file of the system installed at ROOT ("" for this machine's),
# with its links followed inside that system (packages link their configuration from /etc and
# their databases from /var/lib).
inside_root() {
    local root=$1 path=$2 target
    while [ -L "$path" ]; do
        target=$(readlink "$path")
        case $target in
            /*) path=$root$target ;;
            *) path=$(dirname "$path")/$target ;;
        esac
    done
    echo "$path"
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# port_taken PORT: some socket of this machine, IPv4 or IPv6, in any state, has PORT as its
# local port. A bind of 127.0.0.1:PORT that meets such a socket (one on every address among
# them) does not fail the start: the server sleeps 10 s and tries again, silently, so a port
# that merely does not answer a connection is not free.
port_taken() {
    local hex
    hex=$(printf '%04X' "$1")
    awk -v hex="$hex" 'FNR > 1 { split($2, a, ":"); if (a[2] == hex) found = 1 }
        END { exit !found }' /proc/net/tcp /proc/net/tcp6 2> /dev/null
}

# free_port: a port below the system's range of ephemeral ports (the local ports of outgoing
# connections, which a busy test run uses by the thousand) that no socket holds.
free_port() {
    local p low
    low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2> /dev/null || echo 32768)
    [ "$low" -gt 12000 ] || low=61000
    for _ in $(seq 1 200); do
        p=$((10000 + RANDOM % (low - 10000)))
        port_taken "$p" || port_open "$p" || { echo "$p"; return 0; }
    done
    die "no free port found"
}

# write_root DIR PORT: the server's root: its folders, the engine's files and its
# configuration, which binds 127.0.0.1 and PORT only. The port is the configuration's alone:
# given on the server's command line (-p), it makes the server listen on every address,
# whatever RemoteBindAddress says.
write_root() {
    local dir=$1 port=$2
    mkdir -p "$dir/lock" "$dir/db"
    engine_files "$dir"
    : > "$dir/databases.conf"
    cat > "$dir/firebird.conf" <<CONF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = $dir/$SECURITY_FILE
UdfAccess = None
CONF
}

# embedded DIR PROGRAM ARGS...: runs PROGRAM with the root DIR's engine and lock folder.
embedded() {
    local dir=$1
    shift
    FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock" "$@"
}

# set_password DIR PASSWORD: SYSDBA's password in the root's security database, through the
# embedded engine.
set_password() {
    local dir=$1 password=$2
    embedded "$dir" "${ISQL_COMMAND[@]}" -q -user SYSDBA "$dir/$SECURITY_FILE" \
        > "$dir/isql.out" 2>&1 <<SQL || { cat "$dir/isql.out" >&2; die "could not set the SYSDBA password"; }
create or alter user SYSDBA password '$password' using plugin Srp;
commit;
SQL
}

# How long a start waits for the server to answer, in seconds: more than one of the server's
# own 10-second retries of a bind that failed.
START_SECONDS=${FB_TEST_START_SECONDS:-60}

# answers PORT PASSWORD: the server on PORT answers a request of its services manager, that
# is, it listens and its engine and security database serve a login. The password travels in
# the environment, never on a command line.
answers() {
    ISC_USER=SYSDBA ISC_PASSWORD=$2 timeout 10 fbsvcmgr "127.0.0.1/$1:service_mgr" \
        -info_server_version > /dev/null 2>&1
}

# wait_ready DIR PORT PID PASSWORD: returns once the server answers; fails, after the server's
# own output and log, when it ended or did not answer within START_SECONDS.
wait_ready() {
    local dir=$1 port=$2 pid=$3 password=$4 end=$((SECONDS + START_SECONDS)) why
    while :; do
        if ! kill -0 "$pid" 2> /dev/null; then
            why="the server ended before it answered on 127.0.0.1:$port"
            break
        fi
        port_open "$port" && answers "$port" "$password" && return 0
        if [ "$SECONDS" -ge "$end" ]; then
            why="server did not answer on 127.0.0.1:$port within $START_SECONDS s"
            kill -KILL "$pid" 2> /dev/null || true
            break
        fi
        sleep 0.2
    done
    {
        echo "fbserver: the server's output ($dir/server.out):"
        cat "$dir/server.out" 2> /dev/null || true
        if [ -s "$dir/firebird.log" ]; then
            echo "fbserver: the server's log ($dir/firebird.log):"
            tail -n 40 "$dir/firebird.log"
        fi
        port_taken "$port" && echo "fbserver: another socket holds port $port:" &&
            (ss -tanp 2> /dev/null | grep -E "[:.]$port\b" || true)
    } >&2
    die "$why"
}

# configured_port DIR: the port of the root's firebird.conf, the one its server listens on.
configured_port() {
    local port
    port=$(sed -n 's/^[[:space:]]*RemoteServicePort[[:space:]]*=[[:space:]]*\([0-9]\{1,5\}\)[[:space:]]*$/\1/p' \
        "$1/firebird.conf" 2> /dev/null | tail -n 1)
    [ -n "$port" ] || die "$1/firebird.conf names no RemoteServicePort"
    echo "$port"
}

# launch DIR PASSWORD: starts the server of the root DIR, on the port and address of its
# configuration; prints its process id once it answers.
launch() {
    local dir=$1 password=$2 port
    port=$(configured_port "$dir")
    # A locale of UTF-8 whatever the caller's: the server converts database paths with it.
    FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock" LC_ALL=C.UTF-8 setsid "${SERVER_COMMAND[@]}" \
        > "$dir/server.out" 2>&1 < /dev/null &
    local pid=$!
    wait_ready "$dir" "$port" "$pid" "$password"
    echo "$pid"
}

start() {
    local dir=$1
    installed
    # A root left by an earlier start, one that failed included (it holds the mark), is stopped
    # and laid anew; any other folder is refused.
    if [ -f "$dir/server.env" ] || [ -f "$dir/.fbserver-root" ]; then
        stop "$dir"
        rm -rf "$dir"
    elif [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
        die "$dir is not empty and holds no server of ours"
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    : > "$dir/.fbserver-root"
    local port password
    port=$(free_port)
    password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
    write_root "$dir" "$port"
    security_database "$dir"
    set_password "$dir" "$password"
    local pid
    pid=$(launch "$dir" "$password")
    umask 077
    cat > "$dir/server.env" <<ENV
FB_TEST_ROOT=$dir
FB_TEST_PORT=$port
FB_TEST_PASSWORD=$password
FB_TEST_PID=$pid
ENV
    echo "fbserver: listening on 127.0.0.1:$port (pid $pid, root $dir)"
}

stop_pid() {
    local pid=$1
    kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 10); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
}

stop() {
    local dir=$1
    [ -f "$dir/server.env" ] || return 0
    # shellcheck disable=SC1091
    . "$dir/server.env"
    stop_pid "$FB_TEST_PID"
}

restart() {
    local dir=$1
    [ -f "$dir/server.env" ] || die "no server.env in $dir"
    # shellcheck disable=SC1091
    . "$dir/server.env"
    stop_pid "$FB_TEST_PID"
    local pid
    pid=$(launch "$FB_TEST_ROOT" "$FB_TEST_PASSWORD")
    sed -i "s/^FB_TEST_PID=.*/FB_TEST_PID=$pid/" "$dir/server.env"
    echo "fbserver: restarted on 127.0.0.1:$FB_TEST_PORT (pid $pid)"
}

# server_main SCRIPT start|stop|restart DIR: the command line of the server's script.
server_main() {
    local script=$1
    shift
    case "${1:-}" in
        start) start "${2:?directory}" ;;
        stop) stop "${2:?directory}" ;;
        restart)
            # The server's command is known once its files are found.
            installed
            restart "${2:?directory}"
            ;;
        *) echo "usage: $script start|stop|restart DIR" >&2; exit 2 ;;
    esac
}
