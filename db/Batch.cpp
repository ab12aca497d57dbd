/*
 * Reads the client and server versions and, where the Firebird headers have it, wraps Firebird 4's
 * batch interface. A Batch prepares one statement and creates a batch on it, then takes rows
 * through add(), registering each non-null blob id with the batch, until execute() sends them in
 * one call and raises the first refused row as a Failure, or cancel() drops them. The Open struct
 * keeps the statement, batch, status and row copy together, so headers without the interface
 * compile to a stub whose constructor throws.
 */
#include "Batch.h"

#include "Bulk.h"
#include "ClientLibrary.h"
#include "Connection.h"
#include "Failure.h"
#include "HandleEnd.h"
#include "Quad.h"
#include "Status.h"
#include "TransactionOptions.h"

#include <cstdlib>
#include <firebird/Interface.h>

namespace vessora::db {

unsigned clientVersion() {
    return ClientLibrary::instance().version();
}

// Runs a one-row query in its own read-only snapshot, then parses text such as "4.0.2": major 4,
// minor 0 gives 4 * 256 + 0 = 1024; text with no dot after the major gets minor 0.
unsigned serverVersion(Connection& connection) {
    BulkTransaction tx(connection, TransactionOptions::readOnlySnapshot());
    Statement statement(connection, tx,
                        "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE");
    Cursor cursor = statement.open(tx);
    Message row = cursor.message();
    cursor.fetch(row);
    const std::string version(row.text(0));
    cursor.close();
    tx.commit();
    char* end = nullptr;
    const unsigned long major = std::strtoul(version.c_str(), &end, 10);
    const unsigned long minor = *end == '.' ? std::strtoul(end + 1, nullptr, 10) : 0;
    return static_cast<unsigned>(major << 8 | minor);
}

// Firebird 3's headers have no batch interface: a build with them never makes a batch.
#if FB_API_VER >= 40

namespace {

// Version 4.0 as major * 256 + minor, compared with both the client's and the server's.
constexpr unsigned firstBatchVersion = 4u << 8;

/// The batch's parameters: no record counts, a client-side buffer of `bufferBytes`, and blob
/// ids given by the engine to the blobs the rows register, when they have blob fields.
std::vector<unsigned char> batchParameters(std::size_t bufferBytes, bool blobs) {
    Status status;
    Firebird::IXpbBuilder* builder = ClientLibrary::instance().util().getXpbBuilder(
        &status, Firebird::IXpbBuilder::BATCH, nullptr, 0);
    struct Dispose {
        Firebird::IXpbBuilder* b;
        ~Dispose() { b->dispose(); }
    } disposeBuilder{builder};
    // Record counts off: execute() looks only for the first error, never at per-row counts.
    builder->insertInt(&status, Firebird::IBatch::TAG_RECORD_COUNTS, 0);
    builder->insertInt(&status, Firebird::IBatch::TAG_BUFFER_BYTES_SIZE,
                       static_cast<int>(bufferBytes));
    // The engine blob policy is set only when the layout has blob fields.
    if (blobs)
        builder->insertInt(&status, Firebird::IBatch::TAG_BLOB_POLICY,
                           Firebird::IBatch::BLOB_ID_ENGINE);
    const unsigned char* buffer = builder->getBuffer(&status);
    return {buffer, buffer + builder->getBufferLength(&status)};
}

/// A batch's completion state, disposed of at the end of the scope.
struct Completion {
    Firebird::IBatchCompletionState* state;
    ~Completion() {
        if (state)
            state->dispose();
    }
};

} // namespace

struct Batch::Open {
    Handle<Firebird::IStatement> statement;
    Handle<Firebird::IBatch> batch;
    Status status;
    /// The row being added, its blob ids replaced by those the batch registered.
    Message row;
    std::vector<unsigned> blobs;

