#include "BlockLanes.h"

#include "db/SqlText.h"

#include <algorithm>

namespace vessora::copy {

using db::columnList;
using db::sqlName;

unsigned blockRows(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<db::Field>& parameters) {
    const std::size_t n = std::max<std::size_t>(1, columns.size());
    std::size_t text = 40;
    for (const std::string& c : columns)
        text += 30 + sqlName(table).size() + sqlName(c).size() + 8;
    text += 20 + sqlName(table).size() + columnList(columns).size() + 8 * n;
    // A field, its null flag and at most the alignment of the next.
    std::size_t length = 0;
    for (const db::Field& f : parameters)
        length += db::valueBytes(f) + 2 + 8;
    std::size_t rows = blockRowLimit;
    rows = std::min(rows, blockTextLimit / text);
    rows = std::min(rows, blockParameterLimit / n);
    rows = std::min(rows, blockMessageLimit / std::max<std::size_t>(1, length));
    return static_cast<unsigned>(std::max<std::size_t>(1, rows));
}

std::string blockText(const std::string& table, const std::vector<std::string>& columns,
                      const std::vector<std::string>& types, unsigned rows) {
    const std::size_t n = columns.size();
    std::string sql = "EXECUTE BLOCK (";
    std::string body;
    for (unsigned r = 0; r < rows; ++r) {
        body += "INSERT INTO " + sqlName(table) + " (" + columnList(columns) + ") VALUES (";
        for (std::size_t c = 0; c < n; ++c) {
            const std::string p = "P" + std::to_string(r * n + c);
            sql += (r || c ? ", " : "") + p + " " + types[c] + " = ?";
            body += (c ? ", :" : ":") + p;
        }
        body += "); ";
    }
    return sql + ") AS BEGIN " + body + "END";
}

BlockLane::BlockLane(db::Connection& destination, const catalogue::TableCopy& table,
                     LaneShape shape)
    : destination_(destination), table_(table), shape_(std::move(shape)) {}

void BlockLane::prepare(db::BulkTransaction& tx) {
    if (!block_.statement)
        block_ = makeBlock(tx, blockRows(table_.name, table_.columns, shape_.fields));
}

BlockLane::Block BlockLane::makeBlock(db::BulkTransaction& tx, unsigned rows) const {
    std::vector<db::Field> fields;
    for (unsigned r = 0; r < rows; ++r)
        fields.insert(fields.end(), shape_.fields.begin(), shape_.fields.end());
    Block b;
    b.parameters = db::Message(fields);
    b.statement = std::make_unique<db::Statement>(
        destination_, tx, blockText(table_.name, table_.columns, shape_.types, rows));
    b.rows = rows;
    return b;
}

void BlockLane::add(db::BulkTransaction& tx, const db::Message& row) {
    prepare(tx);
    const std::size_t n = shape_.source.size();
    for (std::size_t c = 0; c < n; ++c)
        block_.parameters.copyField(static_cast<unsigned>(pending_ * n + c), row, shape_.source[c]);
    if (++pending_ == block_.rows) {
        block_.statement->execute(tx, block_.parameters);
        pending_ = 0;
    }
}

void BlockLane::flush(db::BulkTransaction& tx) {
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
        for (unsigned i = 0; i < fields; ++i)
            b.parameters.copyField(i, block_.parameters, i);
        b.statement->execute(tx, b.parameters);
    }
    pending_ = 0;
}

} // namespace vessora::copy
