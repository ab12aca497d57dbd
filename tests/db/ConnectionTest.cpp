/*
 * Tests DataModule's connections, queries and transactions against a running test server. Each
 * test writes profiles into a temporary working directory, loads them with loadProfile, and then
 * opens connections, runs queries or executes statements under an explicit transaction. Journal
 * records the connect, disconnect and busy callbacks as text, so the order in which the module
 * fires them can be compared. Index activity, read through TestDatabase, shows whether work on the
 * destination was committed. The last suite checks that index names survive each connection
 * character set in both directions.
 */
#include "db/DataModule.h"
#include "db/Failure.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace vessora;
using vessora::test::closedPort;
using vessora::test::failureOf;
using vessora::test::TestDatabase;
using vessora::test::WorkingDirectory;

namespace {

/// Records notifications as text, in order.
struct Journal {
    std::vector<std::string> events;
    // The callback captures this, so the Journal must outlive every use of the callback by the
    // module.
    db::Notification note(std::string what) {
        return [this, what] { events.push_back(what); };
    }
};

// Two user indexes, IX_A and IX_B, give the transaction tests something to switch inactive and
// check afterwards.
const char* indexDdl =
    "create table t1 (id integer not null primary key, a integer, b varchar(10))\n^\n"
    "create index ix_a on t1 (a)\n^\n"
    "create index ix_b on t1 (b)\n^\n";

// Members are destroyed in reverse order, so module goes before the databases and the directory it
// uses.
class ConnectionOnServer : public testing::Test {
protected:
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination{indexDdl};
    db::DataModule module;

    // Profiles must be written and loaded before any open; neither connection is opened here.
    void loadBoth() {
        test::writeProfiles(dir, origin, destination);
        module.Connection_Origem.loadProfile("Connection_Origem.conf");
        module.Connection_Destino.loadProfile("Connection_Destino.conf");
    }
    std::vector<std::string> inactive() const {
        // Reads through the TestDatabase, not the module, so it sees only what the module has
        // committed.
        return destination.column("select trim(rdb$index_name) from rdb$indices where "
                                  "rdb$index_inactive = 1 order by 1");
    }
};

TEST_F(ConnectionOnServer, AttachWithRightPasswordSendsAfterConnectOnce) {
    Journal j;
    module.Connection_Destino.setAfterConnect(j.note("connect"));
    module.Connection_Destino.setAfterDisconnect(j.note("disconnect"));
    loadBoth();
    // The second open and the second close have no effect: the journal ends with one connect and
    // one disconnect.
    module.Connection_Destino.open();
    module.Connection_Destino.open();
    EXPECT_TRUE(module.Connection_Destino.connected());
    module.Connection_Destino.close();
    module.Connection_Destino.close();
    EXPECT_FALSE(module.Connection_Destino.connected());
    EXPECT_EQ(j.events, (std::vector<std::string>{"connect", "disconnect"}));
}

TEST_F(ConnectionOnServer, RefusedLoginsCarryTheClientMessage) {
    // Port is left out of base so that each case can add the server's port or a closed one.
    const std::string base =
        "DriverID=FB\nServer=127.0.0.1\nProtocol=TCPIP\nUser_Name=SYSDBA\nDatabase=" +
        destination.path() + "\n";
    const std::string badLogin = "[FireDAC][Phys][FB]Your user name and password are not "
                                 "defined. Ask your database administrator to set up a "
                                 "Firebird login.";
    // The text of SQL code -902.
    const std::string systemError = "\r\nUnsuccessful execution caused by a system error that "
                                    "precludes successful execution of subsequent statements";
    const std::string port = "Port=" + std::to_string(test::server().port) + "\n";
    struct Case {
        const char* name;
        std::string profile;
        std::string expected;
    } cases[] = {
        {"wrong password", base + port + "Password=wrong\n", badLogin + systemError},
        {"no password", base + port, badLogin + systemError},
        {"closed port", base + "Port=" + std::to_string(closedPort()) + "\nPassword=x\n",
         "[FireDAC][Phys][FB]Unable to complete network request to host \"127.0.0.1\".\r\n"
         "Failed to establish a connection." +
             systemError},
    };
    // The same module is reused: each case loads its own profile over the previous one before
    // opening.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal j;
        module.Connection_Destino.setAfterConnect(j.note("connect"));
        dir.write("Connection_Destino.conf", c.profile);
        module.Connection_Destino.loadProfile("Connection_Destino.conf");
        // A refused login leaves the connection closed and never fires afterConnect.
        const std::string message = failureOf([&] { module.Connection_Destino.open(); });
        EXPECT_EQ(message, c.expected);
        EXPECT_FALSE(module.Connection_Destino.connected());
        EXPECT_TRUE(j.events.empty());
    }
}

