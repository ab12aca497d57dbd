#include "Bulk.h"

#include "ClientLibrary.h"
#include "Connection.h"
#include "Profile.h"
#include "Status.h"
#include "TextCodec.h"

#include <firebird/Interface.h>

namespace vessora::db {
namespace {

constexpr unsigned segmentSize = 65535;

/// A blob opened or created by this file; cancelled when it was not closed.
struct OpenBlob {
    Handle<Firebird::IBlob> blob;
    ~OpenBlob() {
        if (!blob)
            return;
        try {
            Status status;
            blob->cancel(&status);
            blob.drop();
        } catch (...) {
            blob.reset();
        }
    }
    void close() {
        Status status;
        blob->close(&status);
        blob.drop();
    }
};

ISC_QUAD toQuad(const BlobId& id) {
    ISC_QUAD q;
    q.gds_quad_high = static_cast<ISC_LONG>(id.high);
    q.gds_quad_low = id.low;
    return q;
}

} // namespace

BulkTransaction::BulkTransaction(Connection& connection, const TransactionOptions& options) {
    const std::vector<unsigned char> tpb = transactionParameterBlock(options);
    Status status;
    handle_ = Handle<Firebird::ITransaction>(connection.attachment().startTransaction(
        &status, static_cast<unsigned>(tpb.size()), tpb.data()));
}

BulkTransaction& BulkTransaction::operator=(BulkTransaction&& other) noexcept {
    if (this != &other) {
        rollbackQuietly();
        handle_ = std::move(other.handle_);
    }
    return *this;
}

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
    handle_->commitRetaining(&status);
}

void BulkTransaction::rollback() {
    if (!handle_)
        return;
    try {
        Status status;
        handle_->rollback(&status);
        handle_.drop();
    } catch (...) {
        // The server rolls back what an attachment leaves behind.
        handle_.reset();
        throw;
    }
}

void BulkTransaction::rollbackQuietly() noexcept {
    try {
        rollback();
    } catch (...) {
    }
}

MessageLayout layoutOf(Firebird::IMessageMetadata& m) {
    Status status;
    MessageLayout layout;
    const unsigned count = m.getCount(&status);
    layout.fields.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        Field& f = layout.fields[i];
        f.name = m.getField(&status, i);
        // Without the null bit, as Field says; a built metadata keeps it in the type.
        f.type = m.getType(&status, i) & ~1u;
        f.subType = m.getSubType(&status, i);
        f.scale = m.getScale(&status, i);
        f.length = m.getLength(&status, i);
        f.charSet = m.getCharSet(&status, i);
        f.offset = m.getOffset(&status, i);
        f.nullOffset = m.getNullOffset(&status, i);
    }
    layout.length = m.getMessageLength(&status);
    return layout;
}

MetadataBuilder::MetadataBuilder(unsigned count) {
    Status status;
    b_ = ClientLibrary::instance().master().getMetadataBuilder(&status, count);
}

MetadataBuilder::MetadataBuilder(Firebird::IMessageMetadata& metadata) {
    Status status;
    b_ = metadata.getBuilder(&status);
}

MetadataBuilder::~MetadataBuilder() {
    b_->release();
}

void MetadataBuilder::set(unsigned i, const Field& f) {
    Status status;
    b_->setType(&status, i, f.type | 1);
    b_->setSubType(&status, i, f.subType);
    b_->setLength(&status, i, f.length);
    b_->setCharSet(&status, i, f.charSet);
    b_->setScale(&status, i, f.scale);
}

Metadata MetadataBuilder::build() {
    Status status;
    return Metadata(b_->getMetadata(&status));
}

Cursor::~Cursor() {
    if (!rs_)
        return;
    try {
        close();
    } catch (...) {
        rs_.reset();
    }
}

bool Cursor::fetch(void* buffer) {
    Status status;
    return rs_->fetchNext(&status, buffer) == Firebird::IStatus::RESULT_OK;
}

void Cursor::close() {
    if (!rs_)
        return;
    Status status;
    rs_->close(&status);
    // A successful close has released the interface.
    rs_.drop();
}

Statement::Statement(Connection& connection, Firebird::ITransaction* transaction,
                     const std::string& sql) {
    const std::string text = connectionText(connection, sql);
    Status status;
    statement_ = Handle<Firebird::IStatement>(
        connection.attachment().prepare(&status, transaction, 0, text.c_str(),
                                        static_cast<unsigned>(connection.options().sqlDialect),
                                        Firebird::IStatement::PREPARE_PREFETCH_METADATA));
}

Statement::~Statement() {
    if (!statement_)
        return;
    try {
        Status status;
        statement_->free(&status);
        // A successful free has released the interface.
        statement_.drop();
    } catch (...) {
        statement_.reset();
    }
}

Metadata Statement::inputMetadata() const {
    Status status;
    return Metadata(statement_->getInputMetadata(&status));
}

Metadata Statement::outputMetadata() const {
    Status status;
    return Metadata(statement_->getOutputMetadata(&status));
}

void Statement::execute(Firebird::ITransaction* transaction, Firebird::IMessageMetadata* inMetadata,
                        const void* in) {
    Status status;
    statement_->execute(&status, transaction, inMetadata, const_cast<void*>(in), nullptr, nullptr);
}

Cursor Statement::open(Firebird::ITransaction* transaction, Firebird::IMessageMetadata* inMetadata,
                       const void* in, Firebird::IMessageMetadata* outMetadata) {
    Status status;
    return Cursor(statement_->openCursor(&status, transaction, inMetadata, const_cast<void*>(in),
                                         outMetadata, 0));
}

void readBlob(Firebird::IAttachment& attachment, Firebird::ITransaction* transaction,
              const BlobId& id, const SegmentSink& sink) {
    Status status;
    ISC_QUAD quad = toQuad(id);
    OpenBlob b{
        Handle<Firebird::IBlob>(attachment.openBlob(&status, transaction, &quad, 0, nullptr))};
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

BlobId writeBlob(Firebird::IAttachment& attachment, Firebird::ITransaction* transaction,
                 const std::function<void(const SegmentSink& write)>& fill) {
    Status status;
    ISC_QUAD quad{};
    OpenBlob b{
        Handle<Firebird::IBlob>(attachment.createBlob(&status, transaction, &quad, 0, nullptr))};
    fill([&](const unsigned char* data, unsigned length) {
        while (length > 0) {
            const unsigned n = length < segmentSize ? length : segmentSize;
            Status s;
            b.blob->putSegment(&s, n, data);
            data += n;
            length -= n;
        }
    });
    b.close();
    return {static_cast<std::uint32_t>(quad.gds_quad_high), quad.gds_quad_low};
}

std::string connectionText(const Connection& connection, const std::string& utf8) {
    return connection.codec().encode(utf8);
}

std::unique_ptr<Connection> openBulkConnection(const std::string& name, const std::string& file) {
    auto c = std::make_unique<Connection>(name);
    c->setErrorReporter([](const std::string&) {});
    c->loadProfile(file);
    std::vector<std::string> lines = c->profile().lines();
    // The first line of a name wins.
    lines.insert(lines.begin(), "CharacterSet=NONE");
    c->setProfile(Profile(std::move(lines)));
    c->nameSideOnRefusedLogin(file);
    c->open();
    return c;
}

} // namespace vessora::db
