// Entry point of the tests that kill the server: each process has a private Firebird server
// of its own.

#include "support/PrivateServer.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new vessora::test::PrivateServer);
    return RUN_ALL_TESTS();
}
