/*
 * Reads the private servers' descriptions from KEY=VALUE files, caches them, and reaches each
 * server through the Firebird client library with SYSDBA attachments built here. TestDatabase
 * creates a uniquely named database file under the server's root, runs DDL and queries over a
 * fresh Attachment per call, and drops the database at destruction. killServer and the two restart
 * functions act on the cached pid and the server script, and each restart re-reads the file into
 * the cache so later server() calls see the new process. WorkingDirectory switches the process's
 * current directory for a test and writes its profile files there.
 */
#include "TestServer.h"

#include "db/ClientLibrary.h"
#include "db/Handle.h"
#include "db/Status.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <firebird/Interface.h>
#include <fstream>
#include <map>
#include <random>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vessora::test {
namespace {

using db::ClientLibrary;
using db::Handle;
using db::Status;

// An unset or empty variable is refused, so every test using the main server fails with a hint
// instead of guessing a file.
std::string envFile() {
    const char* file = std::getenv("VESSORA_TEST_SERVER_ENV");
    if (!file || !*file)
        throw std::runtime_error("VESSORA_TEST_SERVER_ENV is not set: run the tests through "
                                 "CTest, which starts the private Firebird server");
    return file;
}

// The variable wins when set and non-empty; otherwise the build's default location of the Firebird
// 4 fixture's file is used.
std::string firebird4EnvFile() {
    const char* file = std::getenv("VESSORA_TEST_FB4_SERVER_ENV");
    return file && *file ? file : VESSORA_TEST_FB4_SERVER_ENV_FILE;
}

// Lines without '=' are skipped, a repeated key keeps its last value, and a value keeps any
// further '=' characters. atoi yields 0 for a missing or non-numeric port, which the completeness
// check then rejects.
ServerInfo readServer(const std::string& file) {
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("no private Firebird server: cannot read " + file);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    ServerInfo info;
    info.root = values["FB_TEST_ROOT"];
    info.port = std::atoi(values["FB_TEST_PORT"].c_str());
    info.password = values["FB_TEST_PASSWORD"];
    info.pid = std::atoi(values["FB_TEST_PID"].c_str());
    if (info.port == 0 || info.password.empty() || info.root.empty())
        throw std::runtime_error("incomplete server description in " + file);
    return info;
}

ServerInfo readServer() {
    return readServer(envFile());
}

// Read once on first use; if that read throws, the static stays uninitialized and the next call
// tries again. The reference is mutable so the restart functions can overwrite it.
ServerInfo& cached() {
    static ServerInfo info = readServer();
    return info;
}

// Never refreshed, since nothing here restarts the Firebird 4 server; the error is rewrapped to
// name the CTest fixture that provides it.
const ServerInfo& cachedFirebird4() {
    static const ServerInfo info = [] {
        try {
            return readServer(firebird4EnvFile());
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string("no private Firebird 4 server (CTest's fixture "
                                                 "firebird4_server starts it): ") +
                                     e.what());
        }
    }();
    return info;
}

// The folder holding the env file, which PrivateServer sets to its root plus "/server.env"; the
// restart script is given this folder.
std::string scriptDir() {
    const std::string file = envFile();
    return file.substr(0, file.rfind('/'));
}

// A database parameter block for SYSDBA with UTF8 as the connection character set.
std::vector<unsigned char> loginBlock(const ServerInfo& on, const std::string& charset = {}) {
    Status status;
    auto* b = ClientLibrary::instance().util().getXpbBuilder(&status, Firebird::IXpbBuilder::DPB,
                                                             nullptr, 0);
    b->insertString(&status, isc_dpb_user_name, "SYSDBA");
    b->insertString(&status, isc_dpb_password, on.password.c_str());
    b->insertString(&status, isc_dpb_lc_ctype, "UTF8");
    // The test's own attachments fire none of the database's triggers: an ON CONNECT trigger
    // of a fixture may refuse them, and one that writes would change what they look at.
    b->insertInt(&status, isc_dpb_no_db_triggers, 1);
    // The default character set and page size only take effect when creating a database, so only
    // the TestDatabase constructor passes a charset.
    if (!charset.empty()) {
        b->insertString(&status, isc_dpb_set_db_charset, charset.c_str());
        b->insertInt(&status, isc_dpb_page_size, 8192);
    }
    // The buffer belongs to the builder and goes away with dispose, so it is copied first.
    const unsigned char* p = b->getBuffer(&status);
    std::vector<unsigned char> block(p, p + b->getBufferLength(&status));
    b->dispose();
    return block;
}

/// The statements of a script separated by lines holding only "^".
std::vector<std::string> statements(const std::string& script) {
    std::vector<std::string> out;
    std::istringstream in(script);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        // Only an exact "^" line separates; for example "create table a (x int)\n^\ninsert into a
        // values (1)\n" yields two statements, each ending in "\n".
        if (line == "^") {
            out.push_back(current);
            current.clear();
        } else {
            current += line + "\n";
        }
    }
    // A trailing part holding only whitespace adds no statement.
    if (current.find_first_not_of(" \n\t") != std::string::npos)
        out.push_back(current);
    return out;
}

