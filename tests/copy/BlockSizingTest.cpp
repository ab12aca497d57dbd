// The size of the copy's EXECUTE BLOCKs, without a server: the rows a block carries keep its
// text, its parameters and its message (as the client library lays it out) within the
// server's limits, and use them.

#include "copy/BlockWriter.h"
#include "db/Message.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora;

namespace {

db::Field fieldOf(unsigned type, unsigned length) {
    db::Field f;
    f.type = type;
    f.length = length;
    return f;
}

struct Shape {
    const char* name;
    std::string table;
    std::vector<std::string> columns;
    std::vector<db::Field> fields;
    unsigned expectedRows;
    /// The key an UPDATE OR INSERT matches by; none: INSERT.
    std::vector<std::string> matching{};
};

/// `n` columns named "COLUMN_1" ..., each of `field`.
Shape uniform(const char* name, std::string table, std::size_t n, db::Field field,
              unsigned expectedRows, const std::string& prefix = "COLUMN_") {
    Shape s{name, std::move(table), {}, {}, expectedRows};
    for (std::size_t i = 0; i < n; ++i) {
        s.columns.push_back(prefix + std::to_string(i + 1));
        s.fields.push_back(field);
    }
    return s;
}

/// `s` written by UPDATE OR INSERT matching its first `keys` columns.
Shape upserting(Shape s, std::size_t keys, unsigned expectedRows) {
    s.matching.assign(s.columns.begin(), s.columns.begin() + static_cast<std::ptrdiff_t>(keys));
    s.expectedRows = expectedRows;
    return s;
}

class BlockSizing : public testing::TestWithParam<Shape> {};

TEST_P(BlockSizing, FillsTheBlockWithinEveryLimit) {
    const Shape& s = GetParam();
    const unsigned rows = copy::blockRows(s.table, s.columns, s.fields, s.matching);
    EXPECT_EQ(rows, s.expectedRows);
    ASSERT_GE(rows, 1u);
    EXPECT_LE(rows, copy::blockRowLimit);
    if (rows == 1)
        return;
    std::vector<std::string> types;
    for (const std::string& c : s.columns)
        types.push_back("TYPE OF COLUMN \"" + s.table + "\".\"" + c + "\"");
    EXPECT_LE(copy::blockText(s.table, s.columns, types, rows, s.matching).size(),
              copy::blockTextLimit);
    // Inline content declares a type of its own: the text stays within the limit too.
    std::vector<std::string> inlineTypes(s.columns.size(), "VARCHAR(4000) CHARACTER SET OCTETS");
    EXPECT_LE(copy::blockText(s.table, s.columns, inlineTypes, rows, s.matching).size(),
              copy::blockTextLimit);
    EXPECT_LE(rows * s.columns.size(), copy::blockParameterLimit);
    std::vector<db::Field> parameters;
    for (unsigned r = 0; r < rows; ++r)
        parameters.insert(parameters.end(), s.fields.begin(), s.fields.end());
    EXPECT_LE(db::Message(parameters).layout().length, copy::blockMessageLimit);
}

const db::Field integer = fieldOf(db::fieldType::integer, 4);
const db::Field bigint = fieldOf(db::fieldType::bigint, 8);

INSTANTIATE_TEST_SUITE_P(
    Tables, BlockSizing,
    testing::Values(
        uniform("NarrowByTheRowLimit", "T", 2, integer, 200),
        uniform("ManyColumnsByTheTextLimit", "T", 10, integer, 77),
        uniform("LongNamesByTheTextLimit", std::string(60, 'T'), 20, bigint, 13,
                std::string(50, 'C')),
        uniform("WideTextByTheMessageLimit", "T", 3, fieldOf(db::fieldType::varying, 4000), 4),
        uniform("OneRowLargerThanABlock", "T", 2, fieldOf(db::fieldType::varying, 32000), 1),
        uniform("MoreColumnsThanOneBlockHolds", "T", 1500, integer, 1),
        // The MATCHING clause of each row's UPDATE OR INSERT counts against the text too.
        upserting(uniform("UpsertsByTheRowLimit", "T", 2, integer, 0), 1, 200),
        upserting(uniform("UpsertsOfLongNamesByTheTextLimit", std::string(60, 'T'), 20, bigint, 0,
                          std::string(50, 'C')),
                  20, 10)),
    [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

TEST(BlockText, NamesEachRowsParametersInTurn) {
    const std::string text =
        copy::blockText("T", {"A", "B"}, {"INTEGER", "VARCHAR(3) CHARACTER SET OCTETS"}, 2);
    EXPECT_EQ(text, "EXECUTE BLOCK (P0 INTEGER = ?, P1 VARCHAR(3) CHARACTER SET OCTETS = ?, "
                    "P2 INTEGER = ?, P3 VARCHAR(3) CHARACTER SET OCTETS = ?) AS BEGIN "
                    "INSERT INTO \"T\" (\"A\", \"B\") VALUES (:P0, :P1); "
                    "INSERT INTO \"T\" (\"A\", \"B\") VALUES (:P2, :P3); END");
    EXPECT_EQ(copy::blockText("T", {"A", "B"}, {"INTEGER", "INTEGER"}, 1, {"A"}),
              "EXECUTE BLOCK (P0 INTEGER = ?, P1 INTEGER = ?) AS BEGIN UPDATE OR INSERT INTO "
              "\"T\" (\"A\", \"B\") VALUES (:P0, :P1) MATCHING (\"A\"); END");
    EXPECT_EQ(copy::batchText("T", {"A", "B"}, {"TYPE OF COLUMN \"T\".\"A\"", "INTEGER"}, {"A"}),
              "UPDATE OR INSERT INTO \"T\" (\"A\", \"B\") VALUES (?, CAST(? AS INTEGER)) "
              "MATCHING (\"A\")");
}

} // namespace
