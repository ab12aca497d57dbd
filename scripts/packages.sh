# The Debian packages the project needs on this machine's release, and a function that installs
# the missing ones. Sourced by scripts/test.sh, scripts/test-sanitized.sh, scripts/demo-build.sh
# (run.sh, screenshot.sh) and bench/run.
#
# The lists follow the release named by /etc/os-release (VERSION_CODENAME): Debian 12
# (bookworm), whose Firebird is 3.0, and Debian 13 (trixie), whose Firebird is 4.0 and which
# has no Firebird 3. Any other release is refused, naming the two: package names differ from
# one release to the next, and a list made for another one would install the wrong things or
# stop half way.
#
# VESSORA_PACKAGES: the build and the demo of the run command: compiler and CMake, Qt's widgets
# and its SVG plugins (the window's icon), the Firebird headers and client library, the
# embedded engine (the release's firebirdX.Y-server-core, which holds libEngine12.so or
# libEngine13.so) and isql-fb (firebirdX.Y-utils), which makes the demo databases, and xxHash
# (vessora verify's row digests, linked statically). No database server and no system service.
# VESSORA_TEST_PACKAGES: the tests on top of that: the Firebird server program for the private
# server that the tests start on 127.0.0.1 (its system service is neither started nor enabled,
# see below), GoogleTest, a virtual display and the X tools that look at the window on it, the
# package tools (dpkg-shlibdeps, lintian, desktop-file-validate), valgrind, and clang with its
# sanitizer runtimes; on Debian 12 debootstrap as well, which builds the Debian 13 root of the
# private Firebird 4 server (scripts/fb4root.sh; Debian 12 has no Firebird 4). On Debian 13 the
# system's own Firebird 4 server is the tests' server, and no such root is made.
# VESSORA_SERVICE_PACKAGES: PACKAGE:SERVICE for each package whose installation would start and
# enable a system service the project does not use.
# VESSORA_RELEASE: the release's code name, as /etc/os-release gives it (VESSORA_OS_RELEASE
# names another such file, for the tests of these lists).
VESSORA_RELEASE=$(. "${VESSORA_OS_RELEASE:-/etc/os-release}" 2> /dev/null && echo "${VERSION_CODENAME:-}" || true)
case "$VESSORA_RELEASE" in
    bookworm)
        VESSORA_PACKAGES=(cmake g++ make qt6-base-dev libqt6svg6 firebird-dev libfbclient2
                          firebird3.0-server-core firebird3.0-utils libxxhash-dev)
        VESSORA_TEST_PACKAGES=(firebird3.0-server libgtest-dev xvfb xauth x11-utils dpkg-dev file
                               valgrind clang libclang-rt-14-dev lintian desktop-file-utils
                               debootstrap)
        VESSORA_SERVICE_PACKAGES=(firebird3.0-server:firebird3.0)
        ;;
    trixie)
        VESSORA_PACKAGES=(cmake g++ make qt6-base-dev libqt6svg6 firebird-dev libfbclient2
                          firebird4.0-server-core firebird4.0-utils libxxhash-dev)
        VESSORA_TEST_PACKAGES=(firebird4.0-server libgtest-dev xvfb xauth x11-utils dpkg-dev file
                               valgrind clang libclang-rt-dev lintian desktop-file-utils)
        VESSORA_SERVICE_PACKAGES=(firebird4.0-server:firebird4.0)
        ;;
    *)
        echo "packages: Debian ${VESSORA_RELEASE:-release unknown} is not supported: the" \
            "package lists are for Debian 12 (bookworm) and Debian 13 (trixie)" >&2
        # Sourced by a script: its status stops it (they all run with set -e).
        return 1 2> /dev/null || exit 1
        ;;
esac

# The system service that installing PACKAGE starts and enables; nothing for other packages.
service_of() {
    local entry
    for entry in "${VESSORA_SERVICE_PACKAGES[@]}"; do
        if [ "${entry%%:*}" = "$1" ]; then
            echo "${entry#*:}"
            return 0
        fi
    done
    return 0
}

# quiet_service SERVICE: stops SERVICE if it runs and disables it, for systemd and for the
# System V scripts both. Only called for a service this function's caller just installed.
quiet_service() {
    local service=$1
    if [ -d /run/systemd/system ] && command -v systemctl > /dev/null; then
        "${sudo[@]}" systemctl stop "$service.service" 2> /dev/null || true
    elif [ -x "/etc/init.d/$service" ]; then
        "${sudo[@]}" "/etc/init.d/$service" stop > /dev/null 2>&1 || true
    fi
    if command -v deb-systemd-helper > /dev/null; then
        "${sudo[@]}" deb-systemd-helper disable "$service.service" > /dev/null 2>&1 || true
    fi
    if [ -x "/etc/init.d/$service" ]; then
        "${sudo[@]}" update-rc.d "$service" disable > /dev/null 2>&1 || true
    fi
}

# install_packages PACKAGE...: installs those that are missing. A service that one of them
# would start on installation is refused its start by a policy-rc.d (Debian's way to keep
# maintainer scripts from starting services) placed for the duration of the install, unless
# the machine has one already; afterwards it is stopped, if it runs anyway, and disabled, so
# that it neither runs now nor starts at boot. Services of packages that were installed before
# are left as they are.
install_packages() {
    local missing=() services=()
    local p s
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" && continue
        missing+=("$p")
        s=$(service_of "$p")
        [ -z "$s" ] || services+=("$s")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    local policy=/usr/sbin/policy-rc.d placed=0
    local mark="# placed by Vessora Firebird scripts/packages.sh for the length of an install"
    if [ ${#services[@]} -gt 0 ]; then
        if [ -e "$policy" ] && grep -qxF "$mark" "$policy"; then
            placed=1 # left by an install that was cut short: ours to remove
        elif [ ! -e "$policy" ]; then
            # Exit status 101: "action forbidden by policy", for every service and action.
            printf '#!/bin/sh\n%s\nexit 101\n' "$mark" | "${sudo[@]}" tee "$policy" > /dev/null
            "${sudo[@]}" chmod 755 "$policy"
            placed=1
        fi
    fi
    local status=0
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" || status=$?
    if [ "$placed" = 1 ]; then
        "${sudo[@]}" rm -f "$policy"
    fi
    for s in "${services[@]}"; do
        quiet_service "$s"
    done
    return "$status"
}
