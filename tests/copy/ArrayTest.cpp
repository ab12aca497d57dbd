// Array columns through vessora copy, plan and verify against the private server. SQL cannot
// write an array, so the test writes the origin's arrays through the slice interface; it reads
// them back with SQL (SELECT C[1], C[2] ...) on both sides, which shows every element.

#include "catalogue/Schema.h"
#include "db/ArraySlice.h"
#include "db/Bulk.h"
#include "db/Connection.h"
#include "support/DatabasePair.h"
#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <cfloat>
#include <climits>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace vessora;
using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;
/// The arrays of a row by column: a slice, or null.
using Row = std::map<std::string, std::optional<Bytes>>;

namespace {

/// RDB$FIELD_TYPE of the element types.
enum ElementType : int {
    Short = 7,
    Long = 8,
    Float = 10,
    Date = 12,
    Time = 13,
    Text = 14,
    Int64 = 16,
    Boolean = 23,
    Double = 27,
    Timestamp = 35,
    Varying = 37,
};

template <typename T> void append(Bytes& out, T value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

/// Element `k` of an array of seed `seed`: the type's extremes first, then varied values; text
/// with letters beyond ASCII, and every third one empty.
void appendElement(Bytes& out, const db::ArrayDescription& d, int seed, int k) {
    const int v = seed * 31 + k;
    switch (d.type) {
    case Short:
        append<std::int16_t>(out, k == 0   ? 32767
                                  : k == 1 ? -32768
                                           : static_cast<std::int16_t>(v * 7 - 20));
        break;
    case Long:
        // Varied over the whole range: the product wraps into 32 bits.
        append<std::int32_t>(
            out, k == 0   ? INT_MAX
                 : k == 1 ? INT_MIN
                          : static_cast<std::int32_t>(static_cast<std::int64_t>(v) * 100003 - 7));
        break;
    case Int64:
        append<std::int64_t>(out, k == 0 ? LLONG_MAX : k == 1 ? LLONG_MIN : v * 1000000000003LL);
        break;
    case Float:
        append<float>(out, k == 0 ? FLT_MAX : static_cast<float>(v - 3) * 1.25f);
        break;
    case Double:
        append<double>(out, k == 0 ? DBL_MAX : k == 1 ? -1e-300 : v / 3.0);
        break;
    case Date: // days since 1858-11-17: 9999-12-31, 0001-01-01, then days of 2019 on
        append<std::int32_t>(out, k == 0 ? 2973483 : k == 1 ? -678575 : 58849 + v * 97);
        break;
    case Time: // ten-thousandths of a second
        append<std::uint32_t>(out, k == 0 ? 863999999u
                                          : static_cast<std::uint32_t>(v) * 1234567u % 864000000u);
        break;
    case Timestamp:
        append<std::int32_t>(out, 58849 + v);
        append<std::uint32_t>(out, static_cast<std::uint32_t>(v) * 7654321u % 864000000u);
        break;
    case Boolean:
        out.push_back(static_cast<unsigned char>(v % 2));
        break;
    case Text: {
        // "é" in WIN1252 or UTF8, as the column's character set is; blanks pad the rest.
        const std::string letter = d.charSetName == "UTF8" ? "\xC3\xA9" : "\xE9";
        std::string s = k % 3 == 2 ? "" : letter + static_cast<char>('a' + v % 26);
        s.resize(d.length, ' ');
        out.insert(out.end(), s.begin(), s.end());
        break;
    }
    case Varying: {
        // UTF-8 "ção" and a number, NUL-terminated in its element, as the server holds it.
        std::string s = k % 3 == 2 ? "" : "\xC3\xA7\xC3\xA3o" + std::to_string(v);
        s.resize(d.elementBytes(), '\0');
        out.insert(out.end(), s.begin(), s.end());
        break;
    }
    default:
        ADD_FAILURE() << "no values for element type " << d.type;
    }
}

Bytes sliceOf(const db::ArrayDescription& d, int seed) {
    Bytes out;
    for (std::size_t k = 0; k < d.elementCount(); ++k)
        appendElement(out, d, seed, static_cast<int>(k));
    return out;
}

/// Writes rows with arrays into a database through the slice interface.
class ArrayRows {
public:
    ArrayRows(const WorkingDirectory& dir, const TestDatabase& db) {
        dir.write("arrays.conf", db.profileText());
        connection_ = db::openBulkConnection("arrays", (dir.path() / "arrays.conf").string(),
                                             db::DatabaseTriggers::Fire);
        schema_ = catalogue::readSchema(*connection_);
    }

    const db::ArrayDescription& description(const std::string& table,
                                            const std::string& column) const {
        return *schema_.tables.at(table).column(column)->array;
    }

    /// Inserts the row of key `id` into `table`: each named column holds its slice, or NULL.
    void insert(const std::string& table, int id, const Row& row) {
        insertRows(table, id, id, [&](int) { return row; });
    }

    /// Inserts the rows of keys `first` to `last` into `table` in one transaction, each as
    /// `row` gives it. With `firstIndexOnly`, only the first index of each array's first
    /// dimension is ever written (of the row's slices, their first elements): the server
    /// stores no more.
    void insertRows(const std::string& table, int first, int last,
                    const std::function<Row(int)>& row, bool firstIndexOnly = false) {
        db::BulkTransaction tx(*connection_, db::TransactionOptions::load());
        std::string columns = "ID";
        std::string marks = "?";
        for (const auto& [name, slice] : row(first)) {
            columns += ", " + name;
            marks += ", ?";
        }
        db::Statement insert(*connection_, tx,
                             "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")");
        for (int id = first; id <= last; ++id) {
            db::Message in = insert.inputMessage();
            in.setInteger(0, id);
            unsigned field = 1;
            for (const auto& [name, slice] : row(id)) {
                const unsigned f = field++;
                if (!slice)
                    continue;
                db::ArrayDescription written = description(table, name);
                if (firstIndexOnly)
                    written.bounds[0].upper = written.bounds[0].lower;
                const Bytes part(slice->begin(), slice->begin() + written.sliceBytes());
                db::ArraySlice writer(written, table, name);
                in.setBlobId(f, writer.write(*connection_, tx, part));
            }
            insert.execute(tx, in);
        }
        tx.commit();
    }

private:
    std::unique_ptr<db::Connection> connection_;
    catalogue::Schema schema_;
};

/// Every subscript of an array of `bounds`, as "i, j", the last dimension fastest.
Lines subscripts(const std::vector<db::ArrayBound>& bounds) {
    Lines out{""};
    for (const db::ArrayBound& b : bounds) {
        Lines next;
        for (const std::string& prefix : out)
            for (std::int32_t i = b.lower; i <= b.upper; ++i)
                next.push_back(prefix + (prefix.empty() ? "" : ", ") + std::to_string(i));
        out = next;
    }
    return out;
}

/// A query giving, per row in key order, every element of the arrays `columns` as the server
/// reads them with SQL ("N" for a null), a CHAR by its length and hash.
std::string elementsQuery(const ArrayRows& rows, const std::string& table, const Lines& columns) {
    std::string sql = "select ID";
    for (const std::string& c : columns) {
        const db::ArrayDescription& d = rows.description(table, c);
        for (const std::string& s : subscripts(d.bounds)) {
            const std::string element = c + "[" + s + "]";
            // A CHAR element's bytes, as its padding may hold more characters than it declares.
            if (d.type == Text)
                sql += " || '|' || coalesce(octet_length(" + element + ") || ':' || hash(cast(" +
                       element + " as varchar(200) character set octets)), 'N')";
            else if (d.type == Varying)
                sql += " || '|' || coalesce('[' || " + element + " || ']', 'N')";
            else
                sql += " || '|' || coalesce(cast(" + element + " as varchar(60)), 'N')";
        }
    }
    return sql + " from " + table + " order by ID";
}

PrepResult vessora(const WorkingDirectory& dir, Lines args) {
    PrepLaunch launch;
    launch.limit = 240s;
    return runVessora(dir.path().string(), args, launch);
}

using Pair = DatabasePair;

const char* arraysDdl =
    R"(create table ARR (ID integer not null primary key, SI smallint[3], I integer[0:3],
  BI bigint[-2:2], N4 numeric(4,1)[2], N9 numeric(9,2)[2, 2], N18 decimal(18,4)[-1:1],
  F float[2], D double precision[0:1, 1:2], DT date[3], TM time[2], TS timestamp[-1:0],
  B boolean[3], CH char(3)[2, 0:2] character set win1252, CU char(2)[2] character set utf8,
  VC varchar(10)[-2:2] character set utf8, M integer[2, 0:1, -1:1])
^
create table PLAIN (ID integer not null primary key, V varchar(10))
)";