TEST_F(ConnectionOnServer, MissingFileLeavesProfileAndConnectionAlone) {
    loadBoth();
    module.Connection_Destino.open();
    const auto before = module.Connection_Destino.profile().lines();
    std::filesystem::remove(dir.path() / "Connection_Destino.conf");
    // A failed load leaves the earlier profile and the open connection as they were; a successful
    // reload closes the connection, as CloseCommitsWhatIsActive shows.
    const std::string message =
        failureOf([&] { module.Connection_Destino.loadProfile("Connection_Destino.conf"); });
    EXPECT_EQ(message, "Cannot open file \"" + (dir.path() / "Connection_Destino.conf").string() +
                           "\". No such file or directory");
    EXPECT_EQ(module.Connection_Destino.profile().lines(), before);
    EXPECT_TRUE(module.Connection_Destino.connected());
}

TEST_F(ConnectionOnServer, CatalogueReadCommitsItsTransactionAndKeepsTheRows) {
    loadBoth();
    Journal j;
    // Busy handlers fire around each query operation, after the connect notification.
    module.setBusyHandlers(j.note("busy-start"), j.note("busy-end"));
    module.Connection_Destino.setAfterConnect(j.note("connect"));
    db::Query& q = module.Query_Destino;
    q.setText("select trim(rdb$index_name) as VALOR, cast(null as varchar(5)) as N, 42 as K "
              "from rdb$indices where rdb$index_name starting with 'IX_' order by 1");
    q.open();
    // The read's transaction has already ended after open, yet the rows stay readable.
    EXPECT_FALSE(module.Transaction_Destino.active());
    ASSERT_EQ(q.rowCount(), 2u);
    EXPECT_EQ(q.fieldText("VALOR"), "IX_A");
    // Field names are matched regardless of case, and a null value reads as an empty string.
    EXPECT_EQ(q.fieldText("valor"), "IX_A");
    EXPECT_EQ(q.fieldText("N"), "");
    EXPECT_EQ(q.fieldText("K"), "42");
    EXPECT_FALSE(q.eof());
    q.next();
    EXPECT_EQ(q.fieldText("VALOR"), "IX_B");
    q.next();
    EXPECT_TRUE(q.eof());
    // After moving past the last row, eof is true and the last row's values are still readable.
    EXPECT_EQ(q.fieldText("VALOR"), "IX_B");
    EXPECT_THROW(q.fieldText("MISSING"), db::Failure);
    // Setting a new text closes the open query: one more busy pair.
    q.setText("select 1 from rdb$database");
    q.setText("select 2 from rdb$database");
    // The journal fixes the order: connect once, then three busy pairs.
    EXPECT_EQ(j.events, (std::vector<std::string>{"connect", "busy-start", "busy-end", "busy-start",
                                                  "busy-end", "busy-start", "busy-end"}));
}

TEST_F(ConnectionOnServer, ExplicitTransactionIsInvisibleUntilCommit) {
    loadBoth();
    // Work under Transaction_Destino2 stays invisible to other connections until commit.
    module.Transaction_Destino2.start();
    module.Query_Destino2.setText("ALTER INDEX \"IX_A\" INACTIVE");
    module.Query_Destino2.execute();
    EXPECT_TRUE(module.Transaction_Destino2.active());
    EXPECT_TRUE(inactive().empty());
    module.Transaction_Destino2.commit();
    EXPECT_FALSE(module.Transaction_Destino2.active());
    EXPECT_EQ(inactive(), (std::vector<std::string>{"IX_A"}));
}

TEST_F(ConnectionOnServer, NestedStartIsASavepointReleasedByTheNextCommit) {
    loadBoth();
    module.Transaction_Destino2.start();
    // A second start inside an active transaction makes a savepoint; the first commit only
    // releases it, and the outer transaction stays active.
    module.Transaction_Destino2.start();
    module.Query_Destino2.setText("ALTER INDEX \"IX_A\" INACTIVE");
    module.Query_Destino2.execute();
    module.Transaction_Destino2.commit();
    EXPECT_TRUE(module.Transaction_Destino2.active());
    EXPECT_TRUE(inactive().empty());
    module.Transaction_Destino2.commit();
    EXPECT_FALSE(module.Transaction_Destino2.active());
    EXPECT_EQ(inactive(), (std::vector<std::string>{"IX_A"}));
}

