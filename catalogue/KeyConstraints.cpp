/*
 * Reads a database's primary, unique and foreign keys from the catalogue and writes one back as
 * constraint text. It also parses such text into the same KeyConstraint and folds keys into a
 * Schema. readKeyConstraints turns the query's one row per key column into keys through addKeyRow.
 * Tokens is the small lexer that isKeyDefinition, parseKeyDefinition and their helpers share.
 * withKeys adds primary and foreign keys only to tables the schema already holds.
 */
#include "KeyConstraints.h"

#include "CatalogueRows.h"
#include "db/Ascii.h"
#include "db/SqlText.h"

#include <algorithm>

namespace vessora::catalogue {
namespace {

// For example, {A, B} gives "(" + sqlName(A) + ", " + sqlName(B) + ")". An empty list gives "()".
std::string nameList(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : ", ") + db::sqlName(n);
    return "(" + text + ")";
}

/// The words, delimited names and symbols of a definition, left to right; comments and blanks
/// between them skipped.
class Tokens {
public:
    // Keeps only a view, so the caller's text must outlive the Tokens.
    explicit Tokens(std::string_view s) : s_(s) {}

    /// The keyword `word` (any case) as the next bare word.
    bool keyword(std::string_view word) {
        // A miss leaves the cursor past the blanks and comments only, never past the word. This is
        // harmless, because every read skips them again.
        const std::size_t at = skip();
        const std::size_t end = bareEnd(at);
        // This is a whole-word match: "KEYS" fails against "KEY" because bareEnd runs to the end
        // of the word.
        if (end - at != word.size() || !db::sameIgnoringCase(s_.substr(at, end - at), word))
            return false;
        i_ = end;
        return true;
    }
    /// A name: delimited (inner quotes undoubled) or bare (upper-cased, as the server reads it).
    std::optional<std::string> name() {
        const std::size_t at = skip();
        // A doubled quote inside stands for one quote, so "A""B" gives A"B. A name with no closing
        // quote gives nothing.
        if (at < s_.size() && s_[at] == '"') {
            std::string n;
            for (std::size_t k = at + 1; k < s_.size(); ++k) {
                if (s_[k] != '"') {
                    n += s_[k];
                } else if (k + 1 < s_.size() && s_[k + 1] == '"') {
                    n += '"';
                    ++k;
                } else {
                    i_ = k + 1;
                    return n;
                }
            }
            return std::nullopt;
        }
        const std::size_t end = bareEnd(at);
        if (end == at)
            return std::nullopt;
        std::string n(s_.substr(at, end - at));
        // Only ASCII letters are upper-cased, so abc_1 becomes ABC_1.
        std::transform(n.begin(), n.end(), n.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
        i_ = end;
        return n;
    }
    bool symbol(char c) {
        const std::size_t at = skip();
        if (at >= s_.size() || s_[at] != c)
            return false;
        i_ = at + 1;
        return true;
    }
    bool atEnd() { return skip() == s_.size(); }
    /// "(A, B)": the names, in order; nothing when it is not such a list.
    std::optional<std::vector<std::string>> names() {
        // A failed list leaves the cursor partly moved. Where the list is optional,
        // parseKeyDefinition keeps a copy to go back to.
        if (!symbol('('))
            return std::nullopt;
        std::vector<std::string> list;
        // At least one name is required, so "()" is refused.
        do {
            std::optional<std::string> n = name();
            if (!n)
                return std::nullopt;
            list.push_back(std::move(*n));
        } while (symbol(','));
        if (!symbol(')'))
            return std::nullopt;
        return list;
    }

private:
    std::size_t skip() {
        while (i_ < s_.size()) {
            if (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n') {
                ++i_;
            } else if (s_.substr(i_, 2) == "--") {
                const std::size_t eol = s_.find('\n', i_);
                i_ = eol == std::string_view::npos ? s_.size() : eol + 1;
            } else if (s_.substr(i_, 2) == "/*") {
                const std::size_t end = s_.find("*/", i_ + 2);
                i_ = end == std::string_view::npos ? s_.size() : end + 2;
            } else {
                break;
            }
        }
        return i_;
    }
    std::size_t bareEnd(std::size_t at) const {
        std::size_t end = at;
        // A bare word is made of ASCII letters, digits, '_' and '$'. When the next character is
        // none of these, the word is empty.
        while (end < s_.size() &&
               ((s_[end] >= 'A' && s_[end] <= 'Z') || (s_[end] >= 'a' && s_[end] <= 'z') ||
                (s_[end] >= '0' && s_[end] <= '9') || s_[end] == '_' || s_[end] == '$'))
            ++end;
        return end;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

/// A referential action: NO ACTION, CASCADE, SET NULL or SET DEFAULT.
std::optional<std::string> action(Tokens& t) {
    // NO must be followed by ACTION. SET followed by neither NULL nor DEFAULT falls through to
    // nothing, and so does any other word.
    if (t.keyword("NO"))
        return t.keyword("ACTION") ? std::optional<std::string>("NO ACTION") : std::nullopt;
    if (t.keyword("CASCADE"))
        return "CASCADE";
    if (t.keyword("SET")) {
        if (t.keyword("NULL"))
            return "SET NULL";
        if (t.keyword("DEFAULT"))
            return "SET DEFAULT";
    }
    return std::nullopt;
}

/// "USING [ASC|DESC] INDEX name" into `key`; true when there is none as well.
bool usingIndex(Tokens& t, KeyConstraint& key) {
    // With no USING the key is left unchanged. The direction is optional: only DESC or DESCENDING
    // sets descending, and ASC, ASCENDING or no word leaves it as it is.
    if (!t.keyword("USING"))
        return true;
    if (t.keyword("DESC") || t.keyword("DESCENDING"))
        key.descending = true;
    else if (!t.keyword("ASC"))
        t.keyword("ASCENDING");
    if (!t.keyword("INDEX"))
        return false;
    std::optional<std::string> index = t.name();
    if (!index)
        return false;
    key.index = std::move(*index);
    return true;
}

/// One row of readKeyConstraints' query: a key's column, the first of a new key or not.
void addKeyRow(std::vector<KeyConstraint>& keys, const db::Query& row) {
    const std::string name = row.fieldText("C");
    const std::string table = row.fieldText("T");
    // Rows come sorted by table, constraint name and field position. A new name or table therefore
    // starts a key, and the rows after it add that key's columns in order.
    if (keys.empty() || keys.back().name != name || keys.back().table != table) {
        KeyConstraint k;
        const std::string type = row.fieldText("K");
        // Any other type counts as Foreign, and the query only returns these three types.
        k.kind = type == "PRIMARY KEY" ? KeyKind::Primary
                 : type == "UNIQUE"    ? KeyKind::Unique
                                       : KeyKind::Foreign;
        k.name = name;
        k.table = table;
        k.index = row.fieldText("I");
        // D is RDB$INDEX_TYPE coalesced to 0, and "1" marks a descending index.
        k.descending = row.fieldText("D") == "1";
        if (k.kind == KeyKind::Foreign) {
            k.parent = row.fieldText("P");
            k.onUpdate = row.fieldText("U");
            k.onDelete = row.fieldText("X");
        }
        keys.push_back(std::move(k));
    }
    // PN comes from the referenced key's index segment at the same position, through LEFT JOINs,
    // so it is read only for foreign keys.
    keys.back().columns.push_back(row.fieldText("N"));
    if (keys.back().kind == KeyKind::Foreign)
        keys.back().parentColumns.push_back(row.fieldText("PN"));
}

} // namespace

std::vector<KeyConstraint> readKeyConstraints(db::Connection& connection) {
    // The IIF puts every foreign key after every primary and unique key.
    std::vector<KeyConstraint> keys;
    // A foreign key's column at a position refers to its referenced key's column at the same.
    forEachRow(
        connection,
        "SELECT RC.RDB$CONSTRAINT_NAME AS C, RC.RDB$RELATION_NAME AS T, "
        "RC.RDB$CONSTRAINT_TYPE AS K, RC.RDB$INDEX_NAME AS I, COALESCE(IX.RDB$INDEX_TYPE, 0) AS D, "
        "S.RDB$FIELD_NAME AS N, P.RDB$RELATION_NAME AS P, PS.RDB$FIELD_NAME AS PN, "
        "REF.RDB$UPDATE_RULE AS U, REF.RDB$DELETE_RULE AS X "
        "FROM RDB$RELATION_CONSTRAINTS RC "
        "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RC.RDB$RELATION_NAME "
        "JOIN RDB$INDICES IX ON IX.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
        "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
        "LEFT JOIN RDB$REF_CONSTRAINTS REF ON REF.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
        "LEFT JOIN RDB$RELATION_CONSTRAINTS P ON P.RDB$CONSTRAINT_NAME = REF.RDB$CONST_NAME_UQ "
        "LEFT JOIN RDB$INDEX_SEGMENTS PS ON PS.RDB$INDEX_NAME = P.RDB$INDEX_NAME "
        "AND PS.RDB$FIELD_POSITION = S.RDB$FIELD_POSITION "
        "WHERE RC.RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY') "
        "AND COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 "
        "ORDER BY IIF(RC.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY', 1, 0), RC.RDB$RELATION_NAME, "
        "RC.RDB$CONSTRAINT_NAME, S.RDB$FIELD_POSITION",
        [&](const db::Query& row) { addKeyRow(keys, row); });
    return keys;
}

std::string keyDefinition(const KeyConstraint& k) {
    // For a foreign key, an empty action or RESTRICT is left out of the text. The USING clause
    // always names its direction, ASC or DESC.
    std::string text = k.kind == KeyKind::Primary  ? "PRIMARY KEY "
                       : k.kind == KeyKind::Unique ? "UNIQUE "
                                                   : "FOREIGN KEY ";
    text += nameList(k.columns);
    if (k.kind == KeyKind::Foreign) {
        text += " REFERENCES " + db::sqlName(k.parent);
        if (!k.parentColumns.empty())
            text += " " + nameList(k.parentColumns);
        if (!k.onDelete.empty() && k.onDelete != "RESTRICT")
            text += " ON DELETE " + k.onDelete;
        if (!k.onUpdate.empty() && k.onUpdate != "RESTRICT")
            text += " ON UPDATE " + k.onUpdate;
    }
    if (!k.index.empty())
        text += std::string(" USING ") + (k.descending ? "DESC" : "ASC") + " INDEX " +
                db::sqlName(k.index);
    return text;
}

// Only the opening words are checked, each attempt on a fresh Tokens. "PRIMARY" without KEY
// returns false without trying FOREIGN.
bool isKeyDefinition(std::string_view definition) {
    Tokens t(definition);
    if (t.keyword("UNIQUE"))
        return true;
    Tokens p(definition);
    if (p.keyword("PRIMARY"))
        return p.keyword("KEY");
    Tokens f(definition);
    return f.keyword("FOREIGN") && f.keyword("KEY");
}

std::optional<KeyConstraint> parseKeyDefinition(const std::string& table, const std::string& name,
                                                std::string_view definition) {
    KeyConstraint k;
    k.name = name;
    k.table = table;
    Tokens t(definition);
    // t is replaced with a fresh Tokens before each alternative, so a partial "PRIMARY" match does
    // not shift where UNIQUE or FOREIGN is looked for.
    if (t.keyword("PRIMARY") && t.keyword("KEY"))
        k.kind = KeyKind::Primary;
    else if (t = Tokens(definition); t.keyword("UNIQUE"))
        k.kind = KeyKind::Unique;
    else if (t = Tokens(definition); t.keyword("FOREIGN") && t.keyword("KEY"))
        k.kind = KeyKind::Foreign;
    else
        return std::nullopt;
    auto columns = t.names();
    if (!columns)
        return std::nullopt;
    k.columns = std::move(*columns);
    if (k.kind == KeyKind::Foreign) {
        std::optional<std::string> parent;
        if (!t.keyword("REFERENCES") || !(parent = t.name()))
            return std::nullopt;
        k.parent = std::move(*parent);
        // The referenced columns are optional. When they are absent, the cursor returns to just
        // after the parent's name so that the ON clauses still parse.
        Tokens before = t;
        if (auto referenced = t.names())
            k.parentColumns = std::move(*referenced);
        else
            t = before;
        // The ON clauses may come in either order, and a repeated one overwrites the earlier rule.
        while (t.keyword("ON")) {
            const bool del = t.keyword("DELETE");
            if (!del && !t.keyword("UPDATE"))
                return std::nullopt;
            std::optional<std::string> rule = action(t);
            if (!rule)
                return std::nullopt;
            (del ? k.onDelete : k.onUpdate) = std::move(*rule);
        }
    }
    // Any token left after the optional USING clause rejects the whole definition.
    if (!usingIndex(t, k) || !t.atEnd())
        return std::nullopt;
    return k;
}

// Works on a copy of the schema and returns it. Keys of tables the schema lacks are skipped, and
// UNIQUE keys change nothing. A primary key is set only when the table has none, and a foreign key
// is added only when no foreign key of that name exists.
Schema withKeys(Schema schema, const std::vector<KeyConstraint>& keys) {
    for (const KeyConstraint& k : keys) {
        auto t = schema.tables.find(k.table);
        if (t == schema.tables.end())
            continue;
        Table& table = t->second;
        if (k.kind == KeyKind::Primary && table.primaryKey.empty()) {
            table.primaryKey = k.columns;
        } else if (k.kind == KeyKind::Foreign &&
                   std::none_of(table.foreignKeys.begin(), table.foreignKeys.end(),
                                [&](const ForeignKey& f) { return f.name == k.name; })) {
            // Only the name, parent and columns are carried into the schema. The referenced
            // columns and the actions are not.
            table.foreignKeys.push_back({k.name, k.parent, k.columns});
        }
    }
    return schema;
}

} // namespace vessora::catalogue