    ~Open() {
        // The batch is released before the statement it was created from is freed.
        batch.reset();
        endHandleQuietly(statement, &Firebird::IStatement::free<Status>);
    }
};

bool batchesOn(Connection& connection) {
    return ClientLibrary::instance().version() >= firstBatchVersion &&
           serverVersion(connection) >= firstBatchVersion;
}

Batch::Batch(Connection& connection, BulkTransaction& tx, const std::string& sql,
             const Message& layout, std::size_t bufferBytes)
    : open_(std::make_unique<Open>()) {
    Open& o = *open_;
    // A copy of the layout that add() fills in only when there are blob fields.
    o.row = layout;
    for (unsigned i = 0; i < layout.size(); ++i)
        if (layout.field(i).type == fieldType::blob)
            o.blobs.push_back(i);
    // The SQL is converted into the connection's character set before it is prepared.
    const std::string text = connectionText(connection, sql);
    o.statement = Handle<Firebird::IStatement>(
        connection.attachment().prepare(&o.status, tx.get(), 0, text.c_str(),
                                        static_cast<unsigned>(connection.options().sqlDialect), 0));
    const std::vector<unsigned char> parameters = batchParameters(bufferBytes, !o.blobs.empty());
    o.batch = Handle<Firebird::IBatch>(o.statement->createBatch(
        &o.status, o.row.metadata(), static_cast<unsigned>(parameters.size()), parameters.data()));
    // Read from the same metadata the batch was created with.
    rowBytes_ = o.row.metadata()->getAlignedLength(&o.status);
}

void Batch::add(const Message& row) {
    Open& o = *open_;
    const unsigned char* data = row.data();
    // Without blob fields the caller's row is sent as it is; with them it is copied, so the
    // caller's ids stay unchanged.
    if (!o.blobs.empty()) {
        o.row.assign(row);
        for (unsigned i : o.blobs) {
            if (o.row.isNull(i))
                continue;
            // The id of a blob already written in the transaction is exchanged for the id the
            // batch registers for it; null blob fields are skipped.
            const ISC_QUAD written = quadOf(o.row.blobId(i));
            ISC_QUAD registered{};
            o.batch->registerBlob(&o.status, &written, &registered);
            o.row.setBlobId(i, blobIdOf(registered));
        }
        data = o.row.data();
    }
    o.batch->add(&o.status, 1, data);
    ++pending_;
}

void Batch::execute(BulkTransaction& tx) {
    // Nothing added means no round trip; pending_ is cleared before the call, so a throwing
    // execute leaves no rows counted.
    if (pending_ == 0)
        return;
    pending_ = 0;
    Open& o = *open_;
    const Completion done{o.batch->execute(&o.status, tx.get())};
    // Searching from position 0 gives the first refused row, or NO_MORE_ERRORS when every row went
    // in.
    const unsigned refused = done.state->findError(&o.status, 0);
    if (refused == Firebird::IBatchCompletionState::NO_MORE_ERRORS)
        return;
    // A fresh status from the master interface receives the refused row's error; it is disposed of
    // here only when getStatus itself throws.
    Firebird::IStatus* errors = ClientLibrary::instance().master().getStatus();
    try {
        done.state->getStatus(&o.status, errors, refused);
    } catch (...) {
        errors->dispose();
        throw;
    }
    throwFailureOf(errors);
}

void Batch::cancel() {
    if (pending_ == 0)
        return;
    pending_ = 0;
    // pending_ is cleared before the call, as in execute().
    open_->batch->cancel(&open_->status);
}

#else

struct Batch::Open {};

bool batchesOn(Connection&) {
    return false;
}

// With headers lacking the interface a Batch cannot be made; batchesOn returns false here, so
// callers that check it never get this far.
Batch::Batch(Connection&, BulkTransaction&, const std::string&, const Message&, std::size_t) {
    throw Failure("This program was built with Firebird headers that have no batch interface");
}

void Batch::add(const Message&) {}
void Batch::execute(BulkTransaction&) {}
void Batch::cancel() {}

#endif

Batch::~Batch() = default;
Batch::Batch(Batch&&) noexcept = default;
Batch& Batch::operator=(Batch&&) noexcept = default;

} // namespace vessora::db
