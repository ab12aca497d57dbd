#include "PrivateServer.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vessora::test {

void PrivateServer::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vessora-private-server-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder for the private server");
    root_ = pattern;
    if (script("start") != 0)
        FAIL() << "the private Firebird server did not start in " << root_;
    // Read by server() at its first use.
    setenv("VESSORA_TEST_SERVER_ENV", (root_ / "server.env").c_str(), 1);
}

void PrivateServer::TearDown() {
    script("stop");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

int PrivateServer::script(const char* action) const {
    const std::string command = std::string(VESSORA_SOURCE_DIR) + "/scripts/fbserver.sh " + action +
                                " '" + root_.string() + "' >/dev/null";
    return std::system(command.c_str());
}

} // namespace vessora::test
