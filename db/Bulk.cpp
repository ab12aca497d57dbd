/*
 * Wraps the client's transaction, statement, cursor and blob interfaces in move-only owners for
 * bulk reading and loading. A BulkTransaction starts from a transaction parameter block;
 * Statements are prepared in it with metadata prefetched and open Cursors whose rows are fetched
 * into Messages of the cursor's own layout. Blobs are read and written in segments of at most
 * 65535 bytes through a sink callback. Each owner ends its handle quietly in its destructor when
 * it was not ended explicitly, and commit and close drop their handle only after the call returns.
 */
#include "Bulk.h"

#include "Connection.h"
#include "Failure.h"
#include "HandleEnd.h"
#include "Profile.h"
#include "Quad.h"
#include "Status.h"
#include "TextCodec.h"

#include <firebird/Interface.h>

namespace vessora::db {
namespace {

// The largest length a Firebird blob segment can have.
constexpr unsigned segmentSize = 65535;

/// A blob opened or created by this file; cancelled when it was not closed.
struct OpenBlob {
    Handle<Firebird::IBlob> blob;
    ~OpenBlob() { endHandleQuietly(blob, &Firebird::IBlob::cancel<Status>); }
    // Dropped only after close returns, so a failing close leaves the blob for the destructor to
    // cancel.
    void close() {
        Status status;
        blob->close(&status);
        blob.drop();
    }
};

} // namespace

BulkTransaction::BulkTransaction(Connection& connection, const TransactionOptions& options) {
    const std::vector<unsigned char> tpb = transactionParameterBlock(options);
    Status status;
    handle_ = Handle<Firebird::ITransaction>(connection.attachment().startTransaction(
        &status, static_cast<unsigned>(tpb.size()), tpb.data()));
}

BulkTransaction::BulkTransaction(BulkTransaction&&) noexcept = default;

// The transaction held here is rolled back before the other's is taken over.
BulkTransaction& BulkTransaction::operator=(BulkTransaction&& other) noexcept {
    if (this != &other) {
        rollbackQuietly();
        handle_ = std::move(other.handle_);
    }
    return *this;
}

// A transaction neither committed nor rolled back is rolled back without throwing.
BulkTransaction::~BulkTransaction() {
    rollbackQuietly();
}

void BulkTransaction::commit() {
    Status status;
    handle_->commit(&status);
    // A successful commit has released the interface.
    handle_.drop();
}

void BulkTransaction::commitRetaining() {
    Status status;
    // Commits the work so far and keeps the same handle for further work, so nothing is dropped.
    handle_->commitRetaining(&status);
}

void BulkTransaction::rollback() {
    endHandle(handle_, &Firebird::ITransaction::rollback<Status>);
}

void BulkTransaction::rollbackQuietly() noexcept {
    endHandleQuietly(handle_, &Firebird::ITransaction::rollback<Status>);
}

Cursor::Cursor() = default;
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;

Cursor::Cursor(Firebird::IResultSet* rs, std::unique_ptr<Status> status, const Message& layout)
    : rs_(rs), status_(std::move(status)), layout_(layout) {}

// A destructor must not throw: when close fails, the result set is released without being closed.
Cursor::~Cursor() {
    if (!rs_)
        return;
    try {
        close();
    } catch (...) {
        rs_.reset();
    }
}

bool Cursor::fetch(Message& row) {
    // A message of another layout would let the server write a row of a different size into its
    // buffer.
    if (!row.sameLayout(layout_))
        throw Failure("A row is fetched into a message of another layout than its cursor's");
    // Only RESULT_OK counts as a row; end of data returns false.
    return rs_->fetchNext(status_.get(), row.data()) == Firebird::IStatus::RESULT_OK;
}

void Cursor::close() {
    if (!rs_)
        return;
    rs_->close(status_.get());
    // A successful close has released the interface.
    rs_.drop();
}

// Each statement and cursor has its own heap-allocated status, so its address stays the same when
// the owner is moved.
Statement::Statement(Connection& connection, BulkTransaction& transaction, const std::string& sql)
    : status_(std::make_unique<Status>()) {
    const std::string text = connectionText(connection, sql);
    statement_ = Handle<Firebird::IStatement>(
        connection.attachment().prepare(status_.get(), transaction.get(), 0, text.c_str(),
                                        static_cast<unsigned>(connection.options().sqlDialect),
                                        Firebird::IStatement::PREPARE_PREFETCH_METADATA));
}

Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;

Statement::~Statement() {
    endHandleQuietly(statement_, &Firebird::IStatement::free<Status>);
}

Message Statement::inputMessage() const {
    return Message(statement_->getInputMetadata(status_.get()));
}

Message Statement::outputMessage() const {
    return Message(statement_->getOutputMetadata(status_.get()));
}

void Statement::execute(BulkTransaction& transaction) {
    statement_->execute(status_.get(), transaction.get(), nullptr, nullptr, nullptr, nullptr);
}

void Statement::execute(BulkTransaction& transaction, const Message& in) {
    statement_->execute(status_.get(), transaction.get(), in.metadata(),
                        const_cast<unsigned char*>(in.data()), nullptr, nullptr);
}

Cursor Statement::open(BulkTransaction& transaction) {
    return openAs(transaction, Message(), outputMessage());
}

Cursor Statement::open(BulkTransaction& transaction, const Message& in) {
    return openAs(transaction, in, outputMessage());
}

// `as` becomes the output layout, so a caller can ask for the columns in another form than the
// statement's own; the cursor keeps it to check every fetch.
Cursor Statement::openAs(BulkTransaction& transaction, const Message& in, const Message& as) {
    auto status = std::make_unique<Status>();
    Firebird::IResultSet* rs =
        statement_->openCursor(status.get(), transaction.get(), in.metadata(),
                               const_cast<unsigned char*>(in.data()), as.metadata(), 0);
    return Cursor(rs, std::move(status), as);
}

void readBlob(Connection& connection, BulkTransaction& transaction, const BlobId& id,
              const SegmentSink& sink) {
    Status status;
    ISC_QUAD quad = quadOf(id);
    OpenBlob b{Handle<Firebird::IBlob>(
        connection.attachment().openBlob(&status, transaction.get(), &quad, 0, nullptr))};
    // One buffer of the largest segment size, reused for every getSegment call.
    std::vector<unsigned char> buffer(segmentSize);
    for (;;) {
        unsigned got = 0;
        const int result =
            b.blob->getSegment(&status, static_cast<unsigned>(buffer.size()), buffer.data(), &got);
        if (result == Firebird::IStatus::RESULT_NO_DATA)
            break;
        // A segment longer than the buffer arrives in pieces (RESULT_SEGMENT); each is data.
        if (got > 0)
            sink(buffer.data(), got);
    }
    b.close();
}

BlobId writeBlob(Connection& connection, BulkTransaction& transaction,
                 const std::function<void(const SegmentSink& write)>& fill) {
    Status status;
    // A zero id asks for a new blob; createBlob fills in its id, returned once the blob is closed.
    ISC_QUAD quad{};
    OpenBlob b{Handle<Firebird::IBlob>(
        connection.attachment().createBlob(&status, transaction.get(), &quad, 0, nullptr))};
    // Data given to the sink is cut into segments of at most segmentSize: e.g. 150000 bytes go out
    // as 65535, 65535 and 18930.
    fill([&](const unsigned char* data, unsigned length) {
        while (length > 0) {
            const unsigned n = length < segmentSize ? length : segmentSize;
            b.blob->putSegment(&status, n, data);
            data += n;
            length -= n;
        }
    });
    b.close();
    return blobIdOf(quad);
}

std::string connectionText(const Connection& connection, const std::string& utf8) {
    return connection.codec().encode(utf8);
}

std::unique_ptr<Connection> openBulkConnection(const std::string& name, const std::string& file,
                                               DatabaseTriggers triggers) {
    auto c = std::make_unique<Connection>(name);
    // The reporter discards every message given to it.
    c->setErrorReporter([](const std::string&) {});
    c->setDatabaseTriggers(triggers);
    c->loadProfile(file);
    std::vector<std::string> lines = c->profile().lines();
    // The first line of a name wins.
    lines.insert(lines.begin(), "CharacterSet=NONE");
    c->setProfile(Profile(std::move(lines)));
    c->nameSideInAttachFailures(file);
    c->open();
    return c;
}

} // namespace vessora::db
