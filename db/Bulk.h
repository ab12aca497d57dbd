#pragma once

// The data layer for bulk work: transactions with options, prepared statements with messages
// in the client's native formats, a streaming cursor and blobs by segments. Below the six
// components of the window and the preparation, which keep their own behaviour. One thread
// uses these objects, on an attachment of its own.

#include "ConnectionOptions.h"
#include "Handle.h"
#include "Message.h"
#include "TransactionOptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Firebird {
class IResultSet;
class IStatement;
class ITransaction;
} // namespace Firebird

namespace vessora::db {

class Connection;
class Status;

/// A transaction started with explicit options. Move-only. Destroyed while active it is rolled
/// back (quietly: a destructor cannot report).
class BulkTransaction {
public:
    BulkTransaction(Connection& connection, const TransactionOptions& options);
    BulkTransaction(BulkTransaction&&) noexcept;
    BulkTransaction& operator=(BulkTransaction&& other) noexcept;
    ~BulkTransaction();

    void commit();
    /// Commits what was done and goes on in the same transaction, keeping its reservations:
    /// no other writer slips in between two commits of a load.
    void commitRetaining();
    void rollback();
    bool active() const { return static_cast<bool>(handle_); }

private:
    friend class Statement;
    friend class Batch;
    friend class ArraySlice;
    friend void readBlob(Connection&, BulkTransaction&, const BlobId&,
                         const std::function<void(const unsigned char*, unsigned)>&);
    friend BlobId writeBlob(
        Connection&, BulkTransaction&,
        const std::function<void(const std::function<void(const unsigned char*, unsigned)>&)>&);
    Firebird::ITransaction* get() const { return handle_.get(); }

    void rollbackQuietly() noexcept;
    Handle<Firebird::ITransaction> handle_;
};

/// A cursor over a statement's rows, fetched one at a time into a message of the layout it
/// was opened with. One status serves all its fetches.
class Cursor {
public:
    Cursor();
    Cursor(Cursor&&) noexcept;
    Cursor& operator=(Cursor&&) noexcept;
    ~Cursor();

    /// The next row into `row`, a message of the cursor's layout (Statement::open); false
    /// after the last row.
    bool fetch(Message& row);
    void close();
    /// A message of the cursor's layout for fetch(), every field null.
    Message message() const { return layout_; }

private:
    friend class Statement;
    Cursor(Firebird::IResultSet* rs, std::unique_ptr<Status> status, const Message& layout);

    Handle<Firebird::IResultSet> rs_;
    std::unique_ptr<Status> status_;
    /// A message of the rows' layout, for fetch() to check against.
    Message layout_;
};

/// A statement prepared once on an attachment and run many times. One status serves all
/// its runs.
class Statement {
public:
    Statement(Connection& connection, BulkTransaction& transaction, const std::string& sql);
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    /// A message of its parameters, every one null.
    Message inputMessage() const;
    /// A message of its rows' fields as the server describes them, every one null.
    Message outputMessage() const;

    /// Runs it without parameters.
    void execute(BulkTransaction& transaction);
    /// Runs it with the parameters `in` (of the statement's input layout or of another that
    /// the server converts).
    void execute(BulkTransaction& transaction, const Message& in);
    /// Opens a cursor whose rows are laid out as outputMessage() gives them.
    Cursor open(BulkTransaction& transaction);
    Cursor open(BulkTransaction& transaction, const Message& in);
    /// Opens a cursor whose rows are laid out as `as` is (the server converts them to its
    /// fields' types): fetch() takes `as` or a copy of it.
    Cursor openAs(BulkTransaction& transaction, const Message& in, const Message& as);

private:
    Handle<Firebird::IStatement> statement_;
    std::unique_ptr<Status> status_;
};

/// Takes the bytes of one segment.
using SegmentSink = std::function<void(const unsigned char* data, unsigned length)>;

/// Reads the blob `id` segment by segment; memory does not depend on its size.
void readBlob(Connection& connection, BulkTransaction& transaction, const BlobId& id,
              const SegmentSink& sink);

/// Writes a new blob from what `fill` hands to the writer it is given, segment by segment, and
/// returns its id.
BlobId writeBlob(Connection& connection, BulkTransaction& transaction,
                 const std::function<void(const SegmentSink& write)>& fill);

/// A connection for bulk work from the configuration file `file`, open: without a connection
/// character set (whatever the file says), so that text crosses in its columns' own
/// character sets, byte for byte, and failures reach the caller only as exceptions; a refused
/// login names the side and `file`. `triggers`: whether the database's own triggers run for it.
std::unique_ptr<Connection> openBulkConnection(const std::string& name, const std::string& file,
                                               DatabaseTriggers triggers);

/// Statement text on `connection` (the connection's character set).
std::string connectionText(const Connection& connection, const std::string& utf8);

} // namespace vessora::db
