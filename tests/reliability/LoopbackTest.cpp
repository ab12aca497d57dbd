// The private server of the test run listens on 127.0.0.1 alone: it has a known SYSDBA
// password, so no other address of the machine may reach it. What it listens on is read from
// the kernel's table of sockets, which first shows that it names each kind of address a server
// could listen on.

#include "support/Listeners.h"
#include "support/TestServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace vessora::test;

namespace {

/// A TCP socket of the test's own bound to `address` on a port the system picks; listening
/// unless `listen` is false. Closed at destruction.
class OwnSocket {
public:
    OwnSocket(const std::string& address, bool listen) {
        const bool six = address.find(':') != std::string::npos;
        fd_ = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage where{};
        socklen_t size = 0;
        if (six) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&where);
            a->sin6_family = AF_INET6;
            inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
            size = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&where);
            a->sin_family = AF_INET;
            inet_pton(AF_INET, address.c_str(), &a->sin_addr);
            size = sizeof *a;
        }
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&where), size) != 0 ||
            (listen && ::listen(fd_, 1) != 0) ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &size) != 0)
            throw std::runtime_error("cannot open a socket on " + address);
        port_ = ntohs(six ? reinterpret_cast<sockaddr_in6*>(&where)->sin6_port
                          : reinterpret_cast<sockaddr_in*>(&where)->sin_port);
    }
    ~OwnSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OwnSocket(const OwnSocket&) = delete;
    OwnSocket& operator=(const OwnSocket&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

/// Every address a server may be told to listen on reads back as itself, from the process
/// that holds it and from its port, and a socket that is only bound reads as nothing: the
/// check of the server below fails when it listens on any other address than 127.0.0.1.
TEST(Listeners, NameEachAddressAProcessListensOn) {
    struct Case {
        const char* address;
        const char* reads;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"::", "[::]"},
        {"::ffff:127.0.0.1", "[::ffff:127.0.0.1]"},
    };
    std::vector<std::unique_ptr<OwnSocket>> open;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        open.push_back(std::make_unique<OwnSocket>(c.address, true));
        const std::string reads = c.reads + (":" + std::to_string(open.back()->port()));
        EXPECT_EQ(addressesListeningOn(open.back()->port()), std::vector<std::string>{reads});
        expected.push_back(reads);
    }
    const OwnSocket boundOnly("0.0.0.0", false);
    EXPECT_EQ(addressesListeningOn(boundOnly.port()), std::vector<std::string>{});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(addressesListenedOnBy(getpid()), expected);
}

TEST(PrivateServer, ListensOnLoopbackAlone) {
    const ServerInfo& s = server();
    const std::vector<std::string> loopback = {"127.0.0.1:" + std::to_string(s.port)};
    EXPECT_EQ(addressesListenedOnBy(s.pid), loopback);
    EXPECT_EQ(addressesListeningOn(s.port), loopback);
}

/// The main server is the Firebird the build chose for the platform (3 where it has one, 4 on
/// Debian 13), as the server itself says; where it is Firebird 4, a test that asks for a
/// Firebird 3 server is refused, saying why, rather than handed the Firebird 4 one.
TEST(PrivateServer, IsTheFirebirdThePlatformHas) {
    const bool four = mainServer() == ServerVersion::Firebird4;
    const TestDatabase db;
    const std::vector<std::string> version =
        db.column("select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database");
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0].substr(0, 2), four ? "4." : "3.");
    if (four) {
        try {
            server(ServerVersion::Firebird3);
            ADD_FAILURE() << "a Firebird 3 server was handed out on a platform without one";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("no private Firebird 3 server"), std::string::npos)
                << e.what();
        }
    }
}

} // namespace
