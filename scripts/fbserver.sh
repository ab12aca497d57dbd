#!/usr/bin/env bash
# Private Firebird 3 server for tests and benchmarks, on 127.0.0.1 only.
#   fbserver.sh start DIR   create DIR as the server's root, start it, write DIR/server.env
#   fbserver.sh stop DIR    stop the server started in DIR (SIGTERM, then SIGKILL)
#   fbserver.sh restart DIR start again with the same port and password
# DIR/server.env holds FB_TEST_PORT, FB_TEST_PASSWORD, FB_TEST_PID and FB_TEST_ROOT.
set -euo pipefail

FB_BIN=/usr/sbin/firebird
SEC_DB=/var/lib/firebird/3.0/system/security3.fdb

die() { echo "fbserver: $*" >&2; exit 1; }

# The server's library folder, /usr/lib/MULTIARCH/firebird/3.0 on any Debian architecture: the
# folder above the plugins folder that holds the engine, as its package installed it.
engine=$(dpkg-query -L "firebird3.0-server-core:$(dpkg --print-architecture)" 2> /dev/null |
    grep -m1 '/firebird/3\.0/plugins/libEngine12\.so$' || true)
FB_LIB=${engine%/plugins/libEngine12.so}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# port_taken PORT: some socket of this machine, IPv4 or IPv6, in any state, has PORT as its
# local port. The server binds every address, and a bind that meets such a socket does not
# fail: the server sleeps 10 s and tries again, silently, so a port that merely does not
# answer a connection is not free.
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

write_root() {
    local dir=$1 port=$2
    mkdir -p "$dir/lock" "$dir/db"
    ln -sfn "$FB_LIB/plugins" "$dir/plugins"
    # The character-set module and its configuration are copied, not linked: the server looks a
    # loaded module up by the path it was configured with, and a link resolves to another path,
    # so every character set but the built-in ones would read as undefined.
    mkdir -p "$dir/intl"
    cp -L "$FB_LIB/intl/fbintl.conf" "$FB_LIB/intl/libfbintl.so" "$dir/intl/"
    ln -sfn "$FB_LIB/UDF" "$dir/UDF"
    ln -sfn "$FB_LIB/firebird.msg" "$dir/firebird.msg"
    ln -sfn "$FB_LIB/plugins.conf" "$dir/plugins.conf"
    : > "$dir/databases.conf"
    cat > "$dir/firebird.conf" <<CONF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = $dir/security3.fdb
UdfAccess = None
CONF
}

# security_database DIR: the server's own security database, DIR/security3.fdb: a copy of the
# system's, or, when that is not readable (a user who is not root: the package keeps it to the
# firebird user), a new empty database, in which the Srp plugin makes its table at the first
# user it is given.
security_database() {
    local dir=$1
    if [ -r "$SEC_DB" ]; then
        cp "$SEC_DB" "$dir/security3.fdb"
    else
        FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock" isql-fb -q > "$dir/isql.out" 2>&1 <<SQL ||
create database '${dir//\'/\'\'}/security3.fdb';
commit;
SQL
            { cat "$dir/isql.out" >&2; die "$SEC_DB is not readable, and no security database could be made in $dir"; }
    fi
    chmod 600 "$dir/security3.fdb"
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

# The server program, with what runs it.
SERVER_COMMAND=("$FB_BIN")

launch() {
    local dir=$1 port=$2 password=$3
    # A locale of UTF-8 whatever the caller's: the server converts database paths with it.
    FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock" LC_ALL=C.UTF-8 setsid "${SERVER_COMMAND[@]}" -p "$port" \
        > "$dir/server.out" 2>&1 < /dev/null &
    local pid=$!
    wait_ready "$dir" "$port" "$pid" "$password"
    echo "$pid"
}

# installed: fails saying what to install when the server cannot be run.
installed() {
    [ -x "$FB_BIN" ] || die "$FB_BIN not found (install firebird3.0-server)"
    [ -n "$engine" ] && [ -e "$engine" ] || die "the Firebird engine is missing (install firebird3.0-server-core)"
}

# set_password DIR PASSWORD: SYSDBA's password in the root's security database, through the
# embedded engine.
set_password() {
    local dir=$1 password=$2
    FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock" isql-fb -q -user SYSDBA "$dir/security3.fdb" \
        > "$dir/isql.out" 2>&1 <<SQL || { cat "$dir/isql.out" >&2; die "could not set the SYSDBA password"; }
create or alter user SYSDBA password '$password' using plugin Srp;
commit;
SQL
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
    pid=$(launch "$dir" "$port" "$password")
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
    . "$dir/server.env"
    stop_pid "$FB_TEST_PID"
    local pid
    pid=$(launch "$FB_TEST_ROOT" "$FB_TEST_PORT" "$FB_TEST_PASSWORD")
    sed -i "s/^FB_TEST_PID=.*/FB_TEST_PID=$pid/" "$dir/server.env"
    echo "fbserver: restarted on 127.0.0.1:$FB_TEST_PORT (pid $pid)"
}

# Sourced by a sibling script for another server version, which replaces the functions above
# that differ and runs the commands itself.
[ -z "${FBSERVER_AS_LIBRARY:-}" ] || return 0

case "${1:-}" in
    start) start "${2:?directory}" ;;
    stop) stop "${2:?directory}" ;;
    restart) restart "${2:?directory}" ;;
    *) echo "usage: fbserver.sh start|stop|restart DIR" >&2; exit 2 ;;
esac
