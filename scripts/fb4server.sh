#!/usr/bin/env bash
# Private Firebird 4.0 server for tests and benchmarks, on 127.0.0.1 only: the server of the
# Debian 13 root that scripts/fb4root.sh builds (once; this script builds it when it is
# missing or broken, or waits for a build that runs), run from that root's own C library, so
# that it sees this machine's files as they are: a database path means the same to it as to
# the Firebird 3 server of scripts/fbserver.sh, whose commands (scripts/libfbserver.sh) and
# files these are.
#   fb4server.sh start DIR   create DIR as the server's root, start it, write DIR/server.env
#   fb4server.sh stop DIR    stop the server started in DIR (SIGTERM, then SIGKILL)
#   fb4server.sh restart DIR start again with the same port and password
# DIR/server.env holds FB_TEST_PORT, FB_TEST_PASSWORD, FB_TEST_PID and FB_TEST_ROOT.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/libfbserver.sh
. "$here/libfbserver.sh"

DEBIAN_ROOT=$("$here/fb4root.sh" path)
# The server's library folder in the root, /usr/lib/MULTIARCH/firebird/4.0: its programs,
# plugins, character sets, messages and security database (set once the root is there).
FB_LIB=
# The server's programs (ELF files; the library folder's bin/ holds wrapper scripts for them).
FB_BIN_DIR=$DEBIAN_ROOT/usr/lib/firebird/4.0/bin
SECURITY_FILE=security4.fdb
# The root's programs run with the root's C library.
ISQL_COMMAND=("$here/fb4root.sh" run "$FB_BIN_DIR/isql-fb")
SERVER_COMMAND=()

installed() {
    "$here/fb4root.sh" build > /dev/null
    FB_LIB=$("$here/fb4root.sh" engine)
    [ -f "$FB_BIN_DIR/firebird" ] || die "$FB_BIN_DIR/firebird not found in the Debian 13 root"
    SERVER_COMMAND=("$here/fb4root.sh" run "$FB_BIN_DIR/firebird")
}

# root_file PATH: PATH, a file of the root, with its links followed inside the root.
root_file() { inside_root "$DEBIAN_ROOT" "$1"; }

# copy_from_root SOURCE DEST: a copy of a file or folder of the root, links followed inside it.
copy_from_root() {
    local source=$1 dest=$2 entry
    source=$(root_file "$source")
    if [ -d "$source" ]; then
        mkdir -p "$dest"
        for entry in "$source"/*; do
            [ -e "$entry" ] || [ -L "$entry" ] || continue
            copy_from_root "$entry" "$dest/$(basename "$entry")"
        done
    else
        cp "$source" "$dest"
    fi
}

engine_files() {
    local dir=$1
    # Copies, not links, of the modules and their configuration: the server checks that a
    # module it loads has the path it asked for, and a link resolves to another ("Actual
    # module name does not match requested").
    copy_from_root "$FB_LIB/plugins" "$dir/plugins"
    copy_from_root "$FB_LIB/intl" "$dir/intl"
    copy_from_root "$FB_LIB/firebird.msg" "$dir/firebird.msg"
    copy_from_root "$FB_LIB/plugins.conf" "$dir/plugins.conf"
}

security_database() {
    local dir=$1
    # The package's pristine copy, which no service of the root has ever opened. The package
    # keeps it to the root's firebird user: a user who is not root reads it through sudo.
    local system
    system=$(root_file "$FB_LIB/security4.fdb")
    if [ -r "$system" ]; then
        cp "$system" "$dir/security4.fdb"
    else
        sudo cat "$system" > "$dir/security4.fdb" || die "cannot read $system"
    fi
    chmod 600 "$dir/security4.fdb"
}

server_main fb4server.sh "$@"
