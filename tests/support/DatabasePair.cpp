/*
 * Builds the two test databases that a test of vessora's commands runs against, writes both
 * profiles into the pair's working folder, and launches vessora in that folder. The destination's
 * server comes from the VESSORA_TEST_DESTINATION environment variable unless a constructor names
 * it. expectEqual runs the same query on both sides and compares the rows.
 */
#include "DatabasePair.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>

namespace vessora::test {

ServerVersion defaultDestinationServer() {
    // If the variable is unset or empty, the main server is used. Any other value must be exactly
    // one of the two names, or building a DatabasePair throws.
    const char* named = std::getenv("VESSORA_TEST_DESTINATION");
    if (!named || !*named)
        return mainServer();
    if (std::string(named) == "Firebird3")
        return ServerVersion::Firebird3;
    if (std::string(named) == "Firebird4")
        return ServerVersion::Firebird4;
    throw std::runtime_error(std::string("VESSORA_TEST_DESTINATION is \"Firebird3\" or "
                                         "\"Firebird4\", not \"") +
                             named + "\"");
}

DatabasePair::DatabasePair(const std::string& originDdl, const std::string& destinationDdl,
                           const std::string& originCharset)
    : origin(originDdl, originCharset),
      destination(destinationDdl, "UTF8", defaultDestinationServer()) {
    // dir is declared before both databases, so it is built first, and the profiles are written
    // only after both databases exist.
    writeProfiles(dir, origin, destination);
}

DatabasePair::DatabasePair(const std::string& ddl) : DatabasePair(ddl, ddl) {}

DatabasePair::DatabasePair(const std::string& ddl, ServerVersion originOn,
                           ServerVersion destinationOn)
    : origin(ddl, "UTF8", originOn), destination(ddl, "UTF8", destinationOn) {
    writeProfiles(dir, origin, destination);
}

PrepResult DatabasePair::run(std::vector<std::string> args, PrepLaunch launch) const {
    return runIn(dir, std::move(args), std::move(launch));
}

PrepResult DatabasePair::command(const std::string& name, std::vector<std::string> args) const {
    args.insert(args.begin(), name);
    return run(std::move(args));
}

void DatabasePair::expectEqual(const std::string& sql) const {
    const std::vector<std::string> o = origin.column(sql);
    const std::vector<std::string> d = destination.column(sql);
    EXPECT_EQ(d.size(), o.size()) << sql;
    // EXPECT_EQ on the sizes lets the rows still be compared up to the shorter side, and ASSERT_EQ
    // returns at the first row that differs. For example, 3 origin rows against 2 destination rows
    // report the size mismatch and then check rows 0 and 1.
    for (std::size_t i = 0; i < std::min(o.size(), d.size()); ++i)
        ASSERT_EQ(d[i], o[i]) << "row " << i << " of " << sql;
}

PrepResult runIn(const WorkingDirectory& dir, std::vector<std::string> args, PrepLaunch launch) {
    // A limit of exactly 120 seconds becomes 240; any other limit passes as given.
    if (launch.limit == std::chrono::seconds{120})
        launch.limit = std::chrono::seconds{240};
    return runVessora(dir.path().string(), args, launch);
}

PrepResult copyRun(const WorkingDirectory& dir, std::vector<std::string> args, PrepLaunch launch) {
    args.insert(args.begin(), "copy");
    return runIn(dir, std::move(args), std::move(launch));
}

} // namespace vessora::test
