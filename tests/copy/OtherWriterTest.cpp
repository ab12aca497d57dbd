// vessora copy beside another attachment that writes into a destination table: the copy
// reserves each table it writes, so the other's unfinished change stops it with the table named
// and nothing changed, and no row of the other's ends among the copy's.

#include "support/DatabasePair.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

using Pair = DatabasePair;

/// Rows, and a sum that tells whose they are.
const char* tally = "select count(*) || ':' || coalesce(sum(V), 0) from NOKEY";

/// What another attachment holds, uncommitted, in the destination's table.
struct OtherWrite {
    const char* name;
    const char* sql;
};
void PrintTo(const OtherWrite& w, std::ostream* os) {
    *os << w.name;
}

class KeylessTableStartingOver : public testing::TestWithParam<OtherWrite> {};

TEST_P(KeylessTableStartingOver, StopsAtAnotherAttachmentsChangeAndEndsWithTheOriginsRowsOnly) {
    // Stopped by a value the destination refuses, with 2,000 rows committed, then mended: the
    // next copy deletes the table's rows and starts it over.
    Pair p("create table NOKEY (V integer, W varchar(10))",
           "create table NOKEY (V integer, W varchar(4))");
    p.origin.execute("execute block as declare i integer = 1; begin while (i <= 3000) do begin "
                     "insert into NOKEY values (:i, iif(:i = 2500, 'too long', 'w')); "
                     "i = i + 1; end end");
    const PrepResult stopped = p.command("copy", {"--commit-every", "500", "--jobs", "1"});
    ASSERT_EQ(stopped.status, 1) << stopped.err;
    p.origin.execute("update NOKEY set W = 'w' where V = 2500");
    const Lines begun = p.destination.column(tally);
    ASSERT_NE(begun, Lines{"0:0"});

    HeldTransaction other(p.destination);
    other.execute(GetParam().sql);
    const PrepResult refused = p.command("copy", {"--commit-every", "500"});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.err.find("table \"NOKEY\": another attachment is writing into it; close it "
                               "and run vessora copy again"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(p.destination.column(tally), begun);

    // Once the other has committed, the copy's start over leaves none of its rows.
    other.commit();
    const PrepResult copied = p.command("copy", {"--commit-every", "500"});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(p.destination.column(tally), p.origin.column(tally));
    EXPECT_EQ(p.destination.column(tally), Lines{"3000:4501500"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeylessTableStartingOver,
    testing::Values(OtherWrite{"insert", "insert into NOKEY values (1000000, 'new')"},
                    OtherWrite{"update", "update NOKEY set W = 'upd' where V = 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Copy, AFreshCopyMeetingAnotherAttachmentsUncommittedRowWritesNothing) {
    const char* ddl = "create table K (ID integer not null primary key, V integer)";
    Pair p(ddl, ddl);
    p.origin.execute("execute block as declare i integer = 1; begin while (i <= 300) do begin "
                     "insert into K values (:i, :i); i = i + 1; end end");
    {
        HeldTransaction other(p.destination);
        other.execute("insert into K values (1000, 1000)");
        const PrepResult refused = p.command("copy");
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_NE(refused.err.find("table \"K\": another attachment is writing into it; close it "
                                   "and run vessora copy again"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(p.destination.column("select count(*) from K"), Lines{"0"});
    }
    const PrepResult copied = p.command("copy");
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(p.destination.column("select count(*) || ':' || sum(V) from K"),
              p.origin.column("select count(*) || ':' || sum(V) from K"));
}

} // namespace
