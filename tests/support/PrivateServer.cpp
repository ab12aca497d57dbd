#include "PrivateServer.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace vessora::test {

void PrivateServer::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vessora-private-server-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder for the private server");
    root_ = pattern;
    // Set whatever the start's outcome: with no server, server() then names the missing file
    // in each test's failure instead of asking for CTest.
    setenv("VESSORA_TEST_SERVER_ENV", (root_ / "server.env").c_str(), 1);
    std::string output;
    // Not fatal here: a fatal failure in a global environment makes GoogleTest skip every
    // test, and a skipped test reads as a pass.
    if (script("start", output) != 0)
        ADD_FAILURE() << "the private Firebird server did not start in " << root_.string() << ":\n"
                      << output;
}

void PrivateServer::TearDown() {
    std::string output;
    script("stop", output);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

int PrivateServer::script(const char* action, std::string& output) const {
    const std::filesystem::path log = root_.string() + "." + action + ".log";
    const std::string command = std::string(VESSORA_TEST_SERVER_SCRIPT) + " " + action + " '" +
                                root_.string() + "' >'" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::remove(log, ec);
    return status;
}

} // namespace vessora::test
