/*
 * Builds an origin and a destination test database, writes their connection profiles into one
 * working folder, and runs vessora in that folder against them. The constructors differ only in
 * the DDL, the origin's character set and the server version each side uses. expectEqual runs the
 * same query on both sides and checks that their result columns agree row by row.
 */
#include "DatabasePair.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace vessora::test {

DatabasePair::DatabasePair(const std::string& originDdl, const std::string& destinationDdl,
                           const std::string& originCharset)
    : origin(originDdl, originCharset), destination(destinationDdl) {
    writeProfiles(dir, origin, destination);
}

DatabasePair::DatabasePair(const std::string& ddl) : DatabasePair(ddl, ddl) {}

DatabasePair::DatabasePair(const std::string& ddl, ServerVersion originOn,
                           ServerVersion destinationOn)
    : origin(ddl, "UTF8", originOn), destination(ddl, "UTF8", destinationOn) {
    writeProfiles(dir, origin, destination);
}

// A limit of exactly 120 seconds is raised to 240; any other limit is passed on unchanged.
PrepResult DatabasePair::run(std::vector<std::string> args, PrepLaunch launch) const {
    if (launch.limit == std::chrono::seconds{120})
        launch.limit = std::chrono::seconds{240};
    return runVessora(dir.path().string(), args, launch);
}

void DatabasePair::expectEqual(const std::string& sql) const {
    const std::vector<std::string> o = origin.column(sql);
    const std::vector<std::string> d = destination.column(sql);
    EXPECT_EQ(d.size(), o.size()) << sql;
    // Rows are compared only up to the shorter result; ASSERT_EQ stops at the first row that
    // differs.
    for (std::size_t i = 0; i < std::min(o.size(), d.size()); ++i)
        ASSERT_EQ(d[i], o[i]) << "row " << i << " of " << sql;
}

} // namespace vessora::test