TEST_F(ConnectionOnServer, CloseCommitsWhatIsActive) {
    loadBoth();
    Journal j;
    module.Connection_Destino.setAfterDisconnect(j.note("disconnect"));
    module.Transaction_Destino2.start();
    module.Query_Destino2.setText("ALTER INDEX \"IX_B\" INACTIVE");
    module.Query_Destino2.execute();
    // Reloading the profile closes the connection.
    module.Connection_Destino.loadProfile("Connection_Destino.conf");
    EXPECT_FALSE(module.Connection_Destino.connected());
    EXPECT_FALSE(module.Transaction_Destino2.active());
    EXPECT_EQ(inactive(), (std::vector<std::string>{"IX_B"}));
    EXPECT_EQ(j.events, (std::vector<std::string>{"disconnect"}));
}

TEST_F(ConnectionOnServer, DestroyingTheModuleCommitsTheStatementTransaction) {
    {
        // The module lives only in this scope; its destruction commits the statement transaction,
        // so the change is visible below.
        db::DataModule other;
        test::writeProfiles(dir, origin, destination);
        other.Connection_Destino.loadProfile("Connection_Destino.conf");
        other.Transaction_Destino2.start();
        other.Query_Destino2.setText("ALTER INDEX \"IX_A\" INACTIVE");
        other.Query_Destino2.execute();
    }
    EXPECT_EQ(inactive(), (std::vector<std::string>{"IX_A"}));
}

TEST_F(ConnectionOnServer, LockConflictFailsAtOnceAndLeavesTheTransactionActive) {
    loadBoth();
    db::DataModule rival;
    rival.Connection_Destino.loadProfile("Connection_Destino.conf");
    rival.Transaction_Destino2.start();
    // rival holds uncommitted updates on row 1 and later on row 2, so its transaction keeps both
    // rows locked.
    rival.Query_Destino2.setText("update t1 set a = 1 where id = 1");
    rival.Query_Destino2.execute();
    // Row 2 is inserted and committed outside rival first, so rival's second update has a row to
    // lock.
    destination.execute("insert into t1 (id, a) values (2, 0)");
    rival.Query_Destino2.setText("update t1 set a = 1 where id = 2");
    rival.Query_Destino2.execute();

    module.Transaction_Destino2.start();
    module.Query_Destino2.setText("update t1 set b = 'x' where id = 2");
    const auto started = std::chrono::steady_clock::now();
    // Updating row 2 conflicts with rival's lock; the failure must come in under a second, so the
    // statement does not wait for the lock.
    const std::string message = failureOf([&] { module.Query_Destino2.execute(); });
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(message.rfind("[FireDAC][Phys][FB]deadlock\r\n", 0), 0u) << message;
    EXPECT_NE(message.find("concurrent transaction number is"), std::string::npos) << message;
    // The failed statement does not end the transaction; the caller still decides whether to
    // commit or roll back.
    EXPECT_TRUE(module.Transaction_Destino2.active());
}

TEST_F(ConnectionOnServer, OpeningAQueryOnAClosedConnectionConnectsFirst) {
    loadBoth();
    Journal j;
    module.Connection_Destino.setAfterConnect(j.note("connect"));
    module.Query_Destino.setText("select 1 as X from rdb$database");
    // Opening a query connects a closed connection itself and fires afterConnect once.
    module.Query_Destino.open();
    EXPECT_TRUE(module.Connection_Destino.connected());
    EXPECT_EQ(module.Query_Destino.fieldText("X"), "1");
    EXPECT_EQ(j.events, (std::vector<std::string>{"connect"}));
}

TEST_F(ConnectionOnServer, RejectedStatementKeepsEarlierWorkUncommitted) {
    loadBoth();
    module.Transaction_Destino2.start();
    module.Query_Destino2.setText("ALTER INDEX \"IX_A\" INACTIVE");
    module.Query_Destino2.execute();
    module.Query_Destino2.setText("ALTER INDEX \"NO_SUCH\" INACTIVE");
    // The rejected statement leaves the earlier ALTER uncommitted but not undone; the later commit
    // still applies it.
    const std::string message = failureOf([&] { module.Query_Destino2.execute(); });
    EXPECT_EQ(message, "[FireDAC][Phys][FB]unsuccessful metadata update\r\n"
                       "ALTER INDEX NO_SUCH failed\r\nIndex not found\r\n"
                       "This operation is not defined for system tables.");
    EXPECT_TRUE(module.Transaction_Destino2.active());
    EXPECT_TRUE(inactive().empty());
    module.Transaction_Destino2.commit();
    EXPECT_EQ(inactive(), (std::vector<std::string>{"IX_A"}));
}

} // namespace