// One attachment as SYSDBA; the destructor detaches and swallows errors, since the server may
// already be gone when a test killed it.
class Attachment {
public:
    Attachment(const std::string& database, const ServerInfo& on) {
        Status status;
        const auto block = loginBlock(on);
        att_ = Handle<Firebird::IAttachment>(ClientLibrary::instance().provider().attachDatabase(
            &status, database.c_str(), static_cast<unsigned>(block.size()), block.data()));
    }
    ~Attachment() {
        try {
            Status status;
            att_->detach(&status);
            att_.drop();
        } catch (...) {
        }
    }
    Firebird::IAttachment* operator->() const { return att_.get(); }

    // Each call runs in its own transaction, committed at once, with SQL dialect 3.
    void execute(const std::string& sql) {
        Status status;
        Handle<Firebird::ITransaction> tra(att_->startTransaction(&status, 0, nullptr));
        att_->execute(&status, tra.get(), 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
        tra->commit(&status);
        tra.drop();
    }

private:
    Handle<Firebird::IAttachment> att_;
};

// Process id, a per-process counter and a random part, e.g. "t4242_0_31337.fdb"; the atomic
// counter keeps threads of one process apart.
std::string uniqueName() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    return "t" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(rd() % 100000) + ".fdb";
}

} // namespace

// The main version always uses the refreshable cache; Firebird 4 reaches the other cache only when
// it is not the main server, so Firebird 3 as a non-main server throws.
const ServerInfo& server(ServerVersion version) {
    if (version == mainServer())
        return cached();
    if (version == ServerVersion::Firebird4)
        return cachedFirebird4();
    throw std::runtime_error("no private Firebird 3 server: this platform has no Firebird 3 "
                             "(Debian 13), and its tests are not registered here");
}

// After SIGKILL, polls up to 50 times at 100 ms (5 s) until kill(pid, 0) fails, i.e. the process
// is gone; it returns after that even if it still exists.
void killServer() {
    const ServerInfo& info = server();
    ::kill(info.pid, SIGKILL);
    for (int i = 0; i < 50 && ::kill(info.pid, 0) == 0; ++i)
        usleep(100000);
}

namespace {

// The script's standard output is discarded; its exit status is what callers check.
std::string restartCommand() {
    const std::string script = VESSORA_TEST_SERVER_SCRIPT;
    return script + " restart '" + scriptDir() + "' >/dev/null";
}

} // namespace

// The restarted server gets a new pid, so the cache is read again from the file the script
// rewrote.
void restartServer() {
    if (std::system(restartCommand().c_str()) != 0)
        throw std::runtime_error("could not restart the private Firebird server");
    cached() = readServer();
}

