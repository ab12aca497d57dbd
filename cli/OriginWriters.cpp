#include "OriginWriters.h"

#include "catalogue/CatalogueRows.h"
#include "db/Query.h"

#include <unistd.h>

namespace vessora::cli {

std::vector<std::string> otherWritingAttachments(db::Connection& origin) {
    // This process's attachments are left out by their process: MON$REMOTE_PID through the
    // network, the server's own process on the embedded engine.
    const std::string pid = std::to_string(::getpid());
    const std::string sql =
        "SELECT A.MON$ATTACHMENT_ID AS A, TRIM(A.MON$USER) AS U, "
        "COALESCE(TRIM(A.MON$REMOTE_ADDRESS), 'this machine') AS F, "
        "COALESCE(TRIM(A.MON$REMOTE_PROCESS), '') AS P, T.MON$TRANSACTION_ID AS T, "
        "CAST(T.MON$TIMESTAMP AS TIME) AS S "
        "FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS A "
        "ON A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID "
        "WHERE T.MON$STATE = 1 AND T.MON$READ_ONLY = 0 AND A.MON$SYSTEM_FLAG = 0 "
        "AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
        "AND COALESCE(A.MON$REMOTE_PID, -1) <> " +
        pid + " AND NOT (A.MON$REMOTE_PROTOCOL IS NULL AND A.MON$SERVER_PID = " + pid +
        ") ORDER BY A.MON$ATTACHMENT_ID, T.MON$TRANSACTION_ID";
    std::vector<std::string> found;
    catalogue::forEachRow(origin, sql, [&](db::Query& r) {
        std::string line = "attachment " + r.fieldText("A") + " of " + r.fieldText("U") + " from " +
                           r.fieldText("F");
        if (const std::string process = r.fieldText("P"); !process.empty())
            line += ", " + process;
        const std::string since = r.fieldText("S");
        line += ", transaction " + r.fieldText("T") + " active since " + since.substr(0, 8);
        found.push_back(line);
    });
    return found;
}

} // namespace vessora::cli
