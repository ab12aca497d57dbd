#include "OriginWriters.h"

#include "catalogue/CatalogueRows.h"
#include "db/Query.h"

#include <unistd.h>

namespace vessora::cli {

namespace {

/// The columns that describe an attachment of MON$ATTACHMENTS A.
constexpr const char* attachmentColumns =
    "A.MON$ATTACHMENT_ID AS A, TRIM(A.MON$USER) AS U, "
    "COALESCE(TRIM(A.MON$REMOTE_ADDRESS), 'this machine') AS F, "
    "COALESCE(TRIM(A.MON$REMOTE_PROCESS), '') AS P";

/// The condition that leaves out the server's own attachments and this process's: by their
/// process, MON$REMOTE_PID through the network, the server's own process on the embedded engine.
std::string ofOtherProcesses() {
    const std::string pid = std::to_string(::getpid());
    return "A.MON$SYSTEM_FLAG = 0 AND COALESCE(A.MON$REMOTE_PID, -1) <> " + pid +
           " AND NOT (A.MON$REMOTE_PROTOCOL IS NULL AND A.MON$SERVER_PID = " + pid + ")";
}

/// "attachment 42 of SYSDBA from 10.0.0.7, /usr/bin/app" for a row of attachmentColumns.
std::string describeAttachment(const db::Query& r) {
    std::string line =
        "attachment " + r.fieldText("A") + " of " + r.fieldText("U") + " from " + r.fieldText("F");
    if (const std::string process = r.fieldText("P"); !process.empty())
        line += ", " + process;
    return line;
}

} // namespace

std::vector<std::string> otherWritingAttachments(db::Connection& origin) {
    // Every transaction MON$TRANSACTIONS lists is open: one between statements is "idle"
    // (MON$STATE 0), not ended, and may still write.
    const std::string sql = std::string("SELECT ") + attachmentColumns +
                            ", T.MON$TRANSACTION_ID AS T, CAST(T.MON$TIMESTAMP AS TIME) AS S "
                            "FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS A "
                            "ON A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID "
                            "WHERE T.MON$READ_ONLY = 0 AND A.MON$ATTACHMENT_ID <> "
                            "CURRENT_CONNECTION AND " +
                            ofOtherProcesses() +
                            " ORDER BY A.MON$ATTACHMENT_ID, T.MON$TRANSACTION_ID";
    std::vector<std::string> found;
    catalogue::forEachRow(origin, sql, [&](db::Query& r) {
        const std::string since = r.fieldText("S");
        found.push_back(describeAttachment(r) + ", transaction " + r.fieldText("T") +
                        " active since " + since.substr(0, 8));
    });
    return found;
}

std::vector<std::string> olderAttachments(db::Connection& origin) {
    // Attachment numbers grow with each attachment to the database: a smaller one was made
    // before this one.
    const std::string sql = std::string("SELECT ") + attachmentColumns +
                            " FROM MON$ATTACHMENTS A WHERE A.MON$ATTACHMENT_ID < "
                            "CURRENT_CONNECTION AND " +
                            ofOtherProcesses() + " ORDER BY A.MON$ATTACHMENT_ID";
    std::vector<std::string> found;
    catalogue::forEachRow(origin, sql,
                          [&](db::Query& r) { found.push_back(describeAttachment(r)); });
    return found;
}

} // namespace vessora::cli
