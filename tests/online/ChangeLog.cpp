/*
 * Builds on the origin, in one executed script split by "^" lines, a change capture for each
 * followed table: a shared sequence, a change table of sequence ids and key columns, an index on
 * the id, and a trigger logging keys after every insert, update and delete. Each created object,
 * sequence first, is recorded in the returned CaptureSet with the origin's connection string.
 */
#include "ChangeLog.h"

namespace vessora::test {
namespace {

// Joins with ", ", prefixing each part: key {A, B} with prefix "new." gives "new.A, new.B"; an
// empty list gives "".
std::string joined(const std::vector<std::string>& parts, const std::string& prefix) {
    std::string text;
    for (const std::string& p : parts)
        text += (text.empty() ? "" : ", ") + prefix + p;
    return text;
}

// `row` is "new" or "old", choosing which row's key the trigger logs under the next sequence
// value.
std::string logged(const std::string& changeTable, const Followed& t, const std::string& row) {
    return "insert into " + changeTable + " (VESSORA$ID, " + joined(t.key, "") +
           ") values (next value for VESSORA$CHANGE_ID, " + joined(t.key, row + ".") + ");";
}

} // namespace

capture::CaptureSet logChanges(const TestDatabase& origin, const std::vector<Followed>& tables) {
    capture::CaptureSet set;
    std::string ddl = "create sequence VESSORA$CHANGE_ID\n^\n";
    set.objects.emplace_back("SEQUENCE", "VESSORA$CHANGE_ID");
    // Counting from 1 makes the first table's objects VESSORA$CHANGES_1 and VESSORA$CAPTURE_1; n
    // is kept in the set too.
    for (unsigned n = 1; n <= tables.size(); ++n) {
        const Followed& t = tables[n - 1];
        const std::string changes = "VESSORA$CHANGES_" + std::to_string(n);
        const std::string trigger = "VESSORA$CAPTURE_" + std::to_string(n);
        std::string keyMoved;
        // True when any key column changes, so an update that moves the key logs the old key
        // besides the new.
        for (const std::string& k : t.key)
            keyMoved +=
                (keyMoved.empty() ? "" : " or ") + ("old." + k) + " is distinct from new." + k;
        ddl += "create table " + changes + " (VESSORA$ID bigint not null, " +
               joined(t.keyColumns, "") + ")\n^\ncreate index " + changes + "_ID on " + changes +
               " (VESSORA$ID)\n^\ncreate trigger " + trigger + " for " + t.table +
               " active after insert or update or delete position 32767 as begin "
               "if (inserting or updating) then " +
               logged(changes, t, "new") + " if (deleting or (updating and (" + keyMoved +
               "))) then " + logged(changes, t, "old") + " end\n^\ngrant insert on " + changes +
               " to trigger " + trigger + "\n^\ngrant usage on sequence VESSORA$CHANGE_ID to " +
               "trigger " + trigger + "\n^\n";
        // The empty field sits between the key and the change table.
        set.tables.push_back({n, t.table, t.key, "", changes, trigger});
        set.objects.emplace_back("TABLE", changes);
        set.objects.emplace_back("INDEX", changes + "_ID");
        set.objects.emplace_back("TRIGGER", trigger);
    }
    origin.execute(ddl);
    set.origin = origin.connectionString();
    return set;
}

} // namespace vessora::test
