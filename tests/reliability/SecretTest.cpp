// The password of a configuration file never shows: not in a line, a message, standard
// output or standard error, nor in any file written while vessora-prep or vessora runs (the
// restore file and the state files included), nor in the running process's argument list,
// title or environment, on success and on every kind of failure. The files searched are the
// working folder's, the server's and those of a temporary folder (TMPDIR) of the run's own:
// the machine's may hold what no test may read, another program's file systems among them.

#include "db/DataModule.h"
#include "migrate/MigrationFixture.h"
#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace vessora;
using namespace vessora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

/// Made up at run time, so that no program or object file of the build holds it.
const std::string secret = [] {
    const std::string reversed = "!55aP_t3rceS-7xV";
    return std::string(reversed.rbegin(), reversed.rend()) + std::to_string(getpid());
}();
const std::string user = "SECRET_DBA";

/// Files written since `since` under `root` that hold `text`, but for the two configuration
/// files that the test itself wrote in `inputs`.
std::vector<std::string> filesHolding(const fs::path& root, const std::string& text,
                                      fs::file_time_type since, const fs::path& inputs) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fileError;
        if (it->path().parent_path() == inputs &&
            (it->path().filename() == "Connection_Origem.conf" ||
             it->path().filename() == "Connection_Destino.conf"))
            continue;
        if (!it->is_regular_file(fileError) || it->file_size(fileError) > 256u * 1024 * 1024 ||
            it->last_write_time(fileError) < since || fileError)
            continue;
        // A file of these folders that cannot be read could hold the text: it is named, with
        // why, rather than passed over (one that went away meanwhile holds nothing).
        try {
            std::ifstream in(it->path(), std::ios::binary);
            if (!in.is_open() && fs::exists(it->path(), fileError)) {
                found.push_back(it->path().string() + " (cannot be opened)");
                continue;
            }
            const std::string content((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
            if (content.find(text) != std::string::npos)
                found.push_back(it->path().string());
        } catch (const std::exception& e) {
            found.push_back(it->path().string() + " (cannot be read: " + e.what() + ")");
        }
    }
    return found;
}

/// A temporary folder of a run's own, given to the programs as TMPDIR, so that what they put in
/// a temporary file is searched with the rest; removed at destruction.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "vessora-tmpdir-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder for the programs");
        path_ = pattern;
    }
    ~OwnTemporaryFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;
    const fs::path& path() const { return path_; }
    /// The environment entry that gives it to a program.
    std::string variable() const { return "TMPDIR=" + path_.string(); }

private:
    fs::path path_;
};

struct Scenario {
    const char* name;
    /// Writes the files (and sets up what else the failure needs); the good profiles are given.
    std::function<void(WorkingDirectory&, const std::string& origin, const std::string& dest)>
        prepare;
    int status;
    /// Kills the server when this line arrives (empty: never).
    std::string killAt;
};

