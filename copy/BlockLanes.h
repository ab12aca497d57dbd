#pragma once

#include "catalogue/CopyPlan.h"
#include "db/Batch.h"
#include "db/Bulk.h"
#include "db/InlineBlob.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vessora::copy {

/// Limits of one EXECUTE BLOCK: its text, its parameters and its input message.
inline constexpr std::size_t blockTextLimit = 60000;
inline constexpr std::size_t blockParameterLimit = 1200;
inline constexpr std::size_t blockMessageLimit = 60000;
inline constexpr unsigned blockRowLimit = 200;
/// A lane that goes through the batch interface sends its rows every batchRowLimit rows, or
/// sooner when they would fill batchBytes of the client's buffer: some 2,000 to 10,000 rows an
/// execute cost the server least, 20,000 a quarter more (twice the page faults), and a buffer
/// of a few MiB keeps the job's memory bounded. The server's buffer is given batchBufferBytes,
/// above what the rows and their registered blobs take.
inline constexpr unsigned batchRowLimit = 5000;
inline constexpr std::size_t batchBytes = std::size_t{4} << 20;
inline constexpr std::size_t batchBufferBytes = std::size_t{16} << 20;

/// Rows with small blobs go in blocks of their own, with the blobs' content inline; the row
/// grows by a blob's largest inline content, so no more columns are inlined than leave such a
/// block this many rows.
inline constexpr unsigned inlineBlockRows = 4;
static_assert(db::inlineRowBytes <= blockMessageLimit / inlineBlockRows);

/// The sizes, in bytes, at which a block declares the parameters of inline content, smallest
/// first. Each parameter counts at its declared size against the block's message, so a row
/// goes in the blocks of the smallest size that holds each of its contents: for a key and one
/// blob, 200 rows a block for contents of up to 256 bytes, 111 up to 512, 57 up to 1024, 28 up
/// to 2048, 14 up to 4000. Each size doubles the last, so a block carries no less than about half
/// the rows its contents would allow; a size is a statement of its own (prepared only when a row
/// needs it) and a block partly filled at each commit, a round trip or two per commit.
inline constexpr std::array<unsigned, 5> inlineSizes{256, 512, 1024, 2048, db::inlineBlobBytes};
static_assert(std::is_sorted(inlineSizes.begin(), inlineSizes.end()) &&
              inlineSizes.back() == db::inlineBlobBytes);

/// Rows an EXECUTE BLOCK inserting into `columns` of `table` carries, within the limits on its
/// text, its parameters and its message, each row's parameters of the types of `parameters`;
/// at least one. With `matching`, each row's statement is an UPDATE OR INSERT ... MATCHING
/// those columns.
unsigned blockRows(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<db::Field>& parameters,
                   const std::vector<std::string>& matching = {});

/// The single-row INSERT of a batch into `columns` of `table`, each parameter of the type
/// `types` declares ("TYPE OF COLUMN ..." is the column's own, others are cast to it); with
/// `matching`, an UPDATE OR INSERT ... MATCHING those columns.
std::string batchText(const std::string& table, const std::vector<std::string>& columns,
                      const std::vector<std::string>& types,
                      const std::vector<std::string>& matching = {});

/// The EXECUTE BLOCK that inserts `rows` rows into `columns` of `table`, each column's
/// parameter declared as `types` says, in the order of the rows and then of the columns; with
/// `matching`, each row by an UPDATE OR INSERT ... MATCHING those columns.
std::string blockText(const std::string& table, const std::vector<std::string>& columns,
                      const std::vector<std::string>& types, unsigned rows,
                      const std::vector<std::string>& matching = {});

/// What fills a lane's blocks: for each column of the table, the row's field that fills its
/// parameter, the parameter's field in the block's message and its declared type; and the
/// columns an UPDATE OR INSERT matches the destination's row by (none: each row is inserted).
struct LaneShape {
    std::vector<unsigned> source;
    std::vector<db::Field> fields;
    std::vector<std::string> types;
    std::vector<std::string> matching{};
};

/// One lane of a table's rows on the destination: its rows gather in a block of as many rows
/// as the block's limits allow, or in a batch (`batch`: Firebird 4's batch interface), sent
/// when full or when flushed. Its statements are prepared with its first row (or by
/// prepare()), so a lane no row needs costs nothing.
class BlockLane {
public:
    BlockLane(db::Connection& destination, const catalogue::TableCopy& table, LaneShape shape,
              bool batch);

    /// Prepares its full block now.
    void prepare(db::BulkTransaction& transaction);
    /// Adds `row` (its fields of the lane's source must fit the lane's fields); sends the
    /// block when it is full.
    void add(db::BulkTransaction& transaction, const db::Message& row);
    /// Sends what the block holds, through a statement of exactly that many rows.
    void flush(db::BulkTransaction& transaction);
    /// Forgets what the block or the batch holds (rolled back).
    void drop();

private:
    struct Block {
        std::unique_ptr<db::Statement> statement;
        db::Message parameters;
        unsigned rows = 0;
    };

    Block makeBlock(db::BulkTransaction& transaction, unsigned rows) const;
    void addToBatch(db::BulkTransaction& transaction, const db::Message& row);

    db::Connection& destination_;
    const catalogue::TableCopy& table_;
    LaneShape shape_;
    bool batch_;
    /// The batch and its row, made with the lane's first row; made anew after a drop, so that
    /// nothing it held can be sent again.
    std::optional<db::Batch> rows_;
    db::Message row_;
    unsigned batchRows_ = 0;
    Block block_;
    /// Blocks of fewer rows, by their rows, for a block cut short by a commit.
    std::map<unsigned, Block> tails_;
    unsigned pending_ = 0;
};

} // namespace vessora::copy
