# Debian 12 packages the project needs, and a function that installs the missing ones.
# Sourced by scripts/test.sh and scripts/run.sh.

VESSORA_PACKAGES=(cmake g++ make qt6-base-dev firebird-dev libfbclient2 firebird3.0-server
                  firebird3.0-utils)
VESSORA_TEST_PACKAGES=(libgtest-dev xvfb xauth dpkg-dev file valgrind clang libclang-rt-14-dev)

install_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    # The packaged server must not start a system service of its own on installation.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}