TEST(Secrets, ThePasswordShowsNowhereOnSuccessOrAnyFailure) {
    TestDatabase origin;
    TestDatabase destination(
        "create table T1 (ID integer not null primary key, A integer)\n^\n"
        "create index IX_A on T1 (A)\n^\ncreate index IX_B on T1 (A)\n^\n"
        "create index IX_SLOW on T1 (A)\n^\n"
        "create trigger TR_T1 for T1 before insert as begin end\n^\n"
        // Holds the statement of IX_SLOW for two seconds, long enough to kill the server.
        "create trigger TR_SLOW before alter index as declare t0 timestamp; begin\n"
        "  if (rdb$get_context('DDL_TRIGGER', 'OBJECT_NAME') = 'IX_SLOW') then begin\n"
        "    t0 = cast('NOW' as timestamp);\n"
        "    while (datediff(millisecond from t0 to cast('NOW' as timestamp)) < 2000) do "
        "t0 = t0;\n  end\nend\n");
    destination.execute("create or alter user " + user + " password '" + secret + "'");
    for (const TestDatabase* db : {&origin, &destination})
        db->execute("grant rdb$admin to user " + user);
    const auto profileOf = [](const TestDatabase& db) {
        return withValue(withValue(db.profileText("RoleName=RDB$ADMIN\r\n"), "User_Name", user),
                         "Password", secret);
    };
    const std::string good[2] = {profileOf(origin), profileOf(destination)};

    const auto rivalHolds = std::make_shared<db::DataModule>();
    const Scenario scenarios[] = {
        {"success", [](auto&, auto&, auto&) {}, 0, ""},
        {"missing file",
         [](auto& d, auto&, auto&) { fs::remove(d.path() / "Connection_Destino.conf"); }, 1, ""},
        {"folder in its place",
         [](auto& d, auto&, auto&) {
             fs::remove(d.path() / "Connection_Destino.conf");
             fs::create_directory(d.path() / "Connection_Destino.conf");
         },
         1, ""},
        {"junk around the password",
         [](auto& d, auto&, auto&) {
             d.write("Connection_Destino.conf",
                     "\x01\xFF\xFEgarbage\nPassword=" + secret + "\n\x80\x81\x00tail");
         },
         1, ""},
        {"password too long",
         [](auto& d, auto&, auto& dest) {
             std::string longer;
             while (longer.size() <= 255)
                 longer += secret;
             d.write("Connection_Destino.conf", withValue(dest, "Password", longer));
         },
         1, ""},
        {"user name too long",
         [](auto& d, auto&, auto& dest) {
             d.write("Connection_Destino.conf",
                     withValue(dest, "User_Name", std::string(300, 'u')));
         },
         1, ""},
        {"wrong password",
         [](auto& d, auto&, auto& dest) {
             d.write("Connection_Destino.conf", withValue(dest, "Password", secret + "x"));
         },
         1, ""},
        {"port not a number",
         [](auto& d, auto&, auto& dest) {
             d.write("Connection_Destino.conf", withValue(dest, "Port", "fifty"));
         },
         1, ""},
        {"connection refused",
         [](auto& d, auto& orig, auto&) {
             d.write("Connection_Origem.conf",
                     withValue(orig, "Port", std::to_string(closedPort())));
         },
         1, ""},
        {"missing database",
         [](auto& d, auto&, auto& dest) {
             d.write("Connection_Destino.conf", withValue(dest, "Database", "/no/such.fdb"));
         },
         1, ""},
        {"lock conflict",
         [rivalHolds](auto&, auto&, auto&) {
             rivalHolds->Connection_Destino.loadProfile("Connection_Destino.conf");
             rivalHolds->Transaction_Destino2.start();
             rivalHolds->Query_Destino2.setText("COMMENT ON INDEX IX_B IS 'held'");
             rivalHolds->Query_Destino2.execute();
         },
         1, ""},
        {"server killed during a statement", [](auto&, auto&, auto&) {}, 1, "Inativar INDEX"},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        WorkingDirectory dir;
        const OwnTemporaryFolder tmp;
        dir.write("Connection_Origem.conf", good[0]);
        dir.write("Connection_Destino.conf", good[1]);
        destination.execute("alter index IX_A active\n^\nalter index IX_B active\n^\n"
                            "alter index IX_SLOW active");
        const auto since = fs::file_time_type::clock::now() - 2s;
        s.prepare(dir, good[0], good[1]);
        PrepLaunch launch;
        launch.args = {"-C", dir.path().string()};
        launch.setEnv = {tmp.variable()};
        launch.limit = 120s;
        launch.onLine = [&](const std::string& line) {
            if (line == s.killAt)
                killServer();
        };
        const PrepResult r = runPrep(launch);
        rivalHolds->Connection_Destino.close();
        EXPECT_EQ(r.status, s.status) << r.err;
        EXPECT_FALSE(r.err.empty() && s.status != 0);
        EXPECT_EQ(r.out.find(secret), std::string::npos);
        EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(secret.substr(4, 8)), std::string::npos) << r.err;
        const std::string everything[] = {dir.path().string(), server().root, tmp.path().string()};
        for (const std::string& root : everything)
            EXPECT_EQ(filesHolding(root, secret, since, dir.path()), std::vector<std::string>{})
                << "under " << root;
        if (!s.killAt.empty())
            restartServer();
    }
}

/// What the running process shows of itself: its argument list, its environment and the
/// names of its threads.
std::string processShows(int pid) {
    std::string shown;
    const fs::path proc = "/proc/" + std::to_string(pid);
    const auto read = [&](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        shown.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        shown += '\n';
    };
    read(proc / "cmdline");
    read(proc / "environ");
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec))
        read(task.path() / "comm");
    return shown;
}

/// A failure of vessora's commands, set up on a fresh destination and working folder.
struct VessoraScenario {
    const char* name;
    Lines args;
    /// Changes the folder or the destination before the run.
    std::function<void(WorkingDirectory&, const TestDatabase& dest, const std::string& profile)>
        prepare;
    int status;
    /// What happens at the first line matching this (empty: nothing).
    std::string at;
    enum class Then { Nothing, KillServer, Interrupt, Kill } then = Then::Nothing;
};

