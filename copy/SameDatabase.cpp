#include "SameDatabase.h"

#include "db/Failure.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <cstdlib>

namespace vessora::copy {

bool sameDatabase(db::Connection& origin, db::Connection& destination) {
    db::Transaction dt(destination, db::Access::ReadOnly);
    db::Query dq(destination, dt);
    // The start as the server writes it: a TIMESTAMP before Firebird 4, a TIMESTAMP WITH TIME
    // ZONE from then on (with the zone of the session, which both attachments of one server
    // share); compared as the same text on the other side, whatever the type.
    dq.setText("SELECT MON$ATTACHMENT_ID AS ID, CAST(MON$TIMESTAMP AS VARCHAR(64)) AS STARTED "
               "FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    dq.open();
    // Both values come from the server, as digits and a timestamp's own text.
    const std::string id = dq.fieldText("ID");
    const std::string started = dq.fieldText("STARTED");
    dq.close();

    db::Transaction ot(origin, db::Access::ReadOnly);
    db::Query oq(origin, ot);
    oq.setText("SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id +
               " AND CAST(MON$TIMESTAMP AS VARCHAR(64)) = '" + started + "'");
    oq.open();
    const bool same = oq.fieldText("N") != "0";
    oq.close();
    return same;
}

namespace {

/// The major version of the server's engine (2, 3, 4, ...).
int engineMajor(db::Connection& connection, db::Transaction& t) {
    db::Query q(connection, t);
    q.setText("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') AS VERSION FROM RDB$DATABASE");
    q.open();
    const std::string version = q.fieldText("VERSION");
    q.close();
    return std::atoi(version.c_str());
}

/// MON$CREATION_DATE as text. Before Firebird 4 a TIMESTAMP in the server's time, its text as
/// the state files have always held it. From Firebird 4 on a TIMESTAMP WITH TIME ZONE, whose
/// text would carry the session's zone: read at UTC, so that it stays the same whatever zone
/// the server or a session runs in ("2026-12-17 14:29:25.7520 UTC").
std::string createdAt(db::Connection& connection) {
    db::Transaction t(connection, db::Access::ReadOnly);
    const bool zoned = engineMajor(connection, t) >= 4;
    db::Query q(connection, t);
    q.setText(zoned ? "SELECT MON$CREATION_DATE AT TIME ZONE 'UTC' AS CREATED FROM MON$DATABASE"
                    : "SELECT MON$CREATION_DATE AS CREATED FROM MON$DATABASE");
    q.open();
    const std::string created = q.fieldText("CREATED");
    q.close();
    return created;
}

} // namespace

std::string databasesOf(db::Connection& origin, db::Connection& destination) {
    return "origin created " + createdAt(origin) + ", destination created " +
           createdAt(destination);
}

} // namespace vessora::copy
