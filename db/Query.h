#pragma once

#include "Handle.h"
#include "Notify.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

namespace vessora::db {

class Connection;
class Transaction;

/// An SQL text bound to a connection and a transaction. A query that returns rows is opened
/// and fetched whole to the client; any other is executed.
class Query {
public:
    Query(Connection& connection, Transaction& transaction);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    /// Sets the SQL text (UTF-8). An open query is closed first and its prepared statement
    /// released, so the next open or execute uses the new text.
    void setText(std::string sql);
    const std::string& text() const { return text_; }

    /// Prepares (starting the transaction automatically when it is not active), opens and
    /// fetches every row to the client, then closes the server cursor; the query stays open on
    /// its rows, standing on the first. Opens the connection first when it is closed.
    /// Does nothing when the query is already open.
    void open();

    /// Drops the fetched rows (and a server cursor still open). Does nothing when closed.
    void close();

    bool isOpen() const { return open_; }

    /// Rows fetched by the last open.
    std::size_t rowCount() const { return rows_.size(); }

    /// The named column (ignoring ASCII case) of the current row as text; null reads as empty.
    /// Throws Failure when the query is closed, has no current row, or has no such column.
    std::string fieldText(std::string_view column) const;

    /// Moves to the next row; at the last row nothing moves and eof() becomes true.
    void next();
    bool eof() const { return eof_; }

    /// Executes the text once in the query's transaction (started automatically when it is
    /// not active, and then committed at once). Opens the connection first when it is closed.
    void execute();

    /// Busy-start and busy-end around each open, fetch, close and execute; the end also on
    /// failure; nothing for work nested inside other work of the same query.
    void setBusyHandlers(Notification start, Notification end);

private:
    friend class Connection;
    friend class Transaction;

    class Busy;
    Transaction& transaction();
    void fetchAll(Firebird::IResultSet& cursor, Firebird::IMessageMetadata& output);
    std::string encoded(const std::string& text) const;
    std::string decoded(std::string bytes) const;
    void releaseStatement() noexcept;
    void transactionGone() noexcept;
    void closeQuietly() noexcept;

    Connection& connection_;
    Transaction* transaction_;
    std::string text_;
    Handle<Firebird::IStatement> statement_;
    std::vector<std::string> columns_;
    std::vector<std::vector<std::optional<std::string>>> rows_;
    std::size_t current_ = 0;
    bool open_ = false;
    bool eof_ = true;
    bool registered_ = false;
    int busyDepth_ = 0;
    Notification busyStart_;
    Notification busyEnd_;
};

} // namespace vessora::db
