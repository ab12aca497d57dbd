// What the destination's server does to a value whose column is declared of another type on
// each side, from the catalogue's descriptions of both: the conversions that keep every value,
// those that give a zoneless time the session's zone, and the others.

#include "catalogue/TypeChange.h"

#include "catalogue/CopyPlan.h"

#include <cctype>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace vessora::catalogue;
namespace type = vessora::db::columnType;
namespace set = vessora::db::characterSet;
using vessora::db::FieldType;

namespace {

FieldType plain(int code) {
    FieldType t;
    t.type = code;
    return t;
}

/// A NUMERIC kept in the storage `code`.
FieldType numeric(int code, int precision, int scale) {
    FieldType t = plain(code);
    t.subType = 1;
    t.precision = precision;
    t.scale = scale;
    return t;
}

FieldType text(int code, unsigned characters, int charSet, const char* charSetName) {
    FieldType t = plain(code);
    t.characters = characters;
    t.length = characters * (charSet == set::utf8 ? 4 : 1);
    t.charSet = charSet;
    t.charSetName = charSetName;
    return t;
}

FieldType textBlob(int charSet, const char* charSetName) {
    FieldType t = text(type::blob, 0, charSet, charSetName);
    t.subType = 1;
    t.length = 8;
    return t;
}

struct ConversionCase {
    FieldType origin;
    FieldType destination;
    Conversion conversion;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << describe(c.origin) << " into " << describe(c.destination);
}

class Conversions : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversions, AsTheDestinationServerTakesTheValues) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(conversionOf(c.origin, c.destination), c.conversion)
        << describe(c.origin) << " into " << describe(c.destination);
}

const FieldType latin10 = text(type::varying, 10, 21, "ISO8859_1");
const FieldType utf10 = text(type::varying, 10, set::utf8, "UTF8");

