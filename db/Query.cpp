/*
 * Runs SQL text on a connection within a transaction. open() prepares the statement, keeping it
 * until setText() changes the text, asks the server to turn every non-text, non-blob column into
 * text, and fetches all rows into memory; fieldText() and next() then walk those rows with no
 * further server calls, and close() drops them. execute() runs text that returns no rows. The
 * query joins its transaction's list only on first use, and transactionGone() cuts that link.
 */
#include "Query.h"

#include "Ascii.h"
#include "Connection.h"
#include "Failure.h"
#include "HandleEnd.h"
#include "Status.h"
#include "Transaction.h"

#include <cstring>
#include <firebird/Interface.h>

namespace vessora::db {
namespace {

/// Where one column of a fetched row lies in the output message.
struct Column {
    unsigned type;
    unsigned offset;
    unsigned nullOffset;
};

// Every coerced column becomes a VARCHAR of this many bytes.
constexpr unsigned coercedTextLength = 64;

/// The statement's output as text: character columns as they are, every other column except
/// blobs converted to text by the server.
Firebird::IMessageMetadata* textOutput(Status& status, Firebird::IMessageMetadata& described) {
    Firebird::IMetadataBuilder* builder = described.getBuilder(&status);
    // Releases the builder on every exit from this function, including an exception.
    struct Release {
        Firebird::IMetadataBuilder* b;
        ~Release() { b->release(); }
    } releaseBuilder{builder};
    const unsigned count = described.getCount(&status);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned type = described.getType(&status, i);
        if (type == SQL_TEXT || type == SQL_VARYING || type == SQL_BLOB)
            continue;
        builder->setType(&status, i, SQL_VARYING);
        builder->setLength(&status, i, coercedTextLength);
        builder->setCharSet(&status, i, 0);
        builder->setScale(&status, i, 0);
    }
    return builder->getMetadata(&status);
}

} // namespace

