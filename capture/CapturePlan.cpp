#include "Capture.h"
#include "catalogue/CatalogueRows.h"
#include "db/Failure.h"
#include "db/SqlText.h"

#include <cstdlib>

namespace vessora::capture {

std::string changeTableName(unsigned number) {
    return "VESSORA$CHANGES_" + std::to_string(number);
}

std::string changeIndexName(unsigned number) {
    return changeTableName(number) + "_ID";
}

std::string triggerName(unsigned number) {
    return "VESSORA$CAPTURE_" + std::to_string(number);
}

std::string originIdentity(db::Connection& origin) {
    int major = 0;
    catalogue::forEachRow(origin,
                          "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') AS V "
                          "FROM RDB$DATABASE",
                          [&](db::Query& r) { major = std::atoi(r.fieldText("V").c_str()); });
    // From Firebird 4 on the creation time carries a zone: read at UTC, so that the text stays
    // the same whatever zone the server or the session runs in (as the state files hold it).
    std::string created;
    catalogue::forEachRow(origin,
                          major >= 4 ? "SELECT MON$CREATION_DATE AT TIME ZONE 'UTC' AS C "
                                       "FROM MON$DATABASE"
                                     : "SELECT MON$CREATION_DATE AS C FROM MON$DATABASE",
                          [&](db::Query& r) { created = r.fieldText("C"); });
    return "created " + created;
}

CaptureSet planCapture(db::Connection& origin, const std::vector<std::string>& tables) {
    CaptureSet set;
    set.origin = originIdentity(origin);
    std::string keyless;
    for (const std::string& name : tables) {
        CapturedTable t;
        t.number = static_cast<unsigned>(set.tables.size() + 1);
        t.table = name;
        t.key = captureKey(origin, name);
        if (t.key.empty())
            keyless += (keyless.empty() ? "" : ", ") + db::shownName(name);
        t.fingerprint = columnFingerprint(origin, name);
        t.changeTable = changeTableName(t.number);
        t.trigger = triggerName(t.number);
        set.tables.push_back(std::move(t));
    }
    if (!keyless.empty())
        throw db::Failure("The capture cannot follow " + keyless +
                          ": no primary key or unique key over NOT NULL columns");
    // In the order of creation: the sequence, each change table with its index, then the
    // triggers, which need both.
    set.objects.emplace_back("SEQUENCE", changeSequence);
    for (const CapturedTable& t : set.tables) {
        set.objects.emplace_back("TABLE", t.changeTable);
        set.objects.emplace_back("INDEX", changeIndexName(t.number));
    }
    for (const CapturedTable& t : set.tables)
        set.objects.emplace_back("TRIGGER", t.trigger);
    return set;
}

} // namespace vessora::capture
