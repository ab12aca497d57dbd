// vessora-prep under valgrind's memcheck, over a run that succeeds and one that fails at a
// statement: no invalid access, no use of uninitialised memory, no leak of its own. The
// reviewed suppressions (tests/valgrind.supp) cover only the Firebird client's own memory.

#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>
#include <string>

using namespace vessora::test;
using namespace std::chrono_literals;

namespace {

// Builds a launch that runs the program under memcheck with the working directory given as -C.
// Because of --error-exitcode=99, any error memcheck reports makes the exit status 99 instead of
// the program's own status, so the status checks below also catch memory errors. Leaks count as
// errors only when they are definite or indirect. With --quiet, valgrind prints nothing unless it
// reports something, and the suppressions file is found through the source directory the build
// defines.
PrepLaunch underValgrind(const WorkingDirectory& dir) {
    PrepLaunch launch;
    launch.wrapper = {"valgrind",
                      "--tool=memcheck",
                      "--error-exitcode=99",
                      "--leak-check=full",
                      "--errors-for-leak-kinds=definite,indirect",
                      "--show-leak-kinds=definite,indirect",
                      "--track-origins=yes",
                      "--num-callers=30",
                      "--suppressions=" VESSORA_SOURCE_DIR "/tests/valgrind.supp",
                      "--quiet"};
    launch.args = {"-C", dir.path().string()};
    // Memcheck slows the process down a great deal, so the time limit is generous.
    launch.limit = 300s;
    return launch;
}

// The destination has two indexes, one of them with a name that needs quoting, and one trigger; a
// successful run must leave all three inactive and print nothing on stderr.
TEST(Memcheck, CompletedRunIsClean) {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination("create table T1 (ID integer not null primary key, A integer)\n^\n"
                             "create index IX_A on T1 (A)\n^\ncreate index \"ix b\" on T1 (A)\n^\n"
                             "create trigger TR_T1 for T1 before insert as begin end\n");
    writeProfiles(dir, origin, destination);
    const PrepResult r = runPrep(underValgrind(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(inactiveIndexes(destination), (std::vector<std::string>{"IX_A", "ix b"}));
    EXPECT_EQ(inactiveTriggers(destination), std::vector<std::string>{"TR_T1"});
}

// A database trigger on ALTER INDEX raises E_NO, so the first statement that sets an index
// inactive fails; the run must exit with its own status 1, not memcheck's 99.
TEST(Memcheck, RunFailingAtAStatementIsClean) {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination("create table T1 (A integer)\n^\ncreate index IX_A on T1 (A)\n^\n"
                             "create exception E_NO 'refused'\n^\n"
                             "create trigger TR_NO before alter index as begin "
                             "exception E_NO; end\n");
    writeProfiles(dir, origin, destination);
    const PrepResult r = runPrep(underValgrind(dir));
    EXPECT_EQ(r.status, 1) << r.err;
    // rfind with position 0 is a prefix test: the error text must start with the driver's message.
    EXPECT_EQ(r.err.rfind("[FireDAC][Phys][FB]unsuccessful metadata update\r\n", 0), 0u) << r.err;
    // Memcheck prefixes each of its report lines with "==", so a stderr without "==" shows that
    // nothing was reported on this failure path.
    EXPECT_EQ(r.err.find("=="), std::string::npos) << r.err;
    EXPECT_TRUE(inactiveIndexes(destination).empty());
}

} // namespace