namespace {

/// An index name, and the character set of the connection that reads it and sets it inactive.
struct CharsetCase {
    // One table row: the connection's character set, and the index name as UTF-8 text.
    const char* name;
    const char* characterSet;
    std::string index;
};
void PrintTo(const CharsetCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionCharacterSet : public testing::TestWithParam<CharsetCase> {};

TEST_P(ConnectionCharacterSet, NamesReadRightAndReachTheirObject) {
    const CharsetCase& c = GetParam();
    WorkingDirectory dir;
    TestDatabase destination("create table T1 (A integer)\n^\ncreate index \"" + c.index +
                             "\" on T1 (A)\n");
    // Only CharacterSet is changed in the database's own profile text, so the server and
    // credentials stay the same.
    dir.write("Connection_Destino.conf",
              test::withValue(destination.profileText(), "CharacterSet", c.characterSet));
    db::DataModule module;
    module.Connection_Destino.loadProfile("Connection_Destino.conf");
    module.Query_Destino.setText(
        "select trim(rdb$index_name) as VALOR from rdb$indices where rdb$system_flag = 0");
    module.Query_Destino.open();
    ASSERT_EQ(module.Query_Destino.rowCount(), 1u);
    const std::string name = module.Query_Destino.fieldText("VALOR");
    EXPECT_EQ(name, c.index);
    // The name read back is sent again in a statement, so it must encode back to the exact
    // catalogue bytes, or the ALTER would reach no index.
    module.Query_Destino2.setText("ALTER INDEX \"" + name + "\" INACTIVE");
    module.Query_Destino2.execute();
    EXPECT_EQ(test::inactiveIndexes(destination), std::vector<std::string>{c.index});
}

// Names are given as UTF-8 escapes; a literal is split where the next character is a hex digit, as
// before "D", so that the escape ends there. An empty CharacterSet is expected to behave like
// NONE.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionCharacterSet,
    testing::Values(
        CharsetCase{"win1252_latin_letters", "WIN1252", "IX_A\xC3\x87\xC3\x83O"}, // IX_AÇÃO
        // Letters that ISO-8859-1 does not have: the euro sign, S and oe ligature of WIN1252.
        CharsetCase{"win1252_beyond_latin1", "WIN1252",
                    "IX_\xE2\x82\xAC_\xC5\xA0\xC5\x93"}, // IX_€_Šœ
        CharsetCase{"win1252_by_its_alias", "win_1252", "IX_\xE2\x82\xAC"},
        CharsetCase{"iso8859_1", "ISO8859_1", "IX_\xC3\x87\xC3\x83O"},
        CharsetCase{"iso8859_2", "ISO8859_2",
                    "IX_\xC5\x81\xC3\x93"
                    "D\xC5\xB9"},                                                 // IX_ŁÓDŹ
        CharsetCase{"win1251", "WIN1251", "IX_\xD0\x81\xD0\x96\xD0\x98\xD0\x9A"}, // IX_ЁЖИК
        CharsetCase{"koi8r", "KOI8R", "IX_\xD0\x81\xD0\x96\xD0\x98\xD0\x9A"},
        CharsetCase{"win1253", "WIN1253", "IX_\xCE\x91\xCE\x92\xCE\x93"}, // IX_ΑΒΓ
        CharsetCase{"dos850", "DOS850", "IX_\xC3\x87\xC3\x9C\xC3\x89"},   // IX_ÇÜÉ
        CharsetCase{"dos866", "DOS866", "IX_\xD0\x96\xD0\xA3\xD0\x9A"},   // IX_ЖУК
        // Without a connection character set names arrive as the catalogue stores them.
        CharsetCase{"none", "NONE", "\xC3\x8DNDICE"}, // ÍNDICE
        CharsetCase{"none_beyond_latin1", "NONE",
                    "IX_\xE2\x82\xAC_\xE6\x97\xA5\xE6\x9C\xAC"}, // IX_€_日本
        CharsetCase{"no_character_set", "", "\xC3\x8DNDICE"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
