#pragma once

#include "BlockLanes.h"
#include "catalogue/CopyPlan.h"
#include "db/Bulk.h"
#include "db/InlineBlob.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vessora::copy {

/// The destination's side of one table's copy: rows in blocks (EXECUTE BLOCK, one round trip
/// for many rows) in lanes, one for rows whose blobs go by segments and one for each size of
/// inline content (inlineSizes) for rows with small blobs inline, or one INSERT a row, as
/// asked or after a refused block. It counts the rows added since the last commit over all
/// lanes, whatever each lane holds, and sends every lane's rows before a commit.
class BlockWriter {
public:
    /// Copies the blobs and arrays of a row into new destination ones, in place: all of them
    /// (`all`), or those that do not go inline.
    using ContentCopy = std::function<void(db::Message& row, bool all)>;

    /// With `blocks`, rows go in blocks, through the batch interface with `batches`; the blobs
    /// of `inlined` travel inline, the row's fields after the table's columns holding their
    /// content.
    BlockWriter(db::Connection& destination, const catalogue::TableCopy& table,
                std::vector<db::InlineBlob> inlined, bool blocks, bool batches,
                std::int64_t commitEvery);

    bool blocks() const { return blocks_; }

    /// Prepares the statements for rows of the types of `row`, in `transaction`.
    void prepare(db::BulkTransaction& transaction, const db::Message& row);

    /// Adds `row`, its content copied by `content`: into its lane's block, sent when full, or
    /// as one row.
    void add(db::BulkTransaction& transaction, db::Message& row, const ContentCopy& content);

    /// Sends what every lane holds.
    void flush(db::BulkTransaction& transaction);
    /// Forgets what the lanes hold and the rows since the last commit (rolled back).
    void drop();
    /// The rows added since the last commit, and whether they are enough for one.
    std::int64_t sinceCommit() const { return sinceCommit_; }
    bool commitDue() const { return sinceCommit_ >= commitEvery_; }
    /// The rows since the last commit are committed.
    void committed() { sinceCommit_ = 0; }

    /// The next `rows` rows go one at a time, so that the one the server refuses is known.
    void oneByOne(std::int64_t rows) { singleRows_ = rows; }
    /// Rows still to go one at a time.
    bool single() const { return singleRows_ > 0; }

private:
    /// The lane of rows whose inline contents fit `size` bytes; with none, the lane of rows
    /// whose blobs are null or go by segments.
    LaneShape shapeOf(std::optional<unsigned> size) const;
    std::string contentType(unsigned source, unsigned size) const;
    BlockLane* laneOf(const db::Message& row);
    void insertOne(db::BulkTransaction& transaction, db::Message& row);

    db::Connection& destination_;
    const catalogue::TableCopy& table_;
    std::vector<db::InlineBlob> inlined_;
    bool blocks_;
    bool batches_;
    std::int64_t commitEvery_;
    /// The fields of the rows, as prepare() saw them.
    std::vector<db::Field> rowFields_;
    std::unique_ptr<db::Statement> insert_;
    /// The single INSERT's parameters, when inline contents follow the table's columns in
    /// the row (else the row itself is its message).
    db::Message columns_;
    /// Rows whose blobs are null or go by segments, and rows with small blobs inline, a lane
    /// for each of inlineSizes.
    std::optional<BlockLane> plain_;
    std::vector<BlockLane> inline_;
    std::int64_t singleRows_ = 0;
    std::int64_t sinceCommit_ = 0;
};

} // namespace vessora::copy
