#include "SameDatabase.h"

#include "db/Failure.h"
#include "db/Query.h"
#include "db/Transaction.h"

namespace vessora::copy {

bool sameDatabase(db::Connection& origin, db::Connection& destination) {
    db::Transaction dt(destination, db::Access::ReadOnly);
    db::Query dq(destination, dt);
    dq.setText("SELECT MON$ATTACHMENT_ID AS ID, MON$TIMESTAMP AS STARTED FROM MON$ATTACHMENTS "
               "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    dq.open();
    // Both values come from the server, as digits and a timestamp's own text.
    const std::string id = dq.fieldText("ID");
    const std::string started = dq.fieldText("STARTED");
    dq.close();

    db::Transaction ot(origin, db::Access::ReadOnly);
    db::Query oq(origin, ot);
    oq.setText("SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id +
               " AND MON$TIMESTAMP = CAST('" + started + "' AS TIMESTAMP)");
    oq.open();
    const bool same = oq.fieldText("N") != "0";
    oq.close();
    return same;
}

namespace {

std::string createdAt(db::Connection& connection) {
    db::Transaction t(connection, db::Access::ReadOnly);
    db::Query q(connection, t);
    q.setText("SELECT MON$CREATION_DATE AS CREATED FROM MON$DATABASE");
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
