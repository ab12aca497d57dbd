/*
 * Builds the origin each capture test starts from and reads it back only through the test's own
 * attachments. The constructor makes the database from its DDL, writes its profile into the
 * working folder, and opens the program's connection; install() hands that connection to
 * planCapture and then installCapture. changes() and captureObjects() query `db` and turn the
 * change tables and the catalogue into lines that a test compares with literals.
 */
#include "CaptureOrigin.h"

#include "support/Fixtures.h"

#include <algorithm>

namespace vessora::test {

std::filesystem::path profileFor(const WorkingDirectory& dir, const TestDatabase& db,
                                 const std::string& user, const std::string& password) {
    std::string profile = db.profileText();
    std::string name = "Connection_Origem.conf";
    // With a user, the User_Name and Password values are replaced and the profile gets a file of
    // its own, "Connection_<user>.conf", so that it sits beside the origin's profile.
    if (!user.empty()) {
        profile = withValue(withValue(profile, "User_Name", user), "Password", password);
        name = "Connection_" + user + ".conf";
    }
    dir.write(name, profile);
    return dir.path() / name;
}

CaptureOrigin::CaptureOrigin(const std::string& ddl, ServerVersion on)
    : db(ddl, "UTF8", on), connection(std::make_unique<db::Connection>("Connection_Origem")) {
    connection->setErrorReporter([](const std::string&) {});
    connection->loadProfile(profileFor(dir, db));
    connection->open();
}

capture::CaptureSet CaptureOrigin::install(const std::vector<std::string>& tables) {
    const capture::CaptureSet set = capture::planCapture(*connection, tables);
    capture::installCapture(*connection, set, file(),
                            [&](const std::string& line) { said.push_back(line); });
    return set;
}

std::vector<std::string> CaptureOrigin::changes(unsigned number) const {
    const std::string table = capture::changeTableName(number);
    // The change table's columns are read in field position order, leaving out VESSORA$ID, so the
    // joined key keeps the key's column order.
    std::vector<std::string> columns = db.column(
        "select trim(rdb$field_name) from rdb$relation_fields where rdb$relation_name = '" + table +
        "' and rdb$field_name <> 'VESSORA$ID' order by rdb$field_position");
    std::string joined;
    // Each column is cast to varchar(100), with a null shown as "(null)", and the columns are
    // joined by '|' in SQL. A key (1, 'x') therefore reads back as "1|x".
    for (const std::string& c : columns)
        joined += (joined.empty() ? "" : " || '|' || ") +
                  ("coalesce(cast(\"" + c + "\" as varchar(100)), '(null)')");
    // Ordering by VESSORA$ID returns the rows in the order they were logged.
    return db.column("select " + joined + " from \"" + table + "\" order by \"VESSORA$ID\"");
}

std::vector<std::string> CaptureOrigin::captureObjects() const {
    std::vector<std::string> all;
    for (const auto& [catalogue, column] :
         std::initializer_list<std::pair<const char*, const char*>>{
             {"RDB$RELATIONS", "RDB$RELATION_NAME"},
             {"RDB$TRIGGERS", "RDB$TRIGGER_NAME"},
             {"RDB$GENERATORS", "RDB$GENERATOR_NAME"},
             {"RDB$INDICES", "RDB$INDEX_NAME"},
             {"RDB$USER_PRIVILEGES", "RDB$RELATION_NAME"},
             {"RDB$USER_PRIVILEGES", "RDB$USER"}})
        for (const std::string& name :
             db.column(std::string("select trim(") + column + ") from " + catalogue + " where " +
                       column + " starting with 'VESSORA$'"))
            all.push_back(std::string(catalogue) + " " + name);
    // Sorting makes the result independent of the catalogue's order and of which query found a
    // name.
    std::sort(all.begin(), all.end());
    return all;
}

} // namespace vessora::test
