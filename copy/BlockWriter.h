#pragma once

#include "catalogue/CopyPlan.h"
#include "db/Bulk.h"
#include "db/InlineBlob.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vessora::copy {

/// Limits of one EXECUTE BLOCK: its text, its parameters and its input message.
inline constexpr std::size_t blockTextLimit = 60000;
inline constexpr std::size_t blockParameterLimit = 1200;
inline constexpr std::size_t blockMessageLimit = 60000;
inline constexpr unsigned blockRowLimit = 200;
/// Rows with small blobs go in blocks of their own, with the blobs' content inline; the row
/// grows by a blob's largest inline content, so no more columns are inlined than leave such a
/// block this many rows.
inline constexpr unsigned inlineBlockRows = 4;
static_assert(db::inlineRowBytes <= blockMessageLimit / inlineBlockRows);

/// Rows an EXECUTE BLOCK inserting into `columns` of `table` carries, within the limits on its
/// text, its parameters and its message, each row's parameters of the types of `parameters`;
/// at least one.
unsigned blockRows(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<db::Field>& parameters);

/// The EXECUTE BLOCK that inserts `rows` rows into `columns` of `table`, each column's
/// parameter declared as `types` says, in the order of the rows and then of the columns.
std::string blockText(const std::string& table, const std::vector<std::string>& columns,
                      const std::vector<std::string>& types, unsigned rows);

/// The destination's side of one table's copy: rows in blocks (EXECUTE BLOCK, one round trip
/// for many rows) in two lanes, rows whose blobs go by segments and rows with small blobs
/// inline, or one INSERT a row, as asked or after a refused block. It counts the rows added
/// since the last commit over both lanes, whatever each lane holds.
class BlockWriter {
public:
    /// Copies the blobs and arrays of a row into new destination ones, in place: all of them
    /// (`all`), or those that do not go inline.
    using ContentCopy = std::function<void(db::Message& row, bool all)>;

    /// With `blocks`, rows go in blocks; the blobs of `inlined` travel inline, the row's
    /// fields after the table's columns holding their content.
    BlockWriter(db::Connection& destination, const catalogue::TableCopy& table,
                std::vector<db::InlineBlob> inlined, bool blocks, std::int64_t commitEvery);

    bool blocks() const { return blocks_; }

    /// Prepares the statements for rows of the types of `row`, in `transaction`.
    void prepare(db::BulkTransaction& transaction, const db::Message& row);

    /// Adds `row`, its content copied by `content`: into its lane's block, sent when full, or
    /// as one row.
    void add(db::BulkTransaction& transaction, db::Message& row, const ContentCopy& content);

    /// Sends what both lanes hold.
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
    struct Block {
        std::unique_ptr<db::Statement> statement;
        db::Message parameters;
        unsigned rows = 0;
    };
    /// Rows sent in blocks: the fields of the row that fill each column's parameter (its
    /// inline field, for a blob sent inline), the full block and blocks of fewer rows.
    struct Lane {
        std::vector<unsigned> source;
        Block block;
        /// Blocks of fewer rows, by their rows, for a block cut short by a commit.
        std::map<unsigned, Block> tails;
        unsigned pending = 0;
    };

    /// A block of `rows` rows, its parameters of the types of the row's fields `source`.
    Block makeBlock(db::BulkTransaction& transaction, const std::vector<unsigned>& source,
                    unsigned rows);
    std::string parameterType(unsigned column, unsigned source) const;
    Lane* laneOf(const db::Message& row);
    bool isInlined(unsigned field) const;
    void flush(db::BulkTransaction& transaction, Lane& lane);
    void insertOne(db::BulkTransaction& transaction, db::Message& row);

    db::Connection& destination_;
    const catalogue::TableCopy& table_;
    std::vector<db::InlineBlob> inlined_;
    bool blocks_;
    std::int64_t commitEvery_;
    /// The fields of the rows, as prepare() saw them.
    std::vector<db::Field> rowFields_;
    std::unique_ptr<db::Statement> insert_;
    /// The single INSERT's parameters, when inline contents follow the table's columns in
    /// the row (else the row itself is its message).
    db::Message columns_;
    /// Rows whose blobs are null or went by segments, and rows with small blobs inline.
    Lane plain_;
    Lane small_;
    std::int64_t singleRows_ = 0;
    std::int64_t sinceCommit_ = 0;
};

} // namespace vessora::copy
