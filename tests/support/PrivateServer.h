#pragma once

#include <filesystem>
#include <gtest/gtest.h>

namespace vessora::test {

/// A Firebird server of the test process's own (scripts/fbserver.sh), started before its
/// tests and stopped after them, for tests that kill the server: killing it disturbs no other
/// test running at the same time. test::server() finds it through VESSORA_TEST_SERVER_ENV.
class PrivateServer : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    int script(const char* action) const;
    std::filesystem::path root_;
};

} // namespace vessora::test
