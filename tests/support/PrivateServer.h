#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace vessora::test {

/// A Firebird server of the test process's own, of the main server's version (scripts/fbserver.sh
/// or fb4server.sh), started before its tests and stopped after them, for tests that kill the
/// server: killing it disturbs no other test running at the same time. test::server() finds it
/// through VESSORA_TEST_SERVER_ENV.
///
/// A server that does not start is a failure of the run, never a reason to skip: the
/// failure carries the script's own output (the server's output and log among it), and
/// every test then fails at its first use of test::server().
class PrivateServer : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    /// Runs the main server's script ACTION on the root; its output, both streams, in
    /// `output`.
    int script(const char* action, std::string& output) const;
    std::filesystem::path root_;
};

} // namespace vessora::test