const Lines arrayColumns = {"SI", "I",  "BI", "N4", "N9", "N18", "F",  "D",
                            "DT", "TM", "TS", "B",  "CH", "CU",  "VC", "M"};

/// Every array column of a row of seed `seed`.
Row fullRow(const ArrayRows& rows, int seed) {
    Row row;
    for (const std::string& c : arrayColumns)
        row[c] = sliceOf(rows.description("ARR", c), seed);
    return row;
}

/// The origin's arrays: rows 1 to 5 whole, 6 with every array null, 7 with some null, 8 with
/// only their first elements ever written.
void fillArrays(const WorkingDirectory& dir, const TestDatabase& origin) {
    ArrayRows rows(dir, origin);
    for (int id = 1; id <= 5; ++id)
        rows.insert("ARR", id, fullRow(rows, id));
    Row none;
    for (const std::string& c : arrayColumns)
        none[c] = std::nullopt;
    rows.insert("ARR", 6, none);
    auto some = fullRow(rows, 7);
    some["I"] = some["VC"] = some["M"] = std::nullopt;
    rows.insert("ARR", 7, some);
    rows.insertRows(
        "ARR", 8, 8, [&](int) { return fullRow(rows, 8); }, true);
    origin.execute("insert into PLAIN values (1, 'um')\n^\ninsert into PLAIN values (2, 'dois')");
}

