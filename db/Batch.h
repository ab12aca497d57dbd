#pragma once

#include "Message.h"

#include <cstddef>
#include <memory>
#include <string>

namespace vessora::db {

class BulkTransaction;
class Connection;

/// Whether rows can be sent through Firebird 4's batch interface on `connection`: this build's
/// Firebird headers have it, the client library loaded at run time is of version 4 or later,
/// and so is the server. A Firebird 3 server refuses a batch at once ("feature is not
/// supported"), a Firebird 3 client has no such call at all.
bool batchesOn(Connection& connection);

/// The version of the client library loaded at run time as major * 256 + minor (it loads the
/// library when no call has yet).
unsigned clientVersion();

/// The version of the server behind `connection` as major * 256 + minor, read from its
/// ENGINE_VERSION.
unsigned serverVersion(Connection& connection);

/// One prepared single-row statement, its rows gathered on the client and sent many at a time
/// through Firebird 4's batch interface: one round trip, and the server's work of one statement
/// execution, for all of them. Record counts are off (nothing reads them), and the batch stops
/// at the first row the server refuses, which execute() reports as a Failure with the server's
/// own message and codes. Blob fields carry the ids of blobs written in the load's transaction
/// (writeBlob); each is registered with the batch when its row is added. Use only where
/// batchesOn() says so; one thread, on the attachment it was made on.
class Batch {
public:
    /// Prepares `sql` in `transaction` and opens a batch of rows laid out as `layout`, whose
    /// client-side buffer may hold `bufferBytes`.
    Batch(Connection& connection, BulkTransaction& transaction, const std::string& sql,
          const Message& layout, std::size_t bufferBytes);
    Batch(Batch&&) noexcept;
    Batch& operator=(Batch&&) noexcept;
    ~Batch();

    /// Adds `row`, of the layout the batch was made with, to the rows not yet sent.
    void add(const Message& row);
    /// Sends and runs the rows added since the last execute(), in `transaction`; none may be
    /// lost silently: the first row refused throws Failure.
    void execute(BulkTransaction& transaction);
    /// Forgets the rows added and not sent (rolled back with their transaction).
    void cancel();
    /// Rows added since the last execute() or cancel().
    unsigned pending() const { return pending_; }
    /// The bytes a row takes in the batch's buffer.
    unsigned rowBytes() const { return rowBytes_; }

private:
    /// The statement and its batch: only where the headers have the interface.
    struct Open;
    std::unique_ptr<Open> open_;
    unsigned rowBytes_ = 0;
    unsigned pending_ = 0;
};

} // namespace vessora::db
