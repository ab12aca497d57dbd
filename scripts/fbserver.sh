#!/usr/bin/env bash
# Private Firebird 3 server for tests and benchmarks, on 127.0.0.1 only.
#   fbserver.sh start DIR   create DIR as the server's root, start it, write DIR/server.env
#   fbserver.sh stop DIR    stop the server started in DIR (SIGTERM, then SIGKILL)
#   fbserver.sh restart DIR start again with the same port and password
# DIR/server.env holds FB_TEST_PORT, FB_TEST_PASSWORD, FB_TEST_PID and FB_TEST_ROOT.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/libfbserver.sh
. "$here/libfbserver.sh"

FB_BIN=/usr/sbin/firebird
SEC_DB=/var/lib/firebird/3.0/system/security3.fdb
SECURITY_FILE=security3.fdb
ISQL_COMMAND=(isql-fb)
SERVER_COMMAND=("$FB_BIN")

# The server's library folder, /usr/lib/MULTIARCH/firebird/3.0 on any Debian architecture: the
# folder above the plugins folder that holds the engine, as its package installed it.
engine=$(dpkg-query -L "firebird3.0-server-core:$(dpkg --print-architecture)" 2> /dev/null |
    grep -m1 '/firebird/3\.0/plugins/libEngine12\.so$' || true)
FB_LIB=${engine%/plugins/libEngine12.so}

engine_files() {
    local dir=$1
    ln -sfn "$FB_LIB/plugins" "$dir/plugins"
    # The character-set module and its configuration are copied, not linked: the server looks a
    # loaded module up by the path it was configured with, and a link resolves to another path,
    # so every character set but the built-in ones would read as undefined.
    mkdir -p "$dir/intl"
    cp -L "$FB_LIB/intl/fbintl.conf" "$FB_LIB/intl/libfbintl.so" "$dir/intl/"
    ln -sfn "$FB_LIB/UDF" "$dir/UDF"
    ln -sfn "$FB_LIB/firebird.msg" "$dir/firebird.msg"
    ln -sfn "$FB_LIB/plugins.conf" "$dir/plugins.conf"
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
