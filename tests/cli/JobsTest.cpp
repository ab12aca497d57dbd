/*
 * Checks the jobs defaultJobs picks for the copy, restore and verify commands on machines
 * reporting 0 to 200 processors.
 */
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using vessora::cli::defaultJobs;
using vessora::cli::JobsFor;

struct JobsCase {
    unsigned processors;
    unsigned copy;
    unsigned restore;
    unsigned verify;
};

// 0 is what the standard library reports when it cannot tell the processors.
TEST(JobsDefault, EachCommandOnMachinesOfEverySize) {
    // Rows read processors, copy, restore, verify: 200 processors give 32, 2 and 64, while 0 gives
    // 2, 1 and 1.
    const JobsCase cases[] = {
        {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 2, 2},    {3, 2, 2, 3},
        {8, 4, 2, 8}, {9, 4, 2, 9}, {64, 32, 2, 64}, {200, 32, 2, 64},
    };
    for (const JobsCase& c : cases) {
        // Labels any failure with the processor count of its row.
        SCOPED_TRACE(c.processors);
        EXPECT_EQ(defaultJobs(JobsFor::Copy, c.processors), c.copy);
        EXPECT_EQ(defaultJobs(JobsFor::Restore, c.processors), c.restore);
        EXPECT_EQ(defaultJobs(JobsFor::Verify, c.processors), c.verify);
    }
}

} // namespace
