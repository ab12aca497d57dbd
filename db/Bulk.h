#pragma once

// The data layer for bulk work: transactions with options, prepared statements with messages
// in the client's native formats, a streaming cursor and blobs by segments. Below the six
// components of the window and the preparation, which keep their own behaviour. One thread
// uses these objects, on an attachment of its own.

#include "Handle.h"
#include "TransactionOptions.h"

#include <cstdint>
#include <firebird/Interface.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vessora::db {

class Connection;

/// A transaction started with explicit options. Move-only. Destroyed while active it is rolled
/// back (quietly: a destructor cannot report).
class BulkTransaction {
public:
    BulkTransaction(Connection& connection, const TransactionOptions& options);
    BulkTransaction(BulkTransaction&&) noexcept = default;
    BulkTransaction& operator=(BulkTransaction&& other) noexcept;
    ~BulkTransaction();

    void commit();
    /// Commits what was done and goes on in the same transaction, keeping its reservations:
    /// no other writer slips in between two commits of a load.
    void commitRetaining();
    void rollback();
    bool active() const { return static_cast<bool>(handle_); }
    Firebird::ITransaction* get() const { return handle_.get(); }

private:
    void rollbackQuietly() noexcept;
    Handle<Firebird::ITransaction> handle_;
};

/// Shared handle on a message's metadata.
using Metadata = Handle<Firebird::IMessageMetadata>;

/// One field of a message as the client lays it out.
struct Field {
    std::string name;
    unsigned type = 0; ///< SQL_LONG, SQL_VARYING, ... without the null bit
    int subType = 0;
    int scale = 0;
    unsigned length = 0; ///< bytes of the value (of the text, for SQL_VARYING without its count)
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

/// The layout of a message: its fields and its length.
struct MessageLayout {
    std::vector<Field> fields;
    unsigned length = 0;
};

MessageLayout layoutOf(Firebird::IMessageMetadata& metadata);

/// Builds a metadata of `count` fields.
class MetadataBuilder {
public:
    explicit MetadataBuilder(unsigned count);
    /// Starts from `metadata`'s own fields.
    explicit MetadataBuilder(Firebird::IMessageMetadata& metadata);
    ~MetadataBuilder();
    MetadataBuilder(const MetadataBuilder&) = delete;
    MetadataBuilder& operator=(const MetadataBuilder&) = delete;

    /// Sets field `i` as `field` says (type, sub-type, scale, length, character set; nullable).
    void set(unsigned i, const Field& field);
    Metadata build();

private:
    Firebird::IMetadataBuilder* b_;
};

/// A cursor over a statement's rows, fetched one at a time into the caller's buffer.
class Cursor {
public:
    Cursor() = default;
    explicit Cursor(Firebird::IResultSet* rs) : rs_(rs) {}
    Cursor(Cursor&&) noexcept = default;
    Cursor& operator=(Cursor&&) noexcept = default;
    ~Cursor();

    /// The next row into `buffer` (laid out as the output metadata of the open says); false
    /// after the last row.
    bool fetch(void* buffer);
    void close();

private:
    Handle<Firebird::IResultSet> rs_;
};

/// A statement prepared once on an attachment and run many times.
class Statement {
public:
    Statement(Connection& connection, Firebird::ITransaction* transaction, const std::string& sql);
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;
    ~Statement();

    Metadata inputMetadata() const;
    Metadata outputMetadata() const;

    /// Runs it with the input message `in` (laid out as `inMetadata` says; null for none).
    void execute(Firebird::ITransaction* transaction, Firebird::IMessageMetadata* inMetadata,
                 const void* in);
    /// Opens a cursor whose rows are laid out as `outMetadata` says.
    Cursor open(Firebird::ITransaction* transaction, Firebird::IMessageMetadata* inMetadata,
                const void* in, Firebird::IMessageMetadata* outMetadata);

private:
    Handle<Firebird::IStatement> statement_;
};

/// Firebird's blob id (ISC_QUAD) as stored in a message.
struct BlobId {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
};

/// Takes the bytes of one segment.
using SegmentSink = std::function<void(const unsigned char* data, unsigned length)>;

/// Reads the blob `id` segment by segment; memory does not depend on its size.
void readBlob(Firebird::IAttachment& attachment, Firebird::ITransaction* transaction,
              const BlobId& id, const SegmentSink& sink);

/// Writes a new blob from what `fill` hands to the writer it is given, segment by segment, and
/// returns its id.
BlobId writeBlob(Firebird::IAttachment& attachment, Firebird::ITransaction* transaction,
                 const std::function<void(const SegmentSink& write)>& fill);

/// A connection for bulk work from the configuration file `file`, open: without a connection
/// character set (whatever the file says), so that text crosses in its columns' own
/// character sets, byte for byte, and failures reach the caller only as exceptions; a refused
/// login names the side and `file`.
std::unique_ptr<Connection> openBulkConnection(const std::string& name, const std::string& file);

/// Statement text on `connection` (the connection's character set).
std::string connectionText(const Connection& connection, const std::string& utf8);

} // namespace vessora::db