INSTANTIATE_TEST_SUITE_P(
    Types, Conversions,
    testing::Values(
        // Integers into wider ones, and into INT128 (Firebird 4's): every value fits.
        ConversionCase{plain(type::smallInt), plain(type::integer), Conversion::Widens},
        ConversionCase{plain(type::integer), plain(type::int128), Conversion::Widens},
        ConversionCase{plain(type::bigInt), plain(type::int128), Conversion::Widens},
        ConversionCase{plain(type::bigInt), plain(type::integer), Conversion::Other},
        // Scaled integers: the storage bounds the range, not the declared precision; more
        // digits after the point keep every value, fewer round.
        ConversionCase{numeric(type::bigInt, 18, -4), numeric(type::int128, 38, -4),
                       Conversion::Widens},
        ConversionCase{numeric(type::integer, 9, -2), numeric(type::bigInt, 18, -4),
                       Conversion::Widens},
        ConversionCase{numeric(type::integer, 5, -2), numeric(type::integer, 9, -2),
                       Conversion::Widens},
        ConversionCase{numeric(type::bigInt, 18, -4), numeric(type::bigInt, 18, -2),
                       Conversion::Other},
        ConversionCase{numeric(type::bigInt, 18, -2), numeric(type::bigInt, 18, -4),
                       Conversion::Other},
        ConversionCase{plain(type::integer), numeric(type::integer, 9, -2), Conversion::Other},
        ConversionCase{plain(type::smallInt), numeric(type::integer, 9, -4), Conversion::Widens},
        ConversionCase{plain(type::smallInt), numeric(type::integer, 9, -5), Conversion::Other},
        // DECFLOAT holds 16 or 34 digits.
        ConversionCase{plain(type::integer), plain(type::decFloat16), Conversion::Widens},
        ConversionCase{plain(type::bigInt), plain(type::decFloat16), Conversion::Other},
        ConversionCase{numeric(type::bigInt, 18, -4), plain(type::decFloat34), Conversion::Widens},
        ConversionCase{plain(type::int128), plain(type::decFloat34), Conversion::Other},
        ConversionCase{plain(type::decFloat16), plain(type::decFloat34), Conversion::Widens},
        ConversionCase{plain(type::decFloat34), plain(type::decFloat16), Conversion::Other},
        // Binary floating point: wider only into DOUBLE; a decimal form rounds it.
        ConversionCase{plain(type::floatType), plain(type::doublePrecision), Conversion::Widens},
        ConversionCase{plain(type::integer), plain(type::doublePrecision), Conversion::Widens},
        ConversionCase{plain(type::bigInt), plain(type::doublePrecision), Conversion::Other},
        ConversionCase{plain(type::doublePrecision), plain(type::decFloat34), Conversion::Other},
        ConversionCase{plain(type::doublePrecision), plain(type::floatType), Conversion::Other},
        // Times: a zone gained is the session's; one lost is another kind.
        ConversionCase{plain(type::timestamp), plain(type::timestampWithZone),
                       Conversion::GainsTimeZone},
        ConversionCase{plain(type::time), plain(type::timeWithZone), Conversion::GainsTimeZone},
        ConversionCase{plain(type::date), plain(type::timestampWithZone),
                       Conversion::GainsTimeZone},
        ConversionCase{plain(type::date), plain(type::timestamp), Conversion::Widens},
        ConversionCase{plain(type::timestampWithZone), plain(type::timestamp), Conversion::Other},
        ConversionCase{plain(type::time), plain(type::timestampWithZone), Conversion::Other},
        // Text: as many characters at least, of a set that holds the origin's.
        ConversionCase{latin10, utf10, Conversion::Widens},
        ConversionCase{latin10, text(type::varying, 20, 21, "ISO8859_1"), Conversion::Widens},
        ConversionCase{utf10, latin10, Conversion::Other},
        ConversionCase{utf10, text(type::varying, 9, set::utf8, "UTF8"), Conversion::Other},
        ConversionCase{text(type::varying, 10, set::none, "NONE"), utf10, Conversion::Other},
        ConversionCase{text(type::text, 10, set::utf8, "UTF8"), utf10, Conversion::Widens},
        ConversionCase{utf10, text(type::text, 10, set::utf8, "UTF8"), Conversion::Other},
        ConversionCase{latin10, textBlob(set::utf8, "UTF8"), Conversion::Widens},
        ConversionCase{textBlob(set::utf8, "UTF8"), utf10, Conversion::Other},
        ConversionCase{textBlob(21, "ISO8859_1"), textBlob(set::utf8, "UTF8"), Conversion::Widens},
        ConversionCase{plain(type::blob), textBlob(set::utf8, "UTF8"), Conversion::Other},
        ConversionCase{plain(type::integer), utf10, Conversion::Other},
        ConversionCase{plain(type::boolean), plain(type::smallInt), Conversion::Other}),
    [](const testing::TestParamInfo<ConversionCase>& info) {
        std::string name =
            describe(info.param.origin) + " into " + describe(info.param.destination);
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

/// The type of the column as its DDL would declare it, which is what the plan compares.
TEST(TypeNames, AsTheDdlDeclaresThem) {
    EXPECT_EQ(describe(numeric(type::int128, 38, -4)), "NUMERIC(38,4)");
    FieldType decimal = numeric(type::integer, 0, -2);
    decimal.subType = 2;
    EXPECT_EQ(describe(decimal), "DECIMAL(9,2)");
    EXPECT_EQ(describe(numeric(type::bigInt, 18, 0)), "NUMERIC(18,0)");
    EXPECT_EQ(describe(plain(type::int128)), "INT128");
    EXPECT_EQ(describe(plain(type::timestampWithZone)), "TIMESTAMP WITH TIME ZONE");
    EXPECT_EQ(describe(latin10), "VARCHAR(10) CHARACTER SET ISO8859_1");
    EXPECT_EQ(describe(textBlob(set::utf8, "UTF8")), "BLOB SUB_TYPE TEXT CHARACTER SET UTF8");
    FieldType binary = plain(type::blob);
    binary.charSetName = "NONE";
    EXPECT_EQ(describe(binary), "BLOB SUB_TYPE BINARY");
}

Column typed(const std::string& name, FieldType type) {
    Column c;
    c.name = name;
    c.type = std::move(type);
    return c;
}

Schema oneTable(std::vector<Column> columns) {
    Table t;
    t.name = "T";
    t.columns = std::move(columns);
    Schema s;
    s.tables.emplace("T", std::move(t));
    return s;
}

/// The plan names each copied column declared otherwise on the other side, and no other: the
/// same type declared through another precision of one storage counts, a column on one side
/// only or an array does not.
TEST(TypeChanges, ThePlanNamesTheCopiedColumnsOfAnotherType) {
    Column array = typed("A", plain(type::integer));
    array.array = vessora::db::ArrayDescription{};
    array.array->type = type::integer;
    const Schema origin = oneTable(
        {typed("ID", plain(type::integer)), typed("N", numeric(type::integer, 5, -2)),
         typed("S", latin10), typed("SAME", utf10), array, typed("GONE", plain(type::integer))});
    Column otherArray = array;
    otherArray.type = plain(type::bigInt);
    const Schema destination = oneTable(
        {typed("ID", plain(type::int128)), typed("N", numeric(type::integer, 9, -2)),
         typed("S", utf10), typed("SAME", utf10), otherArray, typed("NEW", plain(type::bigInt))});
    const CopyPlan plan = makeCopyPlan(origin, destination);
    ASSERT_EQ(plan.tables.size(), 1u);
    std::vector<std::string> changes;
    for (const TableCopy::TypeChange& c : plan.tables[0].typeChanges)
        changes.push_back(c.column + ": " + describe(c.origin) + " -> " + describe(c.destination));
    EXPECT_EQ(changes, (std::vector<std::string>{
                           "ID: INTEGER -> INT128", "N: NUMERIC(5,2) -> NUMERIC(9,2)",
                           "S: VARCHAR(10) CHARACTER SET ISO8859_1 -> VARCHAR(10) CHARACTER SET "
                           "UTF8"}));
}

} // namespace
