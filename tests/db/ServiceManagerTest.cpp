// The service manager wrapper against the private server: the write mode it sets is what
// MON$DATABASE shows to an attachment of the test's own, readWriteMode reads the same, a user
// granted RDB$ADMIN gets the right through the profile's role, and a user who may not change
// the database is refused with the server's codes, the mode left as it was.

#include "db/ServiceManager.h"

#include "db/Connection.h"
#include "db/ConnectionOptions.h"
#include "db/Failure.h"
#include "db/Profile.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vessora;
using vessora::test::TestDatabase;

namespace {

std::string forcedWrites(const TestDatabase& db) {
    return db.column("select MON$FORCED_WRITES from MON$DATABASE").at(0);
}

db::Profile profileOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return db::Profile(std::move(lines));
}

db::ConnectionOptions optionsOf(const std::string& profileText) {
    return db::parseOptions(profileOf(profileText));
}

TEST(ServiceManagerName, IsTheDatabaseStringOfTheServersManager) {
    struct Case {
        db::Protocol protocol;
        const char* server;
        std::optional<std::int64_t> port;
        const char* name;
    } cases[] = {
        {db::Protocol::TCPIP, "127.0.0.1", 3051, "127.0.0.1/3051:service_mgr"},
        {db::Protocol::TCPIP, "db.example", std::nullopt, "db.example:service_mgr"},
        {db::Protocol::Local, "", std::nullopt, "service_mgr"},
        {db::Protocol::Local, "127.0.0.1", 3051, "127.0.0.1/3051:service_mgr"},
    };
    for (const Case& c : cases) {
        db::ConnectionOptions o;
        o.protocol = c.protocol;
        o.server = c.server;
        o.port = c.port;
        o.database = "/var/db/app.fdb";
        EXPECT_EQ(db::serviceManagerName(o), c.name);
    }
}

TEST(ServiceManager, SetsTheWriteModeThatTheServerThenReports) {
    const TestDatabase db;
    ASSERT_EQ(forcedWrites(db), "1");
    db::Connection connection("Connection_Destino");
    connection.setProfile(profileOf(db.profileText()));
    connection.open();
    const struct {
        db::WriteMode mode;
        const char* monitored;
    } steps[] = {{db::WriteMode::Asynchronous, "0"},
                 {db::WriteMode::Asynchronous, "0"},
                 {db::WriteMode::Synchronous, "1"},
                 {db::WriteMode::Asynchronous, "0"}};
    for (const auto& step : steps) {
        db::ServiceManager(optionsOf(db.profileText())).setWriteMode(db.path(), step.mode);
        EXPECT_EQ(forcedWrites(db), step.monitored);
        // The attachment held open through the switch reads what a new one does.
        EXPECT_EQ(db::readWriteMode(connection), step.mode);
    }
    connection.close();
}

/// A user of the private server's, made for one test and dropped after it.
struct ServerUser {
    explicit ServerUser(const TestDatabase& on) : db(on) {
        db.execute("create user " + name + " password '" + password + "'");
    }
    ~ServerUser() {
        try {
            db.execute("drop user " + name);
        } catch (...) {
        }
    }
    std::string profile(const std::string& role) const {
        return test::withValue(test::withValue(test::withValue(db.profileText(), "User_Name", name),
                                               "Password", password),
                               "RoleName", role);
    }
    const TestDatabase& db;
    const std::string name = "VESSORA_SVC_" + std::to_string(getpid());
    const std::string password = "plain1";
};

TEST(ServiceManager, AUserWhoMayNotIsRefusedAndOneInRdbAdminMayWithTheRole) {
    const TestDatabase db;
    const ServerUser user(db);
    db.execute("grant RDB$ADMIN to " + user.name);
    // Without the role in the profile the grant does not count.
    bool refused = false;
    try {
        db::ServiceManager(optionsOf(user.profile("")))
            .setWriteMode(db.path(), db::WriteMode::Asynchronous);
    } catch (const db::Failure& f) {
        refused = db::refusedTheUser(f);
        EXPECT_TRUE(refused) << f.what();
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(forcedWrites(db), "1");

    db::ServiceManager(optionsOf(user.profile("RDB$ADMIN")))
        .setWriteMode(db.path(), db::WriteMode::Asynchronous);
    EXPECT_EQ(forcedWrites(db), "0");
}

} // namespace
