/*
 * Test helpers that edit profile text line by line, snapshot the catalogue state and record
 * versions of user indexes and triggers, generate DDL, find a free loopback port, copy database
 * files, list the time-stamped files set aside in a folder and capture db::Failure messages. The
 * snapshot functions return sorted strings, so two snapshots compare by value. objectsReached
 * takes two objectVersions snapshots, one from before a run and one from after.
 */
#include "Fixtures.h"

#include "db/Failure.h"

#include <algorithm>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace vessora::test {

// A key matches only at the start of a line, so name B leaves AB=1 alone, and the value ends at
// the first CR or LF. With A=1\r\nB=2\r\nand B set to 9, the second line starts at 5 and the value
// spans 7 to 8, giving A=1\r\nB=9\r\n.
std::string withValue(std::string profile, const std::string& name, const std::string& value) {
    const std::string key = name + "=";
    for (std::size_t start = 0; start < profile.size();) {
        if (profile.compare(start, key.size(), key) == 0) {
            const std::size_t from = start + key.size();
            const std::size_t end = std::min(profile.find_first_of("\r\n", from), profile.size());
            return profile.replace(from, end - from, value);
        }
        const std::size_t eol = profile.find('\n', start);
        start = eol == std::string::npos ? profile.size() : eol + 1;
    }
    // With no such line, a new one is appended, ending in CRLF.
    return profile + key + value + "\r\n";
}

std::string without(std::string profile, const std::string& name) {
    std::string out;
    std::size_t start = 0;
    while (start < profile.size()) {
        std::size_t end = profile.find('\n', start);
        end = end == std::string::npos ? profile.size() : end + 1;
        const std::string line = profile.substr(start, end - start);
        // rfind from position 0 tests only for the prefix. Every matching line is dropped together
        // with its line ending, and a last line without a newline is still handled.
        if (line.rfind(name + "=", 0) != 0)
            out += line;
        start = end;
    }
    return out;
}

std::vector<std::string> inactiveIndexes(const TestDatabase& db) {
    return db.column("select trim(rdb$index_name) from rdb$indices where "
                     "rdb$index_inactive = 1 order by 1");
}

std::vector<std::string> inactiveTriggers(const TestDatabase& db) {
    return db.column("select trim(rdb$trigger_name) from rdb$triggers where "
                     "rdb$trigger_inactive = 1 order by 1");
}

std::vector<std::string> objectStates(const TestDatabase& db) {
    std::vector<std::string> states = db.column(
        "select 'INDEX ' || trim(trailing from rdb$index_name) || '=' || "
        "coalesce(rdb$index_inactive, 0) from rdb$indices where coalesce(rdb$system_flag, 0) = 0");
    const std::vector<std::string> triggers =
        db.column("select 'TRIGGER ' || trim(trailing from rdb$trigger_name) || '=' || "
                  "coalesce(rdb$trigger_inactive, 0) from rdb$triggers where "
                  "coalesce(rdb$system_flag, 0) = 0");
    // Sorting the merged list makes the result independent of the order in which the catalogue
    // returns rows.
    states.insert(states.end(), triggers.begin(), triggers.end());
    std::sort(states.begin(), states.end());
    return states;
}

std::vector<std::string> objectVersions(const TestDatabase& db) {
    std::vector<std::string> versions =
        db.column("select 'INDEX ' || trim(trailing from rdb$index_name) || '@' || "
                  "rdb$record_version from rdb$indices where coalesce(rdb$system_flag, 0) = 0");
    const std::vector<std::string> triggers =
        db.column("select 'TRIGGER ' || trim(trailing from rdb$trigger_name) || '@' || "
                  "rdb$record_version from rdb$triggers where coalesce(rdb$system_flag, 0) = 0");
    versions.insert(versions.end(), triggers.begin(), triggers.end());
    std::sort(versions.begin(), versions.end());
    return versions;
}

std::vector<std::string> objectsReached(const std::vector<std::string>& before,
                                        const std::vector<std::string>& after) {
    std::vector<std::string> reached;
    for (const std::string& a : after)
        if (std::find(before.begin(), before.end(), a) == before.end())
            reached.push_back(a.substr(0, a.rfind('@')));
    std::sort(reached.begin(), reached.end());
    return reached;
}

// Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back. The
// socket is closed before returning, so nothing listens there afterwards.
int closedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

std::string manyIndexes(int count) {
    std::string ddl;
    // There is one table per hundred indexes. A count of 250 makes BIG0 to BIG2, with the last
    // holding IX_0200 to IX_0249; a count of 0 gives empty DDL.
    for (int t = 0; t * 100 < count; ++t) {
        const std::string table = "BIG" + std::to_string(t);
        ddl += "create table " + table + " (A integer)\n^\n";
        // The execute block builds each index name at run time, padded by lpad to four digits.
        // Every statement is followed by a ^ line as its separator.
        ddl += "execute block as declare i integer = " + std::to_string(t * 100) +
               "; begin while (i < " + std::to_string(std::min(count, t * 100 + 100)) +
               ") do begin execute statement 'create index IX_' || lpad(i, 4, '0') || ' on " +
               table + " (A)'; i = i + 1; end end\n^\n";
    }
    return ddl;
}

std::string indexShapesDdl(const std::string& ordersTable) {
    return "create table CUSTOMER (ID integer not null primary key, CODE varchar(10) not null, "
           "NAME varchar(40), constraint UQ_CUSTOMER_CODE unique (CODE))\n^\n" +
           ordersTable + "\n^\n" +
           "create index IX_ORDERS_TOTAL on ORDERS (TOTAL)\n"
           "^\n"
           "create descending index IX_ORDERS_DESC on ORDERS (ID)\n"
           "^\n"
           "create index IX_ORDERS_COMPUTED on ORDERS computed by (TOTAL * 2)\n"
           "^\n"
           "create unique index IX_CUSTOMER_NAME on CUSTOMER (NAME)\n"
           "^\n"
           "create index IX_ALREADY on CUSTOMER (NAME, CODE)\n"
           "^\n"
           "alter index IX_ALREADY inactive\n"
           "^\n";
}

std::string triggerAfterIndexes() {
    return "create table T_AFTER (A integer)\n^\n"
           "create trigger TR_AFTER for T_AFTER before insert as begin end\n";
}

void copyDatabaseFile(const TestDatabase& from, const TestDatabase& to) {
    std::filesystem::copy_file(from.path(), to.path(),
                               std::filesystem::copy_options::overwrite_existing);
}

std::string fileText(const std::filesystem::path& file) {
    // Binary mode keeps CR bytes exactly as written.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "(no file)";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> setAside(const std::filesystem::path& dir, const std::string& name) {
    // Dots in name are escaped so they match literally, and regex_match requires the whole file
    // name to match. Because the stamps are fixed-width, sorting the names as strings also sorts
    // them by time.
    const std::regex stamped(std::regex_replace(name, std::regex(R"([.])"), R"(\.)") +
                             R"(\.[0-9]{8}T[0-9]{6}Z)");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (std::regex_match(entry.path().filename().string(), stamped))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const db::Failure& e) {
        return e.what();
    }
    return "(no failure)";
}

} // namespace vessora::test
