/*
 * Builds the SQL that writes rows on the destination and runs it in lanes. blockRows sizes an
 * EXECUTE BLOCK from its text, parameter and message limits, and blockText and batchText produce
 * the statements. A BlockLane copies each row's fields into a block's message, executed once all
 * its rows are filled, or into a batch sent every batchRows_ rows. flush() sends a partial block
 * through a statement sized to the rows left.
 */
#include "BlockLanes.h"

#include "db/SqlText.h"

#include <algorithm>

namespace vessora::copy {

using db::columnList;
using db::sqlName;

namespace {

/// The statement that writes one row of `values` into `columns` of `table`.
std::string rowStatement(const std::string& table, const std::vector<std::string>& columns,
                         const std::string& values, const std::vector<std::string>& matching) {
    const std::string into =
        "INTO " + sqlName(table) + " (" + columnList(columns) + ") VALUES (" + values + ")";
    if (matching.empty())
        return "INSERT " + into;
    return "UPDATE OR INSERT " + into + " MATCHING (" + columnList(matching) + ")";
}

} // namespace

unsigned blockRows(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<db::Field>& parameters,
                   const std::vector<std::string>& matching) {
    // Clamped to one so that the division by n below stays defined.
    const std::size_t n = std::max<std::size_t>(1, columns.size());
    std::size_t text = 40;
    // Each column adds its parameter declaration (a name, TYPE OF COLUMN table.column, = ?) and
    // its :Pn in the row's INSERT; the constants cover keywords and separators.
    for (const std::string& c : columns)
        text += 30 + sqlName(table).size() + sqlName(c).size() + 8;
    text += 20 + sqlName(table).size() + columnList(columns).size() + 8 * n;
    if (!matching.empty())
        text += 30 + columnList(matching).size();
    // A field, its null flag and at most the alignment of the next.
    std::size_t length = 0;
    for (const db::Field& f : parameters)
        length += db::valueBytes(f) + 2 + 8;
    // The smallest of the limits wins. For 10 columns of 100-byte values, the parameter limit
    // allows 1200 / 10 = 120 rows and the message limit 60000 / ((100 + 10) * 10) = 54, so 54 rows
    // unless the text is tighter.
    std::size_t rows = blockRowLimit;
    rows = std::min(rows, blockTextLimit / text);
    rows = std::min(rows, blockParameterLimit / n);
    rows = std::min(rows, blockMessageLimit / std::max<std::size_t>(1, length));
    return static_cast<unsigned>(std::max<std::size_t>(1, rows));
}

std::string blockText(const std::string& table, const std::vector<std::string>& columns,
                      const std::vector<std::string>& types, unsigned rows,
                      const std::vector<std::string>& matching) {
    const std::size_t n = columns.size();
    std::string sql = "EXECUTE BLOCK (";
    std::string body;
    for (unsigned r = 0; r < rows; ++r) {
        std::string values;
        for (std::size_t c = 0; c < n; ++c) {
            // Parameters are numbered through the whole block, row by row. With 3 columns, row 2
            // uses P6, P7 and P8, matching the field order of the message makeBlock builds.
            const std::string p = "P" + std::to_string(r * n + c);
            sql += (r || c ? ", " : "") + p + " " + types[c] + " = ?";
            values += (c ? ", :" : ":") + p;
        }
        body += rowStatement(table, columns, values, matching) + "; ";
    }
    return sql + ") AS BEGIN " + body + "END";
}

std::string batchText(const std::string& table, const std::vector<std::string>& columns,
                      const std::vector<std::string>& types,
                      const std::vector<std::string>& matching) {
    std::string values;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // A type starting with "TYPE OF COLUMN" binds the parameter as the column's own type; any
        // other declared type is cast in the statement.
        const bool own = types[c].rfind("TYPE OF COLUMN ", 0) == 0;
        values += (c ? ", " : "") + (own ? std::string("?") : "CAST(? AS " + types[c] + ")");
    }
    return rowStatement(table, columns, values, matching);
}

BlockLane::BlockLane(db::Connection& destination, const catalogue::TableCopy& table,
                     LaneShape shape, bool batch)
    : destination_(destination), table_(table), shape_(std::move(shape)), batch_(batch) {}

void BlockLane::prepare(db::BulkTransaction& tx) {
    if (batch_) {
        if (rows_)
            return;
        row_ = db::Message(shape_.fields);
        rows_.emplace(destination_, tx,
                      batchText(table_.name, table_.columns, shape_.types, shape_.matching), row_,
                      batchBufferBytes);
        // Rows per send are batchBytes divided by one row's bytes, kept between 1 and
        // batchRowLimit. For example, 800-byte rows give 4 MiB / 800 = 5242, which is cut to 5000.
        batchRows_ = static_cast<unsigned>(std::clamp<std::size_t>(
            batchBytes / std::max(1u, rows_->rowBytes()), 1, batchRowLimit));
        return;
    }
    if (!block_.statement)
        block_ =
            makeBlock(tx, blockRows(table_.name, table_.columns, shape_.fields, shape_.matching));
}

void BlockLane::addToBatch(db::BulkTransaction& tx, const db::Message& row) {
    for (std::size_t c = 0; c < shape_.source.size(); ++c)
        row_.copyField(static_cast<unsigned>(c), row, shape_.source[c]);
    rows_->add(row_);
    // The batch is sent as soon as it holds batchRows_ rows; the rest waits for flush().
    if (rows_->pending() == batchRows_)
        rows_->execute(tx);
}

void BlockLane::drop() {
    pending_ = 0;
    rows_.reset();
}

BlockLane::Block BlockLane::makeBlock(db::BulkTransaction& tx, unsigned rows) const {
    std::vector<db::Field> fields;
    for (unsigned r = 0; r < rows; ++r)
        fields.insert(fields.end(), shape_.fields.begin(), shape_.fields.end());
    Block b;
    b.parameters = db::Message(fields);
    b.statement = std::make_unique<db::Statement>(
        destination_, tx,
        blockText(table_.name, table_.columns, shape_.types, rows, shape_.matching));
    b.rows = rows;
    return b;
}

void BlockLane::add(db::BulkTransaction& tx, const db::Message& row) {
    prepare(tx);
    if (batch_) {
        addToBatch(tx, row);
        return;
    }
    const std::size_t n = shape_.source.size();
    for (std::size_t c = 0; c < n; ++c)
        block_.parameters.copyField(static_cast<unsigned>(pending_ * n + c), row, shape_.source[c]);
    if (++pending_ == block_.rows) {
        block_.statement->execute(tx, block_.parameters);
        pending_ = 0;
    }
}

void BlockLane::flush(db::BulkTransaction& tx) {
    if (rows_)
        rows_->execute(tx);
    if (pending_ == 0)
        return;
    if (pending_ == block_.rows) {
        block_.statement->execute(tx, block_.parameters);
    } else {
        // A handful of sizes recur (the rows left before each commit); more are made anew.
        if (tails_.size() >= 8 && !tails_.count(pending_))
            tails_.clear();
        auto tail = tails_.find(pending_);
        if (tail == tails_.end())
            tail = tails_.emplace(pending_, makeBlock(tx, pending_)).first;
        Block& b = tail->second;
        const auto fields = static_cast<unsigned>(pending_ * shape_.source.size());
        // The tail's fields are copied from the full block's message, where the pending rows
        // already sit in the same order.
        for (unsigned i = 0; i < fields; ++i)
            b.parameters.copyField(i, block_.parameters, i);
        b.statement->execute(tx, b.parameters);
    }
    pending_ = 0;
}

} // namespace vessora::copy
