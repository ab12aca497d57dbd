// Configuration files that are missing, unreadable or full of junk, and values the attach
// request cannot carry: vessora-prep ends with one clear message, prints no line, and the
// destination database is left exactly as it was.

#include "db/ConfigFile.h"
#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace vessora::test;
using namespace std::chrono_literals;
using vessora::db::maxConfigFileBytes;

namespace {

const char* destinationDdl = "create table T1 (ID integer not null primary key, A integer)\n^\n"
                             "create index IX_A on T1 (A)\n^\n"
                             "create trigger TR_T1 for T1 before insert as begin end\n";

/// Nobody: the unprivileged user the unreadable-file case runs as when the tests run as root,
/// whom no file mode stops.
constexpr int nobody = 65534;

const std::string loginRefused =
    "[FireDAC][Phys][FB]Your user name and password are not defined. Ask your database "
    "administrator to set up a Firebird login.\r\nUnsuccessful execution caused by a system "
    "error that precludes successful execution of subsequent statements.\n";
/// The client's own refusal of a database or server name it cannot hold.
const std::string nameTooLong =
    "[FireDAC][Phys][FB]Firebird::string - length exceeds predefined limit\r\nUnsuccessful "
    "execution caused by system error that does not preclude successful execution of "
    "subsequent statements.\n";
const std::string noDriver = "The connection profile names no driver: DriverID must be FB.\n";

std::string utf16(const std::string& ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii)
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

/// What the case puts in place of Connection_Destino.conf, given the good profile text.
struct BadFile {
    WorkingDirectory& dir;
    const TestDatabase& destination;
    std::string good; ///< destination.profileText()
    std::filesystem::path file() const { return dir.path() / "Connection_Destino.conf"; }
    void write(const std::string& bytes) const { dir.write("Connection_Destino.conf", bytes); }
};

struct BadInput {
    const char* name;
    std::function<void(const BadFile&)> prepare;
    /// The whole of standard error, given the file's absolute path.
    std::function<std::string(const BadFile&)> expected;
    /// Needs a user whom file modes stop: as root, vessora-prep runs as nobody.
    bool unprivileged = false;
};
void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

std::function<std::string(const BadFile&)> exactly(std::string text) {
    return [text](const BadFile&) { return text; };
}
std::function<std::string(const BadFile&)> cannotOpen(std::string why) {
    return [why](const BadFile& s) {
        return "Cannot open file \"" + s.file().string() + "\". " + why + ".\n";
    };
}
std::function<std::string(const BadFile&)> tooLong(std::string parameter) {
    return exactly("The value of " + parameter +
                   " is longer than a connection parameter can carry (255 bytes)\n");
}
std::string refusedConnection(const std::string& host) {
    return "[FireDAC][Phys][FB]Unable to complete network request to host \"" + host +
           "\".\r\nFailed to establish a connection.\r\nUnsuccessful execution caused by a "
           "system error that precludes successful execution of subsequent statements.\n";
}

/// The good profile with its password as the last line and no line break after it.
std::string passwordLast(const BadFile& s) {
    return without(s.good, "Password") + "Password=" + server().password;
}

std::string junk(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

const BadInput cases[] = {
    {"missing", [](const BadFile& s) { std::filesystem::remove(s.file()); },
     cannotOpen("No such file or directory")},
    {"folder_in_its_place",
     [](const BadFile& s) {
         std::filesystem::remove(s.file());
         std::filesystem::create_directory(s.file());
         s.dir.write("Connection_Destino.conf/Connection_Destino.conf", s.good);
     },
     cannotOpen("Is a directory")},
    {"unreadable",
     [](const BadFile& s) {
         s.write(s.good);
         chmod(s.file().c_str(), 0000);
         chmod(s.dir.path().c_str(), 0755);
     },
     cannotOpen("Permission denied"), true},
    // Neither waited on nor read: a FIFO without a writer, and devices that never end.
    {"fifo",
     [](const BadFile& s) {
         std::filesystem::remove(s.file());
         mkfifo(s.file().c_str(), 0600);
     },
     cannotOpen("Not a regular file")},
    {"link_to_dev_zero",
     [](const BadFile& s) {
         std::filesystem::remove(s.file());
         std::filesystem::create_symlink("/dev/zero", s.file());
     },
     cannotOpen("Not a regular file")},
    {"link_to_dev_urandom",
     [](const BadFile& s) {
         std::filesystem::remove(s.file());
         std::filesystem::create_symlink("/dev/urandom", s.file());
     },
     cannotOpen("Not a regular file")},
    // One byte over the bound, holey: refused by its size without being read.
    {"one_byte_over_the_bound",
     [](const BadFile& s) {
         s.write(s.good);
         std::filesystem::resize_file(s.file(), maxConfigFileBytes + 1);
     },
     cannotOpen("File too large: more than 64 MiB")},
    {"empty", [](const BadFile& s) { s.write(""); }, exactly(noDriver)},
    {"only_utf8_mark", [](const BadFile& s) { s.write("\xEF\xBB\xBF"); }, exactly(noDriver)},
    {"only_utf16le_mark", [](const BadFile& s) { s.write("\xFF\xFE"); }, exactly(noDriver)},
    {"only_utf16be_mark", [](const BadFile& s) { s.write("\xFE\xFF"); }, exactly(noDriver)},
    // A UTF-16 file cut one byte short: its last character (of the password) is lost.
    {"utf16le_odd_length",
     [](const BadFile& s) {
         const std::string bytes = utf16(passwordLast(s), false);
         s.write(bytes.substr(0, bytes.size() - 1));
     },
     exactly(loginRefused)},
    {"utf16be_odd_length",
     [](const BadFile& s) {
         const std::string bytes = utf16(passwordLast(s), true);
         s.write(bytes.substr(0, bytes.size() - 1));
     },
     exactly(loginRefused)},
    // An overlong encoding of "B" must not be read as "B".
    {"invalid_utf8_in_driver",
     [](const BadFile& s) { s.write(withValue(s.good, "DriverID", "F\xC1\x82")); },
     exactly("The connection profile names an unknown driver \"F\xEF\xBF\xBD\xEF\xBF\xBD\": "
             "DriverID must be FB.\n")},
    {"invalid_utf8_in_password",
     [](const BadFile& s) { s.write(withValue(s.good, "Password", server().password + "\xFF")); },
     exactly(loginRefused)},
    {"binary_junk", [](const BadFile& s) { s.write(junk(64 * 1024)); }, exactly(noDriver)},
    // The text ends at the NUL: the password after it is never read.
    {"nul_in_the_middle",
     [](const BadFile& s) {
         std::string text = passwordLast(s);
         text.insert(text.find("Password="), std::string("\0\r\n", 3));
         s.write(text);
     },
     exactly(loginRefused)},
    // 50 MB of lines before the profile, whose password is wrong: the refusal shows that the
    // lines at the very end were read.
    {"fifty_megabytes",
     [](const BadFile& s) {
         const std::string filler = "Comment=" + std::string(90, 'x') + "\r\n";
         std::string text;
         text.reserve(50 * 1024 * 1024 + s.good.size());
         while (text.size() < 50u * 1024 * 1024)
             text += filler;
         s.write(text + withValue(s.good, "Password", "wrong"));
     },
     exactly(loginRefused)},
    // Exactly the bound, the profile with a wrong password at its very end: still read whole.
    {"exactly_the_bound",
     [](const BadFile& s) {
         const std::string profile = "\r\n" + withValue(s.good, "Password", "wrong");
         std::string text(maxConfigFileBytes - profile.size(), '#');
         s.write("Comment=" + text.substr(8) + profile);
     },
     exactly(loginRefused)},
    {"line_of_one_megabyte_before_the_profile",
     [](const BadFile& s) {
         s.write("Comment=" + std::string(1024 * 1024, 'y') + "\r\n" +
                 withValue(s.good, "Password", "wrong"));
     },
     exactly(loginRefused)},
    {"database_of_one_megabyte",
     [](const BadFile& s) {
         s.write(withValue(s.good, "Database", "/" + std::string(1024 * 1024, 'd') + ".fdb"));
     },
     exactly(nameTooLong)},
    {"server_of_one_megabyte",
     [](const BadFile& s) { s.write(withValue(s.good, "Server", std::string(1024 * 1024, 's'))); },
     exactly(nameTooLong)},
    {"password_longer_than_a_block_item",
     [](const BadFile& s) { s.write(withValue(s.good, "Password", std::string(256, 'p'))); },
     tooLong("Password")},
    {"password_of_the_longest_block_item",
     [](const BadFile& s) { s.write(withValue(s.good, "Password", std::string(255, 'p'))); },
     exactly(loginRefused)},
    {"user_name_longer_than_a_block_item",
     [](const BadFile& s) { s.write(withValue(s.good, "User_Name", std::string(300, 'u'))); },
     tooLong("User_Name")},
    {"role_longer_than_a_block_item",
     [](const BadFile& s) {
         s.write(withValue(s.good, "RoleName", std::string(1024 * 1024, 'r')));
     },
     tooLong("RoleName")},
    {"character_set_longer_than_a_block_item",
     [](const BadFile& s) { s.write(withValue(s.good, "CharacterSet", std::string(256, 'c'))); },
     tooLong("CharacterSet")},
    // A port that is no number reads as 0.
    {"port_not_a_number", [](const BadFile& s) { s.write(withValue(s.good, "Port", "fifty")); },
     exactly(refusedConnection("127.0.0.1"))},
    {"port_out_of_range", [](const BadFile& s) { s.write(withValue(s.good, "Port", "70000")); },
     exactly(refusedConnection("127.0.0.1"))},
    // "127.0.0.1/-1" names no service the client can find.
    {"port_negative", [](const BadFile& s) { s.write(withValue(s.good, "Port", "-1")); },
     exactly("[FireDAC][Phys][FB]Unable to complete network request to host \"127.0.0.1\".\r\n"
             "Failed to locate host machine.\r\nThe specified name was not found in the hosts "
             "file or Domain Name Services.\r\nUnsuccessful execution caused by a system error "
             "that precludes successful execution of subsequent statements.\n")},
    // An unknown protocol without a server names a local file, which does not exist here.
    {"unknown_protocol_without_server",
     [](const BadFile& s) {
         s.write(withValue(withValue(withValue(s.good, "Protocol", "Carrier"), "Server", ""),
                           "Database", "Lunvar.fdb"));
     },
     exactly("[FireDAC][Phys][FB]I/O error during \"open\" operation for file \"Lunvar.fdb\"\r\n"
             "Error while trying to open file\r\nNo such file or directory\r\nUnsuccessful "
             "execution caused by a system error that precludes successful execution of "
             "subsequent statements.\n")},
};

/// A copy of a program in a folder of its own under the system's temporary folder, which every
/// user may reach and run; removed at destruction.
class ReachableProgram {
public:
    explicit ReachableProgram(const std::filesystem::path& program) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vessora-program-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder for a copy of " + program.string());
        folder_ = pattern;
        std::filesystem::permissions(folder_, std::filesystem::perms(0755));
        path_ = folder_ / program.filename();
        std::filesystem::copy_file(program, path_);
        std::filesystem::permissions(path_, std::filesystem::perms(0755));
    }
    ~ReachableProgram() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    ReachableProgram(const ReachableProgram&) = delete;
    ReachableProgram& operator=(const ReachableProgram&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

class BadConfiguration : public testing::TestWithParam<BadInput> {};

TEST_P(BadConfiguration, EndsWithAClearMessageAndChangesNothing) {
    const BadInput& c = GetParam();
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination(destinationDdl);
    writeProfiles(dir, origin, destination);
    const BadFile setup{dir, destination, destination.profileText()};
    c.prepare(setup);

    PrepLaunch launch;
    launch.args = {"-C", dir.path().string()};
    launch.limit = 60s;
    // A case that reaches the embedded engine gets a lock folder of its own: the package's,
    // /tmp/firebird, is closed to users outside its group.
    const std::filesystem::path lock = dir.path() / "lock";
    std::filesystem::create_directory(lock);
    launch.setEnv = {"FIREBIRD_LOCK=" + lock.string()};
    std::optional<ReachableProgram> copy;
    if (c.unprivileged && geteuid() == 0) {
        // Nobody may not reach the build (a clone under /root is mode 0700): it runs a copy.
        copy.emplace(prepProgram());
        launch.program = copy->path().string();
        launch.uid = nobody;
    }
    const PrepResult r = runPrep(launch);

    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, c.expected(setup));
    EXPECT_EQ(r.out, "");
    EXPECT_LT(r.took, 30s);
    EXPECT_TRUE(inactiveIndexes(destination).empty());
    EXPECT_TRUE(inactiveTriggers(destination).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadConfiguration, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

/// A protocol the profile rules do not know falls back to the TCP/IP form when a server is
/// named, so the run reaches the server exactly as with TCPIP.
TEST(UnknownProtocol, WithAServerNamedReachesItOverTcpip) {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination(destinationDdl);
    writeProfiles(dir, origin, destination);
    dir.write("Connection_Destino.conf",
              withValue(destination.profileText(), "Protocol", "Carrier"));
    PrepLaunch launch;
    launch.args = {"-C", dir.path().string()};
    const PrepResult r = runPrep(launch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(inactiveIndexes(destination), std::vector<std::string>{"IX_A"});
    EXPECT_EQ(inactiveTriggers(destination), std::vector<std::string>{"TR_T1"});
}

} // namespace
