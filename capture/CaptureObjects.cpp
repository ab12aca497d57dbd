/*
 * Builds the SQL text of the capture's objects from a CapturedTable, with every name passed
 * through db::sqlName. The sequence, the change table and its index must exist before the trigger
 * that inserts into them, and the trigger must exist before its grants.
 */
#include "CaptureObjects.h"

#include "db/SqlText.h"

namespace vessora::capture {

std::string createSequence() {
    return "CREATE SEQUENCE " + db::sqlName(changeSequence);
}

std::string createChangeTable(const CapturedTable& t, const std::vector<db::FieldType>& keyTypes) {
    std::string columns = db::sqlName(changeIdColumn) + " BIGINT NOT NULL";
    // keyTypes runs parallel to t.key, and at() throws when it is shorter. For key (A, B), the
    // columns are VESSORA$ID BIGINT NOT NULL, then A and B with their described types.
    for (std::size_t i = 0; i < t.key.size(); ++i)
        columns += ", " + db::sqlName(t.key[i]) + " " + db::describe(keyTypes.at(i));
    return "CREATE TABLE " + db::sqlName(t.changeTable) + " (" + columns + ")";
}

std::string createChangeIndex(const CapturedTable& t) {
    return "CREATE ASCENDING INDEX " + db::sqlName(changeIndexName(t.number)) + " ON " +
           db::sqlName(t.changeTable) + " (" + db::sqlName(changeIdColumn) + ")";
}

namespace {

/// INSERT of one change row holding the key as `row` (NEW or OLD) has it.
std::string logKey(const CapturedTable& t, const char* row) {
    // Each change row takes the next value of the one shared sequence, so the ids order the
    // changes of all tables together.
    std::string values = "NEXT VALUE FOR " + db::sqlName(changeSequence);
    for (const std::string& c : t.key)
        values += ", " + std::string(row) + "." + db::sqlName(c);
    return "INSERT INTO " + db::sqlName(t.changeTable) + " (" + db::sqlName(changeIdColumn) + ", " +
           db::columnList(t.key) + ") VALUES (" + values + ");";
}

} // namespace

std::string createTrigger(const CapturedTable& t) {
    std::string keyChanged;
    // For key (A, B) this gives OLD.A IS DISTINCT FROM NEW.A OR OLD.B IS DISTINCT FROM NEW.B. IS
    // DISTINCT FROM also treats a change to or from null as a change.
    for (const std::string& c : t.key)
        keyChanged += (keyChanged.empty() ? "" : " OR ") + ("OLD." + db::sqlName(c)) +
                      " IS DISTINCT FROM NEW." + db::sqlName(c);
    return "CREATE TRIGGER " + db::sqlName(t.trigger) + " FOR " + db::sqlName(t.table) +
           " ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 32767 AS\n"
           "BEGIN\n"
           "  IF (NOT DELETING) THEN\n"
           "    " +
           logKey(t, "NEW") +
           "\n"
           "  IF (DELETING OR (UPDATING AND (" +
           keyChanged +
           "))) THEN\n"
           "    " +
           logKey(t, "OLD") +
           "\n"
           "END";
}

std::vector<std::string> triggerGrants(const CapturedTable& t) {
    return {"GRANT INSERT ON " + db::sqlName(t.changeTable) + " TO TRIGGER " +
                db::sqlName(t.trigger),
            "GRANT USAGE ON SEQUENCE " + db::sqlName(changeSequence) + " TO TRIGGER " +
                db::sqlName(t.trigger)};
}

std::string dropObject(const std::string& kind, const std::string& name) {
    // The kind is written into the statement as given, for example DROP TRIGGER followed by the
    // name.
    return "DROP " + kind + " " + db::sqlName(name);
}

} // namespace vessora::capture