/// Busy-start on entry and busy-end on exit of the outermost piece of work of a query.
class Query::Busy {
public:
    explicit Busy(Query& q) : q_(q) {
        // The depth counter fires busy-start only on entry from depth 0 and busy-end only on the
        // return to 0, so nested Busy objects give one pair.
        if (q_.busyDepth_++ == 0 && q_.busyStart_)
            q_.busyStart_();
    }
    ~Busy() {
        if (--q_.busyDepth_ == 0 && q_.busyEnd_)
            q_.busyEnd_();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    Query& q_;
};

Query::Query(Connection& connection, Transaction& transaction)
    : connection_(connection), transaction_(&transaction) {
    // Registered with the connection for the query's whole life; the destructor removes it.
    connection_.add(this);
}

Query::~Query() {
    closeQuietly();
    releaseStatement();
    // The transaction is told only if transaction() registered the query and the transaction still
    // exists.
    if (transaction_ && registered_)
        transaction_->remove(this);
    connection_.remove(this);
}

void Query::setBusyHandlers(Notification start, Notification end) {
    busyStart_ = std::move(start);
    busyEnd_ = std::move(end);
}

void Query::setText(std::string sql) {
    // Closing and freeing the prepared statement makes the next open() prepare the new text.
    close();
    releaseStatement();
    text_ = std::move(sql);
}

Transaction& Query::transaction() {
    if (!transaction_)
        throw Failure("The query's transaction no longer exists");
    if (!registered_) {
        transaction_->add(this);
        registered_ = true;
    }
    return *transaction_;
}

std::string Query::encoded(const std::string& text) const {
    return connection_.codec().encode(text);
}

std::string Query::decoded(std::string bytes) const {
    return connection_.codec().decode(bytes);
}

void Query::open() {
    // An open query is not read again; close() first to fetch afresh.
    if (open_)
        return;
    Firebird::IAttachment& attachment = connection_.attachment();
    Transaction& transaction = this->transaction();
    Status status;
    Handle<Firebird::IResultSet> cursor;
    Handle<Firebird::IMessageMetadata> output;
    {
        Busy busy(*this);
        if (!transaction.active())
            transaction.startAutomatically();
        if (!statement_) {
            const std::string sql = encoded(text_);
            statement_ = Handle<Firebird::IStatement>(
                attachment.prepare(&status, transaction.handle(), 0, sql.c_str(),
                                   static_cast<unsigned>(connection_.options().sqlDialect),
                                   Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        }
        Handle<Firebird::IMessageMetadata> described(statement_->getOutputMetadata(&status));
        output = Handle<Firebird::IMessageMetadata>(textOutput(status, *described.get()));
        // Marks the transaction in use from opening the cursor to the end of fetching; every
        // failure path calls abortUse() instead of endUse().
        transaction.beginUse();
        try {
            cursor = Handle<Firebird::IResultSet>(statement_->openCursor(
                &status, transaction.handle(), nullptr, nullptr, output.get(), 0));
        } catch (...) {
            transaction.abortUse();
            throw;
        }
    }
    try {
        // All rows are read before the query counts as open, so a failure leaves it closed with no
        // rows or columns.
        fetchAll(*cursor.get(), *output.get());
        cursor->close(&status);
        // A successful close has released the interface.
        cursor.drop();
    } catch (...) {
        rows_.clear();
        columns_.clear();
        transaction.abortUse();
        throw;
    }
    open_ = true;
    current_ = 0;
    // An empty result is at its end at once.
    eof_ = rows_.empty();
    transaction.endUse();
}

void Query::fetchAll(Firebird::IResultSet& cursor, Firebird::IMessageMetadata& output) {
    Busy busy(*this);
    Status status;
    const unsigned count = output.getCount(&status);
    std::vector<Column> layout(count);
    columns_.assign(count, {});
    for (unsigned i = 0; i < count; ++i) {
        layout[i] = {output.getType(&status, i), output.getOffset(&status, i),
                     output.getNullOffset(&status, i)};
        // Column names come from the aliases, decoded with the connection's codec.
        columns_[i] = decoded(output.getAlias(&status, i));
    }
    std::vector<unsigned char> buffer(output.getMessageLength(&status));
    rows_.clear();
    while (cursor.fetchNext(&status, buffer.data()) == Firebird::IStatus::RESULT_OK) {
        std::vector<std::optional<std::string>>& row = rows_.emplace_back(count);
        for (unsigned i = 0; i < count; ++i) {
            const Column& c = layout[i];
            // The two-byte null flag; a null column stays an empty optional in the row.
            if (*reinterpret_cast<const short*>(&buffer[c.nullOffset]))
                continue;
            const auto* data = reinterpret_cast<const char*>(&buffer[c.offset]);
            if (c.type == SQL_VARYING) {
                unsigned short length;
                std::memcpy(&length, data, sizeof length);
                row[i] = decoded(std::string(data + sizeof length, length));
            } else if (c.type == SQL_TEXT) {
                std::string text(data, output.getLength(&status, i));
                // Fixed-length text comes padded with blanks; the value is without them.
                text.erase(text.find_last_not_of(' ') + 1);
                row[i] = decoded(std::move(text));
            } else {
                row[i] = std::nullopt; // blob: not read as text
            }
        }
    }
}

void Query::close() {
    if (!open_)
        return;
    Busy busy(*this);
    rows_.clear();
    // shrink_to_fit returns the memory of a large result instead of only emptying the vector.
    rows_.shrink_to_fit();
    columns_.clear();
    open_ = false;
    eof_ = true;
    current_ = 0;
}

void Query::closeQuietly() noexcept {
    try {
        close();
    } catch (...) {
        // If close() throws, the query still counts as closed, though its rows may remain.
        open_ = false;
    }
}

std::string Query::fieldText(std::string_view column) const {
    if (!open_)
        throw Failure("The query is not open");
    if (rows_.empty())
        throw Failure("The query has no current row");
    // The first column whose name matches ignoring case wins; a null value reads as empty text.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (sameIgnoringCase(columns_[i], column)) {
            const std::optional<std::string>& value = rows_[current_][i];
            return value ? *value : std::string();
        }
    }
    throw Failure("The query has no column named " + std::string(column));
}

void Query::next() {
    // At the last row current_ stays put and only eof_ turns on, so fieldText() after the end
    // still reads the last row.
    if (current_ + 1 < rows_.size())
        ++current_;
    else
        eof_ = true;
}

void Query::execute() {
    Firebird::IAttachment& attachment = connection_.attachment();
    Transaction& transaction = this->transaction();
    {
        Busy busy(*this);
        if (!transaction.active())
            transaction.startAutomatically();
        // No prepared statement is kept; execute() sends the text as it stands each time.
        const std::string sql = encoded(text_);
        transaction.beginUse();
        try {
            Status status;
            // Prepared and executed by the server in one request.
            attachment.execute(&status, transaction.handle(), 0, sql.c_str(),
                               static_cast<unsigned>(connection_.options().sqlDialect), nullptr,
                               nullptr, nullptr, nullptr);
        } catch (...) {
            transaction.abortUse();
            throw;
        }
    }
    // Reached only after a successful execute; a failure has already called abortUse().
    transaction.endUse();
}

void Query::releaseStatement() noexcept {
    endHandleQuietly(statement_, &Firebird::IStatement::free<Status>);
}

void Query::transactionGone() noexcept {
    closeQuietly();
    // The pointer is dropped, so a later transaction() throws instead of reaching the vanished
    // transaction.
    transaction_ = nullptr;
    registered_ = false;
}

} // namespace vessora::db
