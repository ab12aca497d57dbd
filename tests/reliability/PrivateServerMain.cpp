// Entry point of the tests that kill the server: each process starts a private Firebird
// server of its own (scripts/fbserver.sh) before its tests and stops it after them, so that
// killing it disturbs no other test running at the same time.

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

class PrivateServer : public testing::Environment {
public:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vessora-private-server-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a folder for the private server");
        root_ = pattern;
        if (script("start") != 0)
            FAIL() << "the private Firebird server did not start in " << root_;
        // Read by the test support (test::server()) at its first use.
        setenv("VESSORA_TEST_SERVER_ENV", (root_ / "server.env").c_str(), 1);
    }
    void TearDown() override {
        script("stop");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

private:
    int script(const char* action) const {
        const std::string command = std::string(VESSORA_SOURCE_DIR) + "/scripts/fbserver.sh " +
                                    action + " '" + root_.string() + "' >/dev/null";
        return std::system(command.c_str());
    }
    std::filesystem::path root_;
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new PrivateServer);
    return RUN_ALL_TESTS();
}
