#include "db/Batch.h"
#include "prep/PhaseTable.h"
#include "support/Fixtures.h"
#include "support/TestServer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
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

/// How to start vessora-prep.
struct Launch {
    std::vector<std::string> args;
    /// "NAME=VALUE" set, and names unset, in the program's environment.
    std::vector<std::string> setEnv;
    std::vector<std::string> unsetEnv;
    /// What becomes of its standard output: a pipe read here, or closed, or /dev/full.
    enum class Output { Pipe, Closed, Full } output = Output::Pipe;
    /// Sees the process and the standard output so far after every read; returning false
    /// closes the reading end, as a reader that has read enough does.
    std::function<bool(pid_t, const std::string&)> onOutput;
};

/// The environment of this process with the launch's changes.
std::vector<std::string> environmentFor(const Launch& launch) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const auto named = [&](const std::string& other) {
            return other == name || other.rfind(name + "=", 0) == 0;
        };
        if (std::none_of(launch.unsetEnv.begin(), launch.unsetEnv.end(), named) &&
            std::none_of(launch.setEnv.begin(), launch.setEnv.end(), named))
            env.push_back(entry);
    }
    env.insert(env.end(), launch.setEnv.begin(), launch.setEnv.end());
    return env;
}

/// Runs vessora-prep and collects both outputs as they come.
Result run(const Launch& launch) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe");
    std::vector<std::string> env = environmentFor(launch);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(VESSORA_PREP)};
    for (const std::string& a : launch.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int full = launch.output == Launch::Output::Full ? open("/dev/full", O_WRONLY) : -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        if (launch.output == Launch::Output::Pipe)
            dup2(out[1], 1);
        else if (launch.output == Launch::Output::Full)
            dup2(full, 1);
        else
            close(1);
        close(out[0]), close(err[0]), close(out[1]), close(err[1]);
        if (full >= 0)
            close(full);
        execve(VESSORA_PREP, argv.data(), envp.data());
        _exit(127);
    }
    if (full >= 0)
        close(full);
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
        if (launch.onOutput && !launch.onOutput(pid, r.out))
            break;
    }
    r.ended = Clock::now();
    close(out[0]);
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
        r.err.append(buffer, n);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

/// Runs vessora-prep with `args`; `onOutput` sees the process and the standard output so far
/// after every read.
Result runPrep(const std::vector<std::string>& args,
               const std::function<void(pid_t, const std::string&)>& onOutput = {}) {
    Launch launch;
    launch.args = args;
    if (onOutput)
        launch.onOutput = [&](pid_t pid, const std::string& out) {
            onOutput(pid, out);
            return true;
        };
    return run(launch);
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

    // What it prints instead of a run is checked like the log.
    Launch full;
    full.args = {"--version"};
    full.output = Launch::Output::Full;
    const Result lost = run(full);
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.err, "Cannot write to standard output. No space left on device.\n");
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

TEST(CommandLine, NamesOnAnEightBitConnectionArePrintedAsTheCatalogueHoldsThem) {
    const std::pair<const char*, std::string> cases[] = {
        {"WIN1252", "IX_\xE2\x82\xAC_\xC5\xA0\xC5\x93"}, // IX_€_Šœ
        {"NONE", "\xC3\x8DNDICE"},                       // ÍNDICE
    };
    for (const auto& [characterSet, index] : cases) {
        SCOPED_TRACE(characterSet);
        WorkingDirectory dir;
        TestDatabase origin;
        TestDatabase destination("create table T1 (A integer)\n^\ncreate index \"" + index +
                                 "\" on T1 (A)\n");
        test::writeProfiles(dir, origin, destination);
        dir.write("Connection_Destino.conf",
                  test::withValue(destination.profileText(), "CharacterSet", characterSet));
        const Result r = runPrep({});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Inativar INDEX\n0 - ALTER INDEX \"" + index +
                             "\" INACTIVE\nComitar - Inativar INDEX\nInativar TRIGGER\n"
                             "Comitar - Inativar TRIGGER\nInativar TABELA\n0 - T1\n"
                             "Comitar - Inativar TABELA\n");
        EXPECT_EQ(test::inactiveIndexes(destination), std::vector<std::string>{index});
    }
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

/// The server whose database files the embedded engine of the client loaded at run time opens:
/// that engine reads its own version's on-disk structure only (Firebird 4's client carries
/// Firebird 4's engine, which refuses a Firebird 3 file as "unsupported on-disk structure").
test::ServerVersion embeddedEngineServer() {
    return db::clientVersion() >= (4u << 8) ? test::ServerVersion::Firebird4
                                            : test::ServerVersion::Firebird3;
}

TEST(Locale, DatabasePathWithAccentedLettersOpensOnTheServerAndOnTheEmbeddedEngine) {
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded engine" : "server");
        WorkingDirectory dir;
        TestDatabase origin;
        TestDatabase destination(
            "create table T1 (A integer)\n^\ncreate index IX_T1 on T1 (A)\n", "UTF8",
            embedded ? embeddedEngineServer() : test::ServerVersion::Firebird3);
        // A second name of the destination's file, with accented letters.
        const std::filesystem::path file(destination.path());
        const std::filesystem::path accented =
            file.parent_path() / ("d\xC3\xA9st_a\xC3\xA7\xC3\xA3o_" + file.filename().string());
        std::filesystem::create_hard_link(file, accented);
        struct Unlink {
            std::filesystem::path p;
            ~Unlink() { std::filesystem::remove(p); }
        } unlink{accented};

        dir.write("Connection_Origem.conf", origin.profileText());
        dir.write("Connection_Destino.conf",
                  embedded
                      ? "DriverID=FB\r\nProtocol=Local\r\nDatabase=" + accented.string() +
                            "\r\nUser_Name=SYSDBA\r\nCharacterSet=UTF8\r\n"
                      : test::withValue(destination.profileText(), "Database", accented.string()));
        std::filesystem::create_directory(dir.path() / "lock");
        Launch launch;
        launch.args = {"-C", dir.path().string()};
        launch.setEnv = {"LANG=C.UTF-8", "FIREBIRD_LOCK=" + (dir.path() / "lock").string()};
        launch.unsetEnv = {"LC_ALL", "LC_CTYPE"};
        const Result r = run(launch);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(test::inactiveIndexes(destination), std::vector<std::string>{"IX_T1"});
    }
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

