#include "support/TestServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vessora;
using test::TestDatabase;
using test::WorkingDirectory;
using Clock = std::chrono::steady_clock;

namespace {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
    /// When each line of standard output arrived.
    std::vector<Clock::time_point> lineTimes;
    Clock::time_point ended;
};

/// Runs vessora-prep with `args` and collects both outputs as they come; `onOutput` sees the
/// process and the standard output so far after every read.
Result runPrep(const std::vector<std::string>& args,
               const std::function<void(pid_t, const std::string&)>& onOutput = {}) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]), close(err[0]), close(out[1]), close(err[1]);
        std::vector<char*> argv{const_cast<char*>(VESSORA_PREP)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VESSORA_PREP, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Result r;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        const auto now = Clock::now();
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] == '\n')
                r.lineTimes.push_back(now);
        r.out.append(buffer, n);
        if (onOutput)
            onOutput(pid, r.out);
    }
    r.ended = Clock::now();
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
        r.err.append(buffer, n);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

TEST(CommandLine, OptionsAndExitStatuses) {
    const Result version = runPrep({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vessora-prep 1.0.0\n");

    const Result help = runPrep({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: vessora-prep [-C DIR | --directory=DIR] [--]\n", 0), 0u);
    for (const char* mention :
         {"-h, --help", "--directory=DIR", "FIREBIRD_LOCK", "commented examples of them are\nin /"})
        EXPECT_NE(help.out.find(mention), std::string::npos) << mention;
    EXPECT_EQ(runPrep({"-h"}).out, help.out);

    // A refused command line: one line naming the argument, one pointing at --help, nothing
    // else; no usage text.
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } refused[] = {
        {{"--frobnicate"}, "unknown option: --frobnicate"},
        {{"-x"}, "unknown option: -x"},
        {{"--directory"}, "option --directory needs a directory"},
        {{"--directory="}, "option --directory needs a directory"},
        {{"-C"}, "option -C needs a directory"},
        {{"-C", ""}, "option -C needs a directory"},
        {{"extra"}, "unexpected argument: extra (vessora-prep takes none)"},
        {{"-"}, "unexpected argument: - (vessora-prep takes none)"},
        {{"--", "extra"}, "unexpected argument: extra (vessora-prep takes none)"},
        {{"--", "--help"}, "unexpected argument: --help (vessora-prep takes none)"},
        {{"-C", "a", "--directory=b"},
         "option --directory given twice (-C and --directory are the same option)"},
        {{"-Ca", "-Cb"}, "option -C given twice (-C and --directory are the same option)"},
        {{"--help=x"}, "unknown option: --help=x"},
    };
    for (const auto& c : refused) {
        const Result r = runPrep(c.args);
        EXPECT_EQ(r.status, 2) << c.reason;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vessora-prep: " + c.reason + "\nTry 'vessora-prep --help'.\n");
    }
}

TEST(CommandLine, EveryFormOfTheDirectoryOptionNamesTheFolderOfTheRun) {
    // The run looks for its files in the folder given, as its failure to find them shows; "--"
    // alone leaves it in the current one.
    WorkingDirectory dir;
    const std::string d = dir.path().string();
    const struct {
        std::vector<std::string> args;
        std::filesystem::path startIn;
    } cases[] = {
        {{"-C", d}, "/"},          {{"-C" + d}, "/"},      {{"--directory=" + d}, "/"},
        {{"--directory", d}, "/"}, {{"-C", d, "--"}, "/"}, {{"--"}, dir.path()},
    };
    for (const auto& c : cases) {
        std::filesystem::current_path(c.startIn);
        const Result r = runPrep(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, "Cannot open file \"" + (dir.path() / "Connection_Origem.conf").string() +
                             "\". No such file or directory.\n")
            << c.args[0];
    }
}

TEST(CommandLine, TheReadmeSynopsisIsTheUsage) {
    std::ifstream file(VESSORA_README);
    ASSERT_TRUE(file) << VESSORA_README;
    const std::string readme{std::istreambuf_iterator<char>(file), {}};
    const std::string heading = "## vessora-prep\n\n```\n";
    const auto start = readme.find(heading);
    ASSERT_NE(start, std::string::npos);
    const auto from = start + heading.size();
    const std::string synopsis = readme.substr(from, readme.find("```", from) - from);

    const std::string help = runPrep({"--help"}).out;
    const auto usageEnd = help.find('\n', help.find('\n') + 1) + 1;
    EXPECT_EQ(synopsis, help.substr(0, usageEnd));
}

TEST(CommandLine, RunsInTheGivenDirectoryAndPrintsEveryLine) {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination("create table T1 (A integer)\n^\ncreate index IX_T1 on T1 (A)\n^\n"
                             "create trigger TR_T1 for T1 before insert as begin end\n");
    test::writeProfiles(dir, origin, destination);
    std::filesystem::current_path("/");
    const Result r = runPrep({"-C", dir.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Inativar INDEX\n0 - ALTER INDEX \"IX_T1\" INACTIVE\nComitar - Inativar INDEX\n"
              "Inativar TRIGGER\n0 - ALTER TRIGGER \"TR_T1\" INACTIVE\n"
              "Comitar - Inativar TRIGGER\nInativar TABELA\n0 - T1\n"
              "Comitar - Inativar TABELA\n");
    EXPECT_EQ(destination.column("select rdb$index_inactive from rdb$indices where "
                                 "rdb$index_name = 'IX_T1'"),
              std::vector<std::string>{"1"});
}

TEST(CommandLine, FailuresGoToStandardErrorWithExitStatusOne) {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination;
    test::writeProfiles(dir, origin, destination);

    std::string text = destination.profileText();
    text.replace(text.find("Password=") + 9, test::server().password.size(), "wrong");
    dir.write("Connection_Destino.conf", text);
    const Result refused = runPrep({});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "[FireDAC][Phys][FB]Your user name and password are not defined. Ask your "
              "database administrator to set up a Firebird login.\r\nUnsuccessful execution "
              "caused by a system error that precludes successful execution of subsequent "
              "statements.\n");

    std::filesystem::remove(dir.path() / "Connection_Origem.conf");
    const Result missing = runPrep({});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Cannot open file \"" +
                               (dir.path() / "Connection_Origem.conf").string() +
                               "\". No such file or directory.\n");
}

/// Ten indexes; the statement for IX_5 takes `millis` on the server.
std::string slowDestination(int millis) {
    std::string ddl = "create table T1 (A integer)\n^\n";
    for (int i = 0; i < 10; ++i)
        ddl += "create index IX_" + std::to_string(i) + " on T1 (A)\n^\n";
    ddl += "create trigger TR_SLOW before alter index as\n"
           "declare t0 timestamp;\nbegin\n"
           "  if (rdb$get_context('DDL_TRIGGER', 'OBJECT_NAME') = 'IX_5') then begin\n"
           "    t0 = cast('NOW' as timestamp);\n"
           "    while (datediff(millisecond from t0 to cast('NOW' as timestamp)) < " +
           std::to_string(millis) +
           ") do t0 = t0;\n"
           "  end\nend\n";
    return ddl;
}

TEST(CommandLine, EveryLineIsWrittenAsSoonAsItIsSent) {
    WorkingDirectory dir;
    TestDatabase origin;
    // The lines before the slow statement must not wait for it.
    TestDatabase destination(slowDestination(1500));
    test::writeProfiles(dir, origin, destination);
    const Result r = runPrep({});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_GE(r.lineTimes.size(), 3u);
    // The heading arrives long before the end of the run.
    EXPECT_GT(r.ended - r.lineTimes[0], std::chrono::milliseconds(1000));
}

TEST(CommandLine, EndsAtOnceWhenAskedTo) {
    // The client library would replace the handling of SIGTERM and SIGINT with its own, which
    // only shuts its connections down; the program must still end when asked to.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        WorkingDirectory dir;
        TestDatabase origin;
        TestDatabase destination(slowDestination(5000));
        test::writeProfiles(dir, origin, destination);
        Clock::time_point sent{};
        const Result r = runPrep({}, [&](pid_t pid, const std::string& out) {
            if (sent == Clock::time_point{} && out.find("4 - ALTER INDEX") != std::string::npos) {
                sent = Clock::now();
                kill(pid, signal);
            }
        });
        ASSERT_NE(sent, Clock::time_point{}) << r.out;
        EXPECT_EQ(r.status, 128 + signal);
        EXPECT_LT(r.ended - sent, std::chrono::milliseconds(2000));
    }
}

} // namespace
