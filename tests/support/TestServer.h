#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vessora::test {

/// The private Firebird server that CTest starts for the tests (scripts/fbserver.sh, or
/// scripts/fb4server.sh where the main server is Firebird 4), read from the file named by
/// VESSORA_TEST_SERVER_ENV. A test that needs it and cannot reach it fails.
struct ServerInfo {
    std::string root;
    int port = 0;
    std::string password;
    int pid = 0;
};

/// Which of the private servers, by its version. Every database test has the main server
/// (mainServer()): Firebird 3 where the platform has it, and then the tests of a Firebird 4
/// side have a Firebird 4 one besides (its server.env is where this build's CTest fixture
/// writes it, or the file VESSORA_TEST_FB4_SERVER_ENV names); on a platform without Firebird 3
/// (Debian 13) the main server is Firebird 4 and there is no other.
enum class ServerVersion { Firebird3, Firebird4 };

/// The main server's version, as the build chose it for the platform.
constexpr ServerVersion mainServer() {
    return ServerVersion::VESSORA_TEST_MAIN_SERVER;
}

/// The server's details; throws std::runtime_error with the reason when there is no server,
/// Firebird 3 on a platform that has none included.
const ServerInfo& server(ServerVersion version = mainServer());

/// Restarts the private server (same port and password), after a test killed it.
void restartServer();
/// Kills the private server at once (SIGKILL).
void killServer();
/// Restarts the private server as restartServer does, with no file it writes allowed past
/// `bytes` (RLIMIT_FSIZE, with SIGXFSZ ignored so that such a write fails with EFBIG): a full
/// disk for every database that grows past it. restartServer() lifts the limit again.
void restartServerWithFileSizeLimit(std::uint64_t bytes);

/// A database on the private server, created from a DDL script and dropped at destruction.
class TestDatabase {
public:
    /// `ddl`: statements separated by lines holding only "^" ; executed in order, each
    /// committed. `charset` is the database's default character set; `on`, its server.
    explicit TestDatabase(const std::string& ddl = {}, const std::string& charset = "UTF8",
                          ServerVersion on = mainServer());
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    /// The file path on the server.
    const std::string& path() const { return path_; }
    /// "127.0.0.1/PORT:path": the address the server binds, so no name resolution is needed.
    std::string connectionString() const;

    /// Executes statements (separated as in the constructor), each in its own committed
    /// transaction, over a fresh attachment.
    void execute(const std::string& sql) const;
    /// The first column of every row, as text ("" for null), over a fresh attachment.
    std::vector<std::string> column(const std::string& sql) const;
    /// Configuration-file text for this database on the private server, SYSDBA login.
    std::string profileText(const std::string& extraLines = {}) const;

    /// The server it is on.
    const ServerInfo& serverInfo() const { return server(on_); }

private:
    ServerVersion on_;
    std::string path_;
};

/// An attachment of the test's own holding one transaction open, as another application
/// would: what it executes stays uncommitted until commit(); rolled back at destruction.
class HeldTransaction {
public:
    explicit HeldTransaction(const TestDatabase& db);
    ~HeldTransaction();
    HeldTransaction(const HeldTransaction&) = delete;
    HeldTransaction& operator=(const HeldTransaction&) = delete;

    /// Executes one statement in the held transaction.
    void execute(const std::string& sql);
    void commit();

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

/// A fresh, empty working directory under the system's temporary folder, removed at
/// destruction; the current directory is switched into it and restored afterwards.
class WorkingDirectory {
public:
    WorkingDirectory();
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// Writes `text` to the file `name` in this directory.
    void write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

/// Writes Connection_Origem.conf and Connection_Destino.conf for two test databases.
void writeProfiles(const WorkingDirectory& dir, const TestDatabase& origin,
                   const TestDatabase& destination);

} // namespace vessora::test
