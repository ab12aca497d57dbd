/*
 * Holds one attachment opened from a profile, together with the codec for its character set and
 * lists of the transactions, queries and orphaned transaction handles that live on it. open parses
 * the profile, checks the driver, builds the parameter block and attaches, restores the program's
 * signal handlers on every outcome, and rewrites refused attaches so they name the side. close
 * closes queries, commits active transactions and orphans, releases statements and then detaches.
 * Loading or setting a profile closes the connection first. If close throws in the destructor, the
 * error is reported, transactions are abandoned and handles are released without detaching.
 */
#include "Connection.h"

#include "Ascii.h"
#include "AttachRequest.h"
#include "ClientLibrary.h"
#include "ConfigFile.h"
#include "Failure.h"
#include "Query.h"
#include "Status.h"
#include "TextCodec.h"
#include "Transaction.h"

#include <algorithm>
#include <firebird/Interface.h>

namespace vessora::db {
namespace {

/// Only the Firebird driver exists in this build.
void checkDriver(const ConnectionOptions& options) {
    // An empty id and a wrong id get different messages; the comparison ignores case, so "fb"
    // passes.
    if (options.driverId.empty())
        throw Failure("The connection profile names no driver: DriverID must be FB");
    if (!sameIgnoringCase(options.driverId, "FB"))
        throw Failure("The connection profile names an unknown driver \"" + options.driverId +
                      "\": DriverID must be FB");
}

/// What follows the side's name in an attach the server refused, before the server's words.
const char* attachFailureWords(const ServerError& e) {
    // A login refusal is checked first, so a status that also carries network codes reads as a
    // refused login.
    if (e.has(isc_login))
        return " refused the login: ";
    if (e.has(isc_network_error) || e.has(isc_net_connect_err) || e.has(isc_net_lookup_err) ||
        e.has(isc_net_connect_listen_err))
        return " cannot be reached: ";
    return " cannot be opened: ";
}

/// The failure of an attachment refused because its user may not skip the database's
/// triggers: the server's words, who may, and the two ways a DBA gets there.
Failure triggersRefused(const std::string& side, const ConnectionOptions& options,
                        const Failure& f) {
    // A trusted login's user is the operating system's, which the profile does not name.
    const std::string user = options.userName.empty() ? "of the login" : options.userName;
    // With no user name, the text reads "the user of the login" and "GRANT RDB$ADMIN TO that
    // user".
    const std::string grantee = options.userName.empty() ? "that user" : options.userName;
    return Failure(side + " refused an attachment without its database triggers: " + f.what() +
                       "\nOnly SYSDBA, the database's owner and a user in the RDB$ADMIN role " +
                       "may attach so: grant the user " + user + " the role (GRANT RDB$ADMIN TO " +
                       grantee + ") and set RoleName=RDB$ADMIN in its profile, or log in as " +
                       "the owner",
                   f.server());
}

} // namespace

Connection::Connection(std::string name) : name_(std::move(name)) {}

Connection::~Connection() {
    try {
        close();
    } catch (const std::exception& e) {
        if (reporter_)
            reporter_(name_ + ": the connection could not be closed cleanly: " + e.what());
        // Each transaction is abandoned, and each orphan handle is released without a commit.
        for (Transaction* t : transactions_)
            t->abandon();
        for (Handle<Firebird::ITransaction>& orphan : orphans_)
            orphan.reset();
        orphans_.clear();
        // Released without detach: the server rolls back what it could not commit.
        attachment_.reset();
    }
}

void Connection::loadProfile(const std::filesystem::path& file) {
    // Read before closing: if the file cannot be read, Failure is thrown and the connection stays
    // as it was, still open with its old profile.
    std::vector<std::string> lines = readConfigFile(file);
    close();
    profile_ = Profile(std::move(lines));
}

void Connection::setProfile(Profile profile) {
    close();
    profile_ = std::move(profile);
}

void Connection::open() {
    if (connected())
        return;
    // Parsed again on each open; the connection's own databaseTriggers_ setting replaces whatever
    // the profile says.
    ConnectionOptions options = parseOptions(profile_);
    options.databaseTriggers = databaseTriggers_;
    checkDriver(options);
    // Built before attaching, so a character set the system cannot convert throws before any
    // attachment exists.
    CharacterSetCodec codec(options.characterSet);
    ClientLibrary& client = ClientLibrary::instance();
    AttachRequest request = makeAttachRequest(options, client.version());
    const std::vector<unsigned char> block =
        encodeParameterBlock(client.util(), request.parameters);
    // From 2.5 on the database name travels as UTF-8 (flagged in the block); before, as 8-bit.
    const std::string database =
        client.version() >= (2u << 8 | 5u) ? request.database : utf8ToLatin1(request.database);
    Status status;
    // Its destructor runs whether or not the attach throws.
    struct RestoreSignals {
        ClientLibrary& c;
        ~RestoreSignals() { c.restoreProgramSignals(); }
    } restoreSignals{client};
    try {
        Firebird::IAttachment* attachment = client.provider().attachDatabase(
            &status, database.c_str(), static_cast<unsigned>(block.size()), block.data());
        attachment_ = Handle<Firebird::IAttachment>(attachment);
    } catch (const Failure& f) {
        if (options.databaseTriggers == DatabaseTriggers::Skip &&
            f.server().has(isc_adm_task_denied))
            throw triggersRefused(side_.empty() ? "The database" : side_, options, f);
        // Rethrown unchanged when no side is named or when the failure carries no server codes.
        if (side_.empty() || f.server().codes.empty())
            throw;
        throw Failure(side_ + attachFailureWords(f.server()) + f.what(), f.server());
    }
    // Options and codec are stored only after the attach succeeds; afterConnect_ then sees a
    // connected object.
    options_ = std::move(options);
    codec_ = std::move(codec);
    if (afterConnect_)
        afterConnect_();
}

void Connection::nameSideInAttachFailures(const std::filesystem::path& file) {
    // The two known names become "origin" and "destination", and any other name is used as it is;
    // for example "the origin database (/path/a.conf)".
    const char* side = name_ == "Connection_Origem"    ? "origin"
                       : name_ == "Connection_Destino" ? "destination"
                                                       : name_.c_str();
    side_ = std::string("the ") + side + " database (" + file.string() + ")";
}

void Connection::close() {
    if (!connected())
        return;
    // Queries are closed before transactions commit, and their statements are released only after
    // orphans are committed, all before the detach.
    for (Query* q : queries_)
        q->closeQuietly();
    for (Transaction* t : transactions_)
        if (t->active())
            t->commitAll();
    commitOrphans();
    for (Query* q : queries_)
        q->releaseStatement();
    Status status;
    attachment_->detach(&status);
    attachment_.drop();
    if (afterDisconnect_)
        afterDisconnect_();
}

Firebird::IAttachment& Connection::attachment() {
    // Opens the connection on demand, so Failure from open can arise here.
    open();
    return *attachment_.get();
}

void Connection::remove(Transaction* t) {
    // std::erase removes every occurrence of the pointer.
    std::erase(transactions_, t);
}

void Connection::remove(Query* q) {
    std::erase(queries_, q);
}

void Connection::adopt(Handle<Firebird::ITransaction> orphan) {
    orphans_.push_back(std::move(orphan));
}

void Connection::commitOrphans() {
    // Committed from last to first; each handle leaves the list only after its commit returns.
    while (!orphans_.empty()) {
        Status status;
        orphans_.back()->commit(&status);
        orphans_.back().drop();
        orphans_.pop_back();
    }
}

} // namespace vessora::db
