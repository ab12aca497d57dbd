#include "ResumePoint.h"

#include "catalogue/TextReads.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "db/SqlText.h"

#include <algorithm>
#include <optional>

namespace vessora::copy {
namespace {

using db::columnList;
using db::sqlName;

/// The first row of a query with a message of key fields as its parameters; none when there
/// is none.
std::optional<db::Message> firstRow(db::Connection& connection, db::BulkTransaction& transaction,
                                    const std::string& sql,
                                    const std::vector<KeyField>& parameters) {
    db::Statement statement(connection, transaction, sql);
    db::Cursor cursor = statement.open(transaction, keyMessage(parameters));
    db::Message row = cursor.message();
    const bool any = cursor.fetch(row);
    cursor.close();
    if (!any)
        return std::nullopt;
    return row;
}

/// Looks for the destination rows a stopped copy did not commit, by their keys.
class ForeignRows {
public:
    /// `read` is the destination's transaction whose rows were counted.
    /// `within`: the condition of the range looked in; empty: the whole table.
    ForeignRows(const std::vector<std::string>& key, const catalogue::TableCopy& table,
                const ResumePoint& point, db::Connection& origin, db::BulkTransaction& snapshot,
                db::Connection& destination, db::BulkTransaction& read, const std::string& within)
        : key_(key), table_(table), point_(point), origin_(origin), snapshot_(snapshot),
          destination_(destination), read_(read), within_(within) {
        after_ = afterKey(key_, order_);
    }

    /// A destination key the copy did not commit, as "ID = 42": the greatest beyond the point
    /// in the destination's order, or else its least; empty when neither is one.
    std::string find() {
        std::string found = candidate(true);
        if (!found.empty()) {
            // Beyond the point: a key the copy never reached, whatever the origin holds now.
            originLacks_ = false;
            return found;
        }
        return candidate(false);
    }

    /// Whether the key find() returned is the destination's least, not beyond the point, and
    /// the origin's snapshot holds no row of it: one the copy wrote, if the origin lost it since.
    bool originLacks() const { return originLacks_; }

private:
    std::string candidate(bool beyond) {
        if (!beyond && point_.key.empty())
            return {};
        // The keys are given to the origin as parameters: as text where it has another type
        // of Firebird 4's, which it could not take in that form.
        std::string sql =
            "SELECT FIRST 1 " + catalogue::readList(table_, key_, catalogue::ReadSide::Destination);
        for (const std::string& k : key_)
            sql += ", CAST(" + sqlName(k) + " AS VARCHAR(200) CHARACTER SET UTF8)";
        sql += " FROM " + sqlName(table_.name);
        const bool where = beyond && !point_.key.empty();
        if (where || !within_.empty())
            sql += " WHERE " + (within_.empty() ? "" : within_ + (where ? " AND " : "")) +
                   (where ? "(" + after_ + ")" : "");
        sql += " ORDER BY " + columnList(key_, beyond ? " DESC" : "");
        const std::optional<db::Message> row =
            firstRow(destination_, read_, sql,
                     where ? inOrder(point_.key, order_) : std::vector<KeyField>{});
        if (!row)
            return {};
        std::string name;
        std::vector<unsigned> fields;
        for (unsigned i = 0; i < key_.size(); ++i) {
            name += (i ? ", " : "") + key_[i] + " = " +
                    std::string(row->text(static_cast<unsigned>(key_.size()) + i));
            fields.push_back(i);
        }
        if (point_.key.empty())
            return name;
        return committedByCopy(keyOf(*row, fields)) ? std::string() : name;
    }

    /// Whether the origin holds `key` at or before the point, in its own order: the
    /// destination orders text by its own collation, so a key beyond the point there may be
    /// one the copy wrote.
    /// Also notes whether the origin holds `key` at all (originLacks()).
    bool committedByCopy(const std::vector<KeyField>& key) {
        std::string sql = "SELECT COUNT(CASE WHEN NOT (" + after_ +
                          ") THEN 1 END), COUNT(*) FROM " + sqlName(table_.name) + " WHERE ";
        for (std::size_t i = 0; i < key_.size(); ++i)
            sql += (i ? " AND " : "") + sqlName(key_[i]) + " = ?";
        std::vector<KeyField> parameters = inOrder(point_.key, order_);
        parameters.insert(parameters.end(), key.begin(), key.end());
        try {
            const std::optional<db::Message> counts = firstRow(origin_, snapshot_, sql, parameters);
            originLacks_ = counts->integer(1) == 0;
            return counts->integer(0) > 0;
        } catch (const db::Failure& f) {
            // A key the origin's character set cannot hold is none the copy wrote.
            if (f.server().codes.empty())
                throw;
            return false;
        }
    }