TEST(Secrets, ThePasswordShowsNowhereInVessorasCommands) {
    const MigrationOrigin origin(3000);
    origin.db.execute("create or alter user " + user + " password '" + secret +
                      "'\n^\n"
                      "grant rdb$admin to user " +
                      user);
    const auto profileOf = [](const TestDatabase& db) {
        return withValue(withValue(db.profileText("RoleName=RDB$ADMIN\r\n"), "User_Name", user),
                         "Password", secret);
    };
    using Then = VessoraScenario::Then;
    const VessoraScenario scenarios[] = {
        {"migrate", {"migrate", "--rows"}, [](auto&, auto&, auto&) {}, 0, "", Then::Nothing},
        {"plan", {"plan"}, [](auto&, auto&, auto&) {}, 0, "", Then::Nothing},
        {"copy refused: a table holds rows",
         {"migrate"},
         [](auto&, const TestDatabase& dest, auto&) {
             dest.execute("insert into NOKEY values (1, 'held')");
         },
         1,
         "",
         Then::Nothing},
        {"wrong password",
         {"migrate"},
         [](auto& d, auto&, const std::string& profile) {
             d.write("Connection_Destino.conf", withValue(profile, "Password", secret + "x"));
         },
         1,
         "",
         Then::Nothing},
        {"verify with a wrong password",
         {"verify"},
         [](auto& d, auto&, const std::string& profile) {
             d.write("Connection_Destino.conf", withValue(profile, "Password", "x" + secret));
         },
         1,
         "",
         Then::Nothing},
        {"interrupted in the copy",
         {"migrate"},
         [](auto&, auto&, auto&) {},
         130,
         "^[A-Z_]+: [0-9]+ rows in ",
         Then::Interrupt},
        {"killed in the restore",
         {"migrate"},
         [](auto&, auto&, auto&) {},
         128 + SIGKILL,
         "^== restore$",
         Then::Kill},
        {"server killed in the copy",
         {"migrate"},
         [](auto&, auto&, auto&) {},
         1,
         "^[A-Z_]+: [0-9]+ rows in ",
         Then::KillServer},
    };
    for (const VessoraScenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        WorkingDirectory dir;
        const OwnTemporaryFolder tmp;
        MigrationRun m(origin.db);
        m.destination.execute("grant rdb$admin to user " + user);
        const std::string destination = profileOf(m.destination);
        dir.write("Connection_Origem.conf", profileOf(origin.db));
        dir.write("Connection_Destino.conf", destination);
        const auto since = fs::file_time_type::clock::now() - 2s;
        s.prepare(dir, m.destination, destination);

        int pid = 0;
        bool done = false;
        std::string shown;
        PrepLaunch launch;
        launch.setEnv = {tmp.variable()};
        launch.limit = 120s;
        launch.onStart = [&](int started) { pid = started; };
        launch.onLine = [&](const std::string& line) {
            if (shown.empty())
                shown = processShows(pid);
            if (done || s.at.empty() || !std::regex_search(line, std::regex(s.at)))
                return;
            done = true;
            if (s.then == Then::KillServer)
                killServer();
            else
                ::kill(pid, s.then == Then::Interrupt ? SIGINT : SIGKILL);
        };
        const PrepResult r = runVessora(dir.path().string(), s.args, launch);
        EXPECT_EQ(r.status, s.status) << r.err;
        EXPECT_FALSE(shown.empty() && !r.out.empty());
        EXPECT_EQ(shown.find(secret), std::string::npos) << "in /proc";
        EXPECT_EQ(r.out.find(secret), std::string::npos);
        EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(secret.substr(4, 8)), std::string::npos) << r.err;
        if (s.status != 0 && s.at.empty()) {
            EXPECT_FALSE(r.err.empty());
        }
        if (s.then == Then::KillServer)
            restartServer();
        const std::string everything[] = {dir.path().string(), server().root, tmp.path().string()};
        for (const std::string& root : everything)
            EXPECT_EQ(filesHolding(root, secret, since, dir.path()), std::vector<std::string>{})
                << "under " << root;
        // The files that the commands left, which the search above read.
        if (s.then == Then::Kill) {
            const Lines files = filesIn(dir);
            for (const char* file :
                 {"vessora-restore.sql", "vessora-copy.state", "vessora-migrate.state"})
                EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << file;
        }
    }
}

} // namespace