// Forks so the limit applies only to the child, the script and the server it starts, never to the
// test process.
void restartServerWithFileSizeLimit(std::uint64_t bytes) {
    const std::string command = restartCommand();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork to restart the private Firebird server");
    if (pid == 0) {
        // Inherited by the script and the server it starts.
        const rlimit limit{bytes, bytes};
        // Exit status 126 when the limit or the signal disposition cannot be set, 127 when exec
        // fails; an ignored SIGXFSZ stays ignored across exec.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
            _exit(126);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Any exit other than a normal exit with status 0, including death by a signal, is a failure.
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("could not restart the private Firebird server with a file "
                                 "size limit");
    cached() = readServer();
}

// The file lives under the server's root in "db/", so the server can create it there. The creation
// attachment is detached at once and the DDL runs over a fresh one.
TestDatabase::TestDatabase(const std::string& ddl, const std::string& charset, ServerVersion on)
    : on_(on) {
    path_ = serverInfo().root + "/db/" + uniqueName();
    const std::string where = connectionString();
    Status status;
    const auto block = loginBlock(serverInfo(), charset);
    Handle<Firebird::IAttachment> att(ClientLibrary::instance().provider().createDatabase(
        &status, where.c_str(), static_cast<unsigned>(block.size()), block.data()));
    att->detach(&status);
    att.drop();
    if (!ddl.empty())
        execute(ddl);
}

// When dropping fails, for example with the server killed, the file is removed directly by its
// path, which this process can reach because the server is local.
TestDatabase::~TestDatabase() {
    try {
        Status status;
        const auto block = loginBlock(serverInfo());
        Handle<Firebird::IAttachment> att(ClientLibrary::instance().provider().attachDatabase(
            &status, connectionString().c_str(), static_cast<unsigned>(block.size()),
            block.data()));
        att->dropDatabase(&status);
        att.drop();
    } catch (...) {
        std::remove(path_.c_str());
    }
}

std::string TestDatabase::connectionString() const {
    return "127.0.0.1/" + std::to_string(serverInfo().port) + ":" + path_;
}

void TestDatabase::execute(const std::string& sql) const {
    Attachment att(connectionString(), serverInfo());
    for (const std::string& statement : statements(sql))
        att.execute(statement);
}

// The output description of column 0 is rewritten to a VARCHAR(32765) so the server converts any
// type to text. In the message, the field holds a 2-byte length followed by the bytes, and a short
// null indicator sits at its own offset. Other columns keep their described types and are ignored.
std::vector<std::string> TestDatabase::column(const std::string& sql) const {
    Attachment att(connectionString(), serverInfo());
    Status status;
    Handle<Firebird::ITransaction> tra(att->startTransaction(&status, 0, nullptr));
    Handle<Firebird::IStatement> stmt(att->prepare(
        &status, tra.get(), 0, sql.c_str(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    Handle<Firebird::IMessageMetadata> described(stmt->getOutputMetadata(&status));
    Handle<Firebird::IMetadataBuilder> builder(described->getBuilder(&status));
    builder->setType(&status, 0, SQL_VARYING);
    builder->setLength(&status, 0, 32765);
    builder->setCharSet(&status, 0, 4); // UTF8
    builder->setScale(&status, 0, 0);
    Handle<Firebird::IMessageMetadata> meta(builder->getMetadata(&status));
    std::vector<unsigned char> buffer(meta->getMessageLength(&status));
    const unsigned offset = meta->getOffset(&status, 0);
    const unsigned nullOffset = meta->getNullOffset(&status, 0);
    Handle<Firebird::IResultSet> rs(
        stmt->openCursor(&status, tra.get(), nullptr, nullptr, meta.get(), 0));
    std::vector<std::string> out;
    // Fetching stops at the first result other than RESULT_OK, which is how the end of data shows.
    while (rs->fetchNext(&status, buffer.data()) == Firebird::IStatus::RESULT_OK) {
        short isNull;
        std::memcpy(&isNull, &buffer[nullOffset], sizeof isNull);
        unsigned short length;
        std::memcpy(&length, &buffer[offset], sizeof length);
        out.push_back(isNull ? std::string()
                             : std::string(reinterpret_cast<char*>(&buffer[offset + 2]), length));
    }
    rs->close(&status);
    rs.drop();
    stmt->free(&status);
    stmt.drop();
    tra->commit(&status);
    tra.drop();
    return out;
}

// Lines end in CRLF; extraLines is appended as given, so callers supply their own line endings.
std::string TestDatabase::profileText(const std::string& extraLines) const {
    return "DriverID=FB\r\nServer=127.0.0.1\r\nPort=" + std::to_string(serverInfo().port) +
           "\r\nProtocol=TCPIP\r\nDatabase=" + path_ +
           "\r\nUser_Name=SYSDBA\r\nPassword=" + serverInfo().password +
           "\r\nCharacterSet=UTF8\r\nOSAuthent=No\r\n" + extraLines;
}

// The transaction is declared after the attachment, so it is destroyed first, while the attachment
// still exists.
struct HeldTransaction::Held {
    Held(const std::string& database, const ServerInfo& on) : attachment(database, on) {
        Status status;
        transaction =
            Handle<Firebird::ITransaction>(attachment->startTransaction(&status, 0, nullptr));
    }
    Attachment attachment;
    Handle<Firebird::ITransaction> transaction;
};

HeldTransaction::HeldTransaction(const TestDatabase& db)
    : held_(std::make_unique<Held>(db.connectionString(), db.serverInfo())) {}

// After commit() the transaction handle is empty and there is nothing to roll back.
HeldTransaction::~HeldTransaction() {
    if (!held_->transaction)
        return;
    try {
        Status status;
        held_->transaction->rollback(&status);
        held_->transaction.drop();
    } catch (...) {
    }
}

// Nothing is committed here; the statement's effects stay in the held transaction.
void HeldTransaction::execute(const std::string& sql) {
    Status status;
    held_->attachment->execute(&status, held_->transaction.get(), 0, sql.c_str(), 3, nullptr,
                               nullptr, nullptr, nullptr);
}

void HeldTransaction::commit() {
    Status status;
    held_->transaction->commit(&status);
    held_->transaction.drop();
}

// The previous directory is saved before switching, so the destructor can return to it.
WorkingDirectory::WorkingDirectory() {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "vessora-wd-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary working directory");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

// Leaves the directory before removing it; errors are ignored because a destructor must not throw.
WorkingDirectory::~WorkingDirectory() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

// Binary mode keeps the text's bytes as given, so the CRLF line ends of profileText reach the file
// unchanged.
void WorkingDirectory::write(const std::string& name, const std::string& text) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out << text;
}

void writeProfiles(const WorkingDirectory& dir, const TestDatabase& origin,
                   const TestDatabase& destination) {
    dir.write("Connection_Origem.conf", origin.profileText());
    dir.write("Connection_Destino.conf", destination.profileText());
}

} // namespace vessora::test