    const std::vector<std::string>& key_;
    const catalogue::TableCopy& table_;
    const ResumePoint& point_;
    db::Connection& origin_;
    db::BulkTransaction& snapshot_;
    db::Connection& destination_;
    db::BulkTransaction& read_;
    const std::string& within_;
    std::vector<unsigned> order_;
    std::string after_;
    bool originLacks_ = false;
};

} // namespace

std::vector<KeyField> keyOf(const db::Message& row, const std::vector<unsigned>& fields) {
    std::vector<KeyField> key;
    for (unsigned i : fields) {
        KeyField k{row.field(i), {}};
        k.type.name.clear();
        const std::span<const unsigned char> value = row.octets(i);
        k.value.assign(value.begin(), value.end());
        key.push_back(std::move(k));
    }
    return key;
}

std::vector<KeyField> keyOf(const db::Message& key) {
    std::vector<unsigned> fields(key.size());
    for (unsigned i = 0; i < fields.size(); ++i)
        fields[i] = i;
    return keyOf(key, fields);
}

db::Message keyMessage(const std::vector<KeyField>& fields) {
    if (fields.empty())
        return db::Message();
    std::vector<db::Field> types;
    for (const KeyField& k : fields)
        types.push_back(k.type);
    db::Message m(types);
    for (unsigned i = 0; i < fields.size(); ++i)
        m.setOctets(i, fields[i].value);
    return m;
}

std::string afterKey(const std::vector<std::string>& key, std::vector<unsigned>& order) {
    std::string text;
    for (unsigned i = 0; i < key.size(); ++i) {
        text += i ? " OR (" : "(";
        for (unsigned j = 0; j < i; ++j) {
            text += sqlName(key[j]) + " = ? AND ";
            order.push_back(j);
        }
        text += sqlName(key[i]) + " > ?)";
        order.push_back(i);
    }
    return text;
}

std::vector<KeyField> inOrder(const std::vector<KeyField>& key,
                              const std::vector<unsigned>& order) {
    std::vector<KeyField> fields;
    for (unsigned k : order)
        fields.push_back(key.at(k));
    return fields;
}

std::vector<std::string> copiedKey(const catalogue::TableCopy& t) {
    const bool copied =
        !t.key.empty() && std::all_of(t.key.begin(), t.key.end(), [&](const std::string& k) {
            return std::find(t.columns.begin(), t.columns.end(), k) != t.columns.end();
        });
    return copied ? t.key : std::vector<std::string>{};
}

std::int64_t tableRows(db::Connection& connection, db::BulkTransaction& transaction,
                       const std::string& table, const std::string& where) {
    return firstRow(connection, transaction,
                    "SELECT COUNT(*) FROM " + sqlName(table) +
                        (where.empty() ? "" : " WHERE " + where),
                    {})
        ->integer(0);
}

ResumePoint resumePoint(const catalogue::TableCopy& table, const CommitPoints& recorded,
                        db::Connection& origin, db::BulkTransaction& snapshot,
                        db::Connection& destination, const std::string& command,
                        const std::string& within) {
    const std::vector<std::string> key = copiedKey(table);
    // The count and the look for rows beyond the point in one snapshot: the stopped run's last
    // commit may land in between.
    db::BulkTransaction read(destination, db::TransactionOptions::readOnlySnapshot());
    const std::int64_t held = tableRows(destination, read, table.name, within);
    const ResumePoint committed = recorded.committed.value_or(ResumePoint{});
    const ResumePoint* point = nullptr;
    if (held == committed.rows)
        point = &committed;
    else if (recorded.pending && held == recorded.pending->rows)
        point = &*recorded.pending;
    ForeignRows foreign(key, table, point ? *point : committed, origin, snapshot, destination, read,
                        within);
    const std::string offending = foreign.find();
    read.commit();
    if (point && offending.empty())
        return *point;
    // The count is what the copy committed, and the key is one the origin no longer holds: a
    // row the copy wrote that the origin deleted, or whose key it changed, after the stop.
    if (point && foreign.originLacks())
        throw db::Failure("The origin's table " + sqlName(table.name) +
                          " changed since the copy stopped: the destination holds the " +
                          std::to_string(point->rows) +
                          " rows the copy committed, as its count shows, among them the key " +
                          offending + ", which the origin no longer holds. Run " + command +
                          " --truncate to copy it again");
    std::string why =
        "The destination table " + sqlName(table.name) + " holds rows the copy did not write: ";
    if (!within.empty())
        why += "within its range " + within + " ";
    if (point) {
        why += "the key " + offending + " lies beyond the last key the copy committed";
    } else {
        why += "it holds " + std::to_string(held) + " rows, the copy committed " +
               std::to_string(committed.rows);
        if (recorded.pending)
            why += " (or " + std::to_string(recorded.pending->rows) +
                   ", had its last commit been done)";
        if (!offending.empty())
            why += "; among them the key " + offending;
    }
    throw db::Failure(why + ". Delete the rows it did not write and run " + command +
                      " again, or run " + command + " --truncate to start over");
}

} // namespace vessora::copy
