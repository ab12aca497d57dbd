#!/usr/bin/env bash
# Private Firebird 3 server for tests and benchmarks, on 127.0.0.1 only.
#   fbserver.sh start DIR   create DIR as the server's root, start it, write DIR/server.env
#   fbserver.sh stop DIR    stop the server started in DIR (SIGTERM, then SIGKILL)
#   fbserver.sh restart DIR start again with the same port and password
# DIR/server.env holds FB_TEST_PORT, FB_TEST_PASSWORD, FB_TEST_PID and FB_TEST_ROOT.
# Environment: VESSORA_FB3_SYSTEM, the root of the Debian 12 system whose server runs (default
# /, this one): inside the Debian 13 root of scripts/trixie.sh, which has no Firebird 3, the
# machine's own system mounted there; its programs then run with that system's C library.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/libfbserver.sh
. "$here/libfbserver.sh"

SYSTEM=${VESSORA_FB3_SYSTEM:-/}
SYSTEM=${SYSTEM%/}
FB_BIN=$SYSTEM/usr/sbin/firebird
SEC_DB=$SYSTEM/var/lib/firebird/3.0/system/security3.fdb
SECURITY_FILE=security3.fdb

# in_system PROGRAM...: PROGRAM, a program of the system, as a command: itself on this system,
# run by the system's dynamic loader with the system's libraries only when it is another's.
in_system() {
    if [ -z "$SYSTEM" ]; then
        echo "$@"
        return 0
    fi
    local libc libdir loader
    libc=$(find "$SYSTEM/usr/lib" "$SYSTEM/lib" -maxdepth 2 -name libc.so.6 -print -quit 2> /dev/null)
    libdir=$(dirname "$libc")
    loader=$(find "$libdir" "$SYSTEM/usr/lib64" "$SYSTEM/lib64" -maxdepth 1 -name 'ld-linux*.so.*' \
        -print -quit 2> /dev/null)
    echo "$loader" --inhibit-cache --library-path "$libdir" "$@"
}
# shellcheck disable=SC2207 # the words of a command whose paths hold no blanks
ISQL_COMMAND=($(in_system "$SYSTEM/usr/bin/isql-fb"))
# shellcheck disable=SC2207
SERVER_COMMAND=($(in_system "$FB_BIN"))

# The server's library folder, /usr/lib/MULTIARCH/firebird/3.0 on any Debian architecture: the
# folder above the plugins folder that holds the engine, as its package installed it.
# Another system's package database is not this one's: there the engine is looked for.
if [ -z "$SYSTEM" ]; then
    engine=$(dpkg-query -L "firebird3.0-server-core:$(dpkg --print-architecture)" 2> /dev/null |
        grep -m1 '/firebird/3\.0/plugins/libEngine12\.so$' || true)
else
    engine=$(find "$SYSTEM/usr/lib" -maxdepth 5 -path '*/firebird/3.0/plugins/libEngine12.so' \
        -print -quit 2> /dev/null || true)
fi
FB_LIB=${engine%/plugins/libEngine12.so}

# system_file PATH: PATH, a file of the system, with its links followed inside the system.
system_file() { inside_root "$SYSTEM" "$1"; }

engine_files() {
    local dir=$1
    ln -sfn "$FB_LIB/plugins" "$dir/plugins"
    # The character-set module and its configuration are copied, not linked: the server looks a
    # loaded module up by the path it was configured with, and a link resolves to another path,
    # so every character set but the built-in ones would read as undefined.
    mkdir -p "$dir/intl"
    cp -L "$(system_file "$FB_LIB/intl/fbintl.conf")" "$FB_LIB/intl/libfbintl.so" "$dir/intl/"
    ln -sfn "$(system_file "$FB_LIB/UDF")" "$dir/UDF"
    ln -sfn "$(system_file "$FB_LIB/firebird.msg")" "$dir/firebird.msg"
    ln -sfn "$(system_file "$FB_LIB/plugins.conf")" "$dir/plugins.conf"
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
        embedded "$dir" "${ISQL_COMMAND[@]}" -q > "$dir/isql.out" 2>&1 <<SQL ||
create database '${dir//\'/\'\'}/security3.fdb';
commit;
SQL
            { cat "$dir/isql.out" >&2; die "$SEC_DB is not readable, and no security database could be made in $dir"; }
    fi
    chmod 600 "$dir/security3.fdb"
}

installed() {
    [ -x "$FB_BIN" ] || die "$FB_BIN not found (install firebird3.0-server)"
    [ -n "$engine" ] && [ -e "$engine" ] || die "the Firebird engine is missing (install firebird3.0-server-core)"
}

server_main fbserver.sh "$@"