/// The names in the statement lines of `out`, in order.
std::vector<std::string> listedNames(const std::string& out) {
    const std::string marker = " - ALTER INDEX \"";
    std::vector<std::string> names;
    for (std::size_t at = 0; (at = out.find(marker, at)) != std::string::npos;) {
        at += marker.size();
        names.push_back(out.substr(at, out.find("\" INACTIVE", at) - at));
    }
    return names;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(CommandLine, FirstSignalEndsTheRunAfterTheStatementUnderWayAndTheEndCommitsWhatItListed) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        WorkingDirectory dir;
        TestDatabase origin;
        TestDatabase destination(slowDestination(3000));
        test::writeProfiles(dir, origin, destination);
        bool sent = false;
        const Result r = runPrep({}, [&](pid_t pid, const std::string& out) {
            if (!sent && out.find("4 - ALTER INDEX") != std::string::npos) {
                // Inside the slow statement, which follows that line.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                sent = true;
                kill(pid, signal);
            }
        });
        ASSERT_TRUE(sent) << r.out;
        EXPECT_EQ(r.status, 128 + signal);
        EXPECT_EQ(r.err, "interrupted.\n");
        // The run stopped at the next boundary, after the slow statement (before it, should the
        // program have been held up that long): no closing line, no later phase, and exactly
        // what it listed is committed.
        const std::vector<std::string> listed = listedNames(r.out);
        EXPECT_GE(listed.size(), 5u);
        EXPECT_LE(listed.size(), 6u);
        EXPECT_EQ(r.out.find("Comitar"), std::string::npos) << r.out;
        EXPECT_EQ(test::inactiveIndexes(destination), sorted(listed));
        EXPECT_TRUE(test::inactiveTriggers(destination).empty());
    }
}

TEST(CommandLine, SecondSignalEndsAtOnce) {
    // The client library would replace the handling of SIGTERM and SIGINT with its own, which
    // only shuts its connections down; the program must still end when asked to.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        WorkingDirectory dir;
        TestDatabase origin;
        TestDatabase destination(slowDestination(5000));
        test::writeProfiles(dir, origin, destination);
        Clock::time_point second{};
        const Result r = runPrep({}, [&](pid_t pid, const std::string& out) {
            if (second == Clock::time_point{} && out.find("4 - ALTER INDEX") != std::string::npos) {
                // Both inside the slow statement, which follows that line.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                kill(pid, signal);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                second = Clock::now();
                kill(pid, signal);
            }
        });
        ASSERT_NE(second, Clock::time_point{}) << r.out;
        EXPECT_EQ(r.status, 128 + signal);
        EXPECT_LT(r.ended - second, std::chrono::milliseconds(2000));
        // Ended by the signal itself: no word, and the open batch is lost.
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(test::inactiveIndexes(destination).empty());
    }
}

/// How standard output fails, and what the run has committed by its end.
struct OutputFault {
    const char* name;
    Launch::Output output;
    /// The reader goes away once it has read the line just before the slow statement's.
    bool readerGoes;
    std::string why;
};

TEST(StandardOutput, AFailedWriteEndsTheRunAndTheEndCommitsWhatRan) {
    const OutputFault faults[] = {
        {"closed", Launch::Output::Closed, false, "Bad file descriptor"},
        {"full device", Launch::Output::Full, false, "No space left on device"},
        {"reader gone", Launch::Output::Pipe, true, "Broken pipe"},
    };
    for (const OutputFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        WorkingDirectory dir;
        TestDatabase origin;
        TestDatabase destination(slowDestination(1500));
        test::writeProfiles(dir, origin, destination);
        const std::vector<std::string> order =
            destination.column(std::string(prep::phaseTable()[0].catalogueQuery));
        const auto slow = std::find(order.begin(), order.end(), "IX_5") - order.begin();
        ASSERT_GT(slow, 0);
        const std::string before = std::to_string(slow - 1) + " - ALTER INDEX";

        Launch launch;
        launch.output = fault.output;
        if (fault.readerGoes)
            launch.onOutput = [&](pid_t, const std::string& out) {
                return out.find(before) == std::string::npos;
            };
        const Result r = run(launch);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Cannot write to standard output. " + fault.why + ".\n");
        // A closed output or a full device fails at the heading, before any statement. A
        // reader gone fails the line of the slow statement, which has run: the program end
        // commits it with those before it.
        const std::vector<std::string> committed(
            order.begin(), fault.readerGoes ? order.begin() + slow + 1 : order.begin());
        EXPECT_EQ(test::inactiveIndexes(destination), sorted(committed));
        EXPECT_TRUE(test::inactiveTriggers(destination).empty());
    }
}

} // namespace
