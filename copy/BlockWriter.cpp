#include "BlockWriter.h"

#include "TableCopier.h"
#include "db/SqlText.h"

#include <algorithm>

namespace vessora::copy {
namespace {

using db::columnList;
using db::sqlName;

/// 0, 1, ... n - 1.
std::vector<unsigned> firstFields(std::size_t n) {
    std::vector<unsigned> fields(n);
    for (unsigned i = 0; i < n; ++i)
        fields[i] = i;
    return fields;
}

} // namespace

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

BlockWriter::BlockWriter(db::Connection& destination, const catalogue::TableCopy& table,
                         std::vector<db::InlineBlob> inlined, bool blocks, std::int64_t commitEvery)
    : destination_(destination), table_(table), inlined_(std::move(inlined)), blocks_(blocks),
      commitEvery_(commitEvery) {}

void BlockWriter::prepare(db::BulkTransaction& tx, const db::Message& row) {
    std::string marks;
    for (std::size_t i = 0; i < table_.columns.size(); ++i)
        marks += i ? ", ?" : "?";
    insert_ = std::make_unique<db::Statement>(destination_, tx,
                                              "INSERT INTO " + sqlName(table_.name) + " (" +
                                                  columnList(table_.columns) + ") VALUES (" +
                                                  marks + ")");
    if (!inlined_.empty())
        columns_ = row.subset(firstFields(table_.columns.size()));
    if (!blocks_)
        return;
    rowFields_ = row.layout().fields;
    const auto rowsFor = [&](const std::vector<unsigned>& source) {
        std::vector<db::Field> fields;
        for (unsigned f : source)
            fields.push_back(rowFields_[f]);
        return blockRows(table_.name, table_.columns, fields);
    };
    plain_.source = firstFields(table_.columns.size());
    plain_.block = makeBlock(tx, plain_.source, rowsFor(plain_.source));
    if (inlined_.empty())
        return;
    small_.source = plain_.source;
    for (const db::InlineBlob& b : inlined_)
        small_.source[b.blob] = b.content;
    small_.block = makeBlock(tx, small_.source, rowsFor(small_.source));
}

/// The declared type of the parameter of `column` filled from the row's field `source`: the
/// column's own type, or for inline content the origin's bytes, which the destination server
/// converts when the sets differ.
std::string BlockWriter::parameterType(unsigned column, unsigned source) const {
    if (source == column)
        return "TYPE OF COLUMN " + sqlName(table_.name) + "." + sqlName(table_.columns[column]);
    const auto b = std::find_if(inlined_.begin(), inlined_.end(),
                                [&](const db::InlineBlob& i) { return i.content == source; });
    const std::string set =
        b == inlined_.end() || b->originSet.empty() ? std::string("OCTETS") : b->originSet;
    return "VARCHAR(" + std::to_string(db::inlineBlobBytes) + ") CHARACTER SET " + set;
}

BlockWriter::Block BlockWriter::makeBlock(db::BulkTransaction& tx,
                                          const std::vector<unsigned>& source, unsigned rows) {
    std::vector<std::string> types;
    for (unsigned c = 0; c < source.size(); ++c)
        types.push_back(parameterType(c, source[c]));
    std::vector<db::Field> fields;
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned f : source)
            fields.push_back(rowFields_[f]);
    Block b;
    b.parameters = db::Message(fields);
    b.statement = std::make_unique<db::Statement>(
        destination_, tx, blockText(table_.name, table_.columns, types, rows));
    b.rows = rows;
    return b;
}

/// The lane of `row`: `small` when a blob goes inline, else `plain`. Null when a blob of an
/// inlined column is too large for it: the row's blobs then go by segments.
BlockWriter::Lane* BlockWriter::laneOf(const db::Message& row) {
    bool any = false;
    for (const db::InlineBlob& b : inlined_) {
        if (row.isNull(b.blob))
            continue;
        if (row.isNull(b.content))
            return nullptr;
        any = true;
    }
    return any ? &small_ : &plain_;
}

bool BlockWriter::isInlined(unsigned field) const {
    return std::any_of(inlined_.begin(), inlined_.end(),
                       [&](const db::InlineBlob& b) { return b.blob == field; });
}

void BlockWriter::insertOne(db::BulkTransaction& tx, db::Message& row) {
    if (inlined_.empty()) {
        insert_->execute(tx, row);
        return;
    }
    for (unsigned c = 0; c < table_.columns.size(); ++c)
        columns_.copyField(c, row, c);
    insert_->execute(tx, columns_);
}

void BlockWriter::add(db::BulkTransaction& tx, db::Message& row, const ContentCopy& content) {
    if (!blocks_ || singleRows_ > 0) {
        content(row, true);
        insertOne(tx, row);
        if (singleRows_ > 0)
            --singleRows_;
    } else {
        Lane* lane = laneOf(row);
        content(row, lane == nullptr);
        if (!lane)
            lane = &plain_;
        const std::size_t n = table_.columns.size();
        for (std::size_t c = 0; c < n; ++c)
            lane->block.parameters.copyField(static_cast<unsigned>(lane->pending * n + c), row,
                                             lane->source[c]);
        if (++lane->pending == lane->block.rows) {
            lane->block.statement->execute(tx, lane->block.parameters);
            lane->pending = 0;
        }
    }
    ++sinceCommit_;
}

/// Sends what the lane's block holds (through a statement of exactly that many rows).
void BlockWriter::flush(db::BulkTransaction& tx, Lane& lane) {
    if (lane.pending == 0)
        return;
    if (lane.pending == lane.block.rows) {
        lane.block.statement->execute(tx, lane.block.parameters);
    } else {
        // A handful of sizes recur (the rows left before each commit); more are made anew.
        if (lane.tails.size() >= 8 && !lane.tails.count(lane.pending))
            lane.tails.clear();
        auto tail = lane.tails.find(lane.pending);
        if (tail == lane.tails.end())
            tail = lane.tails.emplace(lane.pending, makeBlock(tx, lane.source, lane.pending)).first;
        Block& b = tail->second;
        const auto fields = static_cast<unsigned>(lane.pending * table_.columns.size());
        for (unsigned i = 0; i < fields; ++i)
            b.parameters.copyField(i, lane.block.parameters, i);
        b.statement->execute(tx, b.parameters);
    }
    lane.pending = 0;
}

void BlockWriter::flush(db::BulkTransaction& tx) {
    flush(tx, plain_);
    flush(tx, small_);
}

void BlockWriter::drop() {
    plain_.pending = 0;
    small_.pending = 0;
    sinceCommit_ = 0;
}

} // namespace vessora::copy
