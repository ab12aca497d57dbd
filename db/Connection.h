#pragma once

#include "CharacterSetCodec.h"
#include "ConnectionOptions.h"
#include "Handle.h"
#include "Notify.h"
#include "Profile.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird

namespace vessora::db {

class Transaction;
class Query;

/// One database connection: its profile, its single attachment, and the transactions and
/// queries bound to it. Not copyable or movable: transactions and queries hold on to it.
class Connection {
public:
    /// `name` is used only in failures reported during destruction.
    explicit Connection(std::string name);
    /// Closes an open connection (committing what is active); a failure then goes to the
    /// error reporter, and the attachment is dropped so the program can still end.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& name() const { return name_; }
    const Profile& profile() const { return profile_; }

    /// Replaces the whole profile with the lines of `file` (relative names resolved against
    /// the current directory now). The file is read first: when it cannot be, nothing changes.
    /// Then an open connection is closed, and the new lines take effect; it stays closed.
    void loadProfile(const std::filesystem::path& file);

    /// Replaces the whole profile (an open connection is closed first); it stays closed.
    void setProfile(Profile profile);

    /// Attaches with the current profile and sends AfterConnect. Does nothing when open.
    /// On failure the connection stays closed and nothing is sent.
    void open();

    /// From now on an attach the server refuses at open() fails naming this connection's side
    /// and `file`, its profile, before the server's words, so that a user with two profiles
    /// knows which to mend: "the origin database (Connection_Origem.conf) refused the login: "
    /// for a login, "... cannot be reached: " for a server the network does not reach (a wrong
    /// host or port), "... cannot be opened: " for any other refusal (a wrong path). The
    /// server's codes stay with the failure. Without it the server's words stand alone, as
    /// vessora-prep shows them.
    void nameSideInAttachFailures(const std::filesystem::path& file);

    /// Whether the server runs the database's own triggers for this connection's attachments
    /// (see DatabaseTriggers); Fire unless set. Takes effect at the next open() and is kept
    /// when the profile changes. With Skip, an attachment the server refuses because the user
    /// may not skip them fails saying so and what to change in the profile.
    void setDatabaseTriggers(DatabaseTriggers triggers) { databaseTriggers_ = triggers; }

    /// Closes every query, commits every active transaction, detaches and sends
    /// AfterDisconnect. Does nothing when closed. A failing commit leaves it open and active.
    void close();

    bool connected() const { return static_cast<bool>(attachment_); }

    void setAfterConnect(Notification handler) { afterConnect_ = std::move(handler); }
    void setAfterDisconnect(Notification handler) { afterDisconnect_ = std::move(handler); }
    void setErrorReporter(ErrorReporter reporter) { reporter_ = std::move(reporter); }

    /// Options of the open attachment (parsed from the profile at open).
    const ConnectionOptions& options() const { return options_; }
    /// The text of the open attachment: UTF-8 to its character set and back.
    const CharacterSetCodec& codec() const { return codec_; }

    /// The open attachment; opens the connection first when it is closed.
    Firebird::IAttachment& attachment();

private:
    friend class Transaction;
    friend class Query;

    void add(Transaction* t) { transactions_.push_back(t); }
    void add(Query* q) { queries_.push_back(q); }
    void remove(Transaction* t);
    void remove(Query* q);
    /// Takes over the active Firebird transaction of a Transaction being destroyed, so that its
    /// work is still committed when the connection closes.
    void adopt(Handle<Firebird::ITransaction> orphan);
    void commitOrphans();

    std::string name_;
    /// Set by nameSideInAttachFailures: what a refused attach names; empty for none.
    std::string side_;
    DatabaseTriggers databaseTriggers_ = DatabaseTriggers::Fire;
    Profile profile_ = Profile::builtIn();
    ConnectionOptions options_;
    CharacterSetCodec codec_;
    Handle<Firebird::IAttachment> attachment_;
    std::vector<Transaction*> transactions_;
    std::vector<Query*> queries_;
    std::vector<Handle<Firebird::ITransaction>> orphans_;
    Notification afterConnect_;
    Notification afterDisconnect_;
    ErrorReporter reporter_ = reportToStandardError;
};

} // namespace vessora::db