TEST(Copy, ArraysOfEveryElementTypeAndShapeCrossElementByElement) {
    Pair p(arraysDdl);
    fillArrays(p.dir, p.origin);
    const ArrayRows rows(p.dir, p.origin);
    const std::string elements = elementsQuery(rows, "ARR", arrayColumns);
    const Lines origin = p.origin.column(elements);
    ASSERT_EQ(origin.size(), 8u);
    // The fixture holds what it says: extremes, text beyond ASCII, empty and null elements.
    EXPECT_NE(origin[0].find("|32767|-32768|"), std::string::npos) << origin[0];
    EXPECT_NE(origin[0].find("|9999-12-31|0001-01-01|"), std::string::npos) << origin[0];
    EXPECT_NE(origin[0].find("|[ção31]|[ção32]|[]|"), std::string::npos) << origin[0];
    EXPECT_EQ(origin[5].find_first_not_of("6|N"), std::string::npos) << origin[5];

    const PrepResult r = vessora(p.dir, {"copy", "--commit-every", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.destination.column(elements), origin);
    EXPECT_EQ(p.destination.column("select ID || ':' || V from PLAIN order by ID"),
              (Lines{"1:um", "2:dois"}));
    // Elements never written read as zero bytes, not as nulls, on both sides alike.
    const std::string unwritten =
        "select I[0] || '|' || I[1] || '|' || DT[2] || '|' || octet_length(VC[-1]) || '|' || "
        "octet_length(CH[2, 0]) || ':' || ascii_val(CH[2, 0]) || '|' || B[2] from ARR where ID = 8";
    EXPECT_EQ(p.origin.column(unwritten), Lines{"2147483647|0|1858-11-17|0|3:0|FALSE"});
    EXPECT_EQ(p.destination.column(unwritten), p.origin.column(unwritten));
    // New arrays: the destination's ids are its own.
    const PrepResult verified = vessora(p.dir, {"verify", "--rows"});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

TEST(Migrate, ADatabaseWithArrayColumnsMigratesWithTheirRowsVerified) {
    // What stopped a migration before any row moved.
    Pair p(arraysDdl, std::string(arraysDdl) + "^\ncreate index IX_PLAIN_V on PLAIN (V)");
    fillArrays(p.dir, p.origin);
    const PrepResult r = vessora(p.dir, {"migrate", "--rows"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const ArrayRows rows(p.dir, p.origin);
    const std::string elements = elementsQuery(rows, "ARR", arrayColumns);
    EXPECT_EQ(p.destination.column(elements), p.origin.column(elements));
    EXPECT_EQ(inactiveIndexes(p.destination), Lines{});
}

TEST(Verify, RowsCompareArrayContentsAndTellANullArrayFromZeros) {
    struct Planted {
        const char* what;
        int id;
        std::function<void(Row&)> change;
    };
    const Planted cases[] = {
        {"one integer element", 3, [](auto& row) { (*row["I"])[0] ^= 1; }},
        {"one letter of a VARCHAR element", 3, [](auto& row) { (*row["VC"])[5] = '8'; }},
        {"a null array made an array of zeros", 6,
         [](auto& row) {
             for (auto& [c, slice] : row)
                 slice = std::nullopt;
             row["SI"] = Bytes(6, 0);
         }},
    };
    Pair p(arraysDdl);
    fillArrays(p.dir, p.origin);
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        const PrepResult copied = vessora(p.dir, {"copy", "--truncate"});
        ASSERT_EQ(copied.status, 0) << copied.err;
        ASSERT_EQ(vessora(p.dir, {"verify", "--rows"}).status, 0);
        ArrayRows rows(p.dir, p.destination);
        auto row = fullRow(rows, c.id);
        c.change(row);
        p.destination.execute("delete from ARR where ID = " + std::to_string(c.id));
        rows.insert("ARR", c.id, row);
        EXPECT_EQ(p.destination.column("select count(*) from ARR"), Lines{"8"});

        const PrepResult verified = vessora(p.dir, {"verify", "--rows"});
        EXPECT_EQ(verified.status, 3) << verified.out << verified.err;
        EXPECT_NE(verified.out.find("DIFFERENT: 1 of 2 tables (ARR)."), std::string::npos)
            << verified.out;
    }
}

TEST(Copy, ATableWithArraysStopsAtABadRowAndResumesAfterAKillWithoutDuplicatesOrLosses) {
    Pair p("create table T (ID integer not null primary key, NAME varchar(20), A integer[0:2], "
           "V varchar(12)[2] character set utf8)",
           "create table T (ID integer not null primary key, NAME varchar(5), A integer[0:2], "
           "V varchar(12)[2] character set utf8)");
    {
        ArrayRows rows(p.dir, p.origin);
        const db::ArrayDescription& a = rows.description("T", "A");
        const db::ArrayDescription& v = rows.description("T", "V");
        rows.insertRows("T", 1, 8000, [&](int id) {
            return Row{{"A", sliceOf(a, id)},
                       {"V", id % 5 == 0 ? std::nullopt : std::optional(sliceOf(v, id))}};
        });
    }
    p.origin.execute("update T set NAME = 'n' || mod(ID, 1000)\n^\n"
                     "update T set NAME = 'far too long' where ID = 1500");
    const std::string elements =
        "select ID || ':' || NAME || ':' || A[0] || ',' || A[1] || ',' || A[2] || ':' || "
        "coalesce(V[1] || ',' || V[2], 'N') from T order by ID";

    const PrepResult stopped = vessora(p.dir, {"copy", "--commit-every", "100"});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(stopped.err.find("The copy stopped at table \"T\", column \"NAME\", the row with "
                               "key ID = 1500: "),
              std::string::npos)
        << stopped.err;
    // The rows before it are committed, their arrays with them; none after it.
    EXPECT_EQ(p.destination.column("select count(*) || ':' || max(ID) || ':' || count(A) || ':' "
                                   "|| sum(A[1]) from T"),
              p.origin.column("select count(*) || ':' || max(ID) || ':' || count(A) || ':' || "
                              "sum(A[1]) from T where ID < 1500"));

    p.origin.execute("update T set NAME = 'short' where ID = 1500");
    PrepLaunch killed;
    killed.limit = 1s;
    runVessora(p.dir.path().string(), {"copy", "--commit-every", "100"}, killed);
    const PrepResult resumed = vessora(p.dir, {"copy", "--commit-every", "100"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(p.destination.column(elements), p.origin.column(elements));
}

TEST(Copy, AnArrayOfAnotherShapeOrElementIsRefusedBeforeAnyRowMoves) {
    Pair p("create table SALES (ID integer not null primary key, QTY integer[1:4], "
           "P numeric(9,2)[2], T varchar(5)[2] character set utf8, X integer[2], "
           "SAME integer[0:2])\n^\ncreate table OTHER (ID integer)",
           "create table SALES (ID integer not null primary key, QTY integer[0:3], "
           "P numeric(9,3)[2], T varchar(5)[2] character set win1252, X integer, "
           "SAME integer[0:2])\n^\ncreate table OTHER (ID integer)");
    {
        ArrayRows rows(p.dir, p.origin);
        rows.insert("SALES", 1, {{"QTY", sliceOf(rows.description("SALES", "QTY"), 1)}});
    }
    p.origin.execute("insert into OTHER values (1)");
    const char* expected[] = {
        "Column SALES.QTY is INTEGER[1:4] in the origin and INTEGER[0:3] in the destination",
        "Column SALES.P is NUMERIC(9,2)[1:2] in the origin and NUMERIC(9,3)[1:2] in the "
        "destination",
        "Column SALES.T is VARCHAR(5)[1:2] CHARACTER SET UTF8 in the origin and VARCHAR(5)[1:2] "
        "CHARACTER SET WIN1252 in the destination",
        "Column SALES.X is INTEGER[1:2] in the origin and not an array in the destination",
    };
    const PrepResult plan = vessora(p.dir, {"plan"});
    for (const char* line : expected)
        EXPECT_NE(plan.out.find(std::string("  ") + line +
                                ": an array crosses only into one of the same element type and "
                                "dimensions.\n"),
                  std::string::npos)
            << plan.out;
    EXPECT_EQ(plan.out.find("SALES.SAME"), std::string::npos) << plan.out;

    const PrepResult copy = vessora(p.dir, {"copy"});
    EXPECT_EQ(copy.status, 1);
    for (const char* line : expected)
        EXPECT_NE(copy.err.find(line), std::string::npos) << copy.err;
    EXPECT_EQ(p.destination.column("select count(*) from SALES"), Lines{"0"});
    EXPECT_EQ(p.destination.column("select count(*) from OTHER"), Lines{"0"});
}
} // namespace
