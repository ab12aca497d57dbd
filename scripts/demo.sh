#!/usr/bin/env bash
# Makes the demo working folder DIR: two databases on Firebird's embedded
# engine and the two configuration files that point at them.
#   demo.sh [--migrate] DIR
# DIR/origem.fdb    origin: a few tables of data; with --migrate, the destination's own
#                   tables holding some 400,000 rows (scripts/demo/dados.sql), for vessora
#                   migrate
# DIR/destino.fdb   destination: the catalogue of a real application
# DIR/lock          the embedded engine's lock folder (export FIREBIRD_LOCK=DIR/lock)
# DIR/Connection_Origem.conf, DIR/Connection_Destino.conf
# Both databases are made anew on every call, so the destination is back in
# its starting state (indexes and triggers active) each time.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
die() { echo "demo: $*" >&2; exit 1; }

migrate=0
if [ "${1:-}" = --migrate ]; then migrate=1; shift; fi
[ $# -eq 1 ] || { echo "usage: demo.sh [--migrate] DIR" >&2; exit 2; }
# The release's Firebird: 3.0 on Debian 12 (its engine libEngine12.so), 4.0 on Debian 13
# (libEngine13.so); the client library of the same release loads it.
case "$(. /etc/os-release 2> /dev/null && echo "${VERSION_CODENAME:-}")" in
    trixie) firebird=4.0 engine_file=libEngine13.so ;;
    *) firebird=3.0 engine_file=libEngine12.so ;;
esac
command -v isql-fb >/dev/null || die "isql-fb not found (install firebird$firebird-utils)"
# The embedded engine, wherever its package put it on this architecture.
engine=$(dpkg-query -L "firebird$firebird-server-core:$(dpkg --print-architecture)" 2> /dev/null |
    grep -m1 "/firebird/${firebird//./\\.}/plugins/${engine_file//./\\.}\$" || true)
[ -n "$engine" ] && [ -e "$engine" ] || die "the embedded engine is missing (install firebird$firebird-server-core)"

mkdir -p "$1/lock"
dir=$(cd "$1" && pwd)
# The embedded engine keeps its lock files here instead of /tmp/firebird,
# which only root and the firebird group may write.
export FIREBIRD_LOCK="$dir/lock"

sql_string() { printf "'%s'" "${1//\'/\'\'}"; }

# make_db NAME SQLFILE...: builds NAME.fdb aside from the scripts, in order, and moves it
# into place
make_db() {
    local name=$1 tmp="$dir/.$1.new.fdb" log="$dir/.$1.log"
    shift
    rm -f "$tmp"
    if ! { echo "create database $(sql_string "$tmp") page_size 8192 default character set UTF8;"
           cat "$@"; } | isql-fb -q -b -user SYSDBA > "$log" 2>&1; then
        cat "$log" >&2
        rm -f "$tmp"
        die "could not create $name.fdb"
    fi
    mv -f "$tmp" "$dir/$name.fdb"
    rm -f "$log"
}

write_conf() {
    local file=$1 db=$2
    cat > "$dir/$file" <<CONF
DriverID=FB
Server=
Protocol=Local
Database=$db
User_Name=SYSDBA
CharacterSet=UTF8
RoleName=RDB\$ADMIN
OSAuthent=No
CONF
}

if [ "$migrate" = 1 ]; then
    # The database trigger LOG_CONEXAO writes a row at every attach that fires it (vessora's
    # do not; isql's, which make the databases here, do), so that the destination's table
    # would hold rows before the copy: it is set inactive on both.
    # Both sides get the destination's metadata without its few rows: the origin then its
    # data, the destination nothing, as a new database made from an application's script.
    quiet=$(mktemp)
    schema=$(mktemp)
    printf 'alter trigger LOG_CONEXAO inactive;\ncommit;\n' > "$quiet"
    sed '/^-- A little data/,$d' "$here/demo/destino.sql" > "$schema"
    echo "demo: filling the origin with some 400,000 rows (half a minute or so)"
    make_db origem "$schema" "$here/demo/dados.sql" "$quiet"
    make_db destino "$schema" "$quiet"
    rm -f "$quiet" "$schema"
else
    make_db origem "$here/demo/origem.sql"
    make_db destino "$here/demo/destino.sql"
fi
write_conf Connection_Origem.conf "$dir/origem.fdb"
write_conf Connection_Destino.conf "$dir/destino.fdb"
echo "demo: databases and configuration files ready in $dir"
