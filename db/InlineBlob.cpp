/*
 * Builds the select-list items that carry small blob contents inside the row, and chooses which
 * blob columns qualify. chooseInline decides column by column and asks the CharacterSets lookup
 * only when two text blobs differ in set. characterSetsOf answers that lookup from
 * RDB$CHARACTER_SETS. The InlineBlob entries it returns number each content field, and hold the
 * set names the two-argument inlineBlobItem nests in its casts.
 */
#include "InlineBlob.h"

#include <firebird/Interface.h>

namespace vessora::db {
namespace {

constexpr unsigned charSetNone = 0;
constexpr unsigned charSetOctets = 1;

} // namespace

bool castsToOctets(const Field& blob) {
    // Clearing the low bit accepts SQL_BLOB with or without its nullable flag; only subtypes 0
    // (binary) and 1 (text) qualify.
    return (blob.type & ~1u) == SQL_BLOB && (blob.subType == 0 || blob.subType == 1);
}

std::string inlineBlobItem(const std::string& delimited) {
    const std::string n = std::to_string(inlineBlobBytes);
    // The cast is only evaluated for a blob that fits, so a larger one is no error.
    return "CASE WHEN OCTET_LENGTH(" + delimited + ") <= " + n + " THEN CAST(" + delimited +
           " AS VARCHAR(" + n + ") CHARACTER SET OCTETS) END";
}

std::string inlineBlobItem(const std::string& delimited, const InlineBlob& b) {
    if (b.originSet.empty())
        return inlineBlobItem(delimited);
    const std::string n = std::to_string(inlineBlobBytes);
    // The blob read as text of its own set first: converting a blob while casting it goes
    // through a converted copy of it, some fifteen times slower than converting the text.
    return "CASE WHEN OCTET_LENGTH(" + delimited + ") <= " + n + " THEN CAST(CAST(CAST(" +
           delimited + " AS VARCHAR(" + n + ") CHARACTER SET " + b.destinationSet +
           ") AS VARCHAR(" + n + ") CHARACTER SET " + b.originSet + ") AS VARCHAR(" + n +
           ") CHARACTER SET OCTETS) END";
}

std::string largeBlobItem(const std::string& delimited) {
    return "CASE WHEN OCTET_LENGTH(" + delimited + ") <= " + std::to_string(inlineBlobBytes) +
           " THEN NULL ELSE " + delimited + " END";
}

CharacterSets characterSetsOf(Connection& connection, BulkTransaction& transaction) {
    return [&connection, &transaction](unsigned id) {
        // The id is written into the SQL text, and each call prepares a new statement; an id
        // without a row returns an empty CharacterSet, which chooseInline rejects.
        Statement s(connection, transaction,
                    "SELECT CAST(TRIM(RDB$CHARACTER_SET_NAME) AS VARCHAR(63) CHARACTER SET "
                    "OCTETS), RDB$BYTES_PER_CHARACTER FROM RDB$CHARACTER_SETS WHERE "
                    "RDB$CHARACTER_SET_ID = " +
                        std::to_string(id));
        Cursor cursor = s.open(transaction);
        Message row = cursor.message();
        const bool found = cursor.fetch(row);
        cursor.close();
        CharacterSet set;
        if (!found)
            return set;
        set.name = row.text(0);
        set.bytesPerCharacter = static_cast<unsigned>(row.integer(1));
        return set;
    };
}

std::vector<InlineBlob> chooseInline(const MessageLayout& origin, const MessageLayout& destination,
                                     std::size_t columns, const CharacterSets& sets) {
    std::vector<InlineBlob> inlined;
    // length starts at the origin row's size, and content numbers inline fields from `columns` up:
    // the first gets field `columns`, the next `columns`+1.
    std::size_t length = origin.length;
    auto content = static_cast<unsigned>(columns);
    for (unsigned c = 0; c < columns; ++c) {
        const Field& a = origin.fields.at(c);
        const Field& b = destination.fields.at(c);
        // A skipped column takes no content number, since content grows only after a push.
        if (!castsToOctets(a) || !castsToOctets(b) || a.subType != b.subType)
            continue;
        InlineBlob blob{c, content, {}, {}};
        if (a.subType == 1 && a.charSet != b.charSet) {
            // NONE and OCTETS name no text to convert, so a differing pair that includes either
            // goes by segments.
            const auto set = [](unsigned id) { return id != charSetNone && id != charSetOctets; };
            if (!set(a.charSet) || !set(b.charSet))
                continue;
            const CharacterSet from = sets(a.charSet);
            const CharacterSet to = sets(b.charSet);
            // An origin of more than one byte a character is refused, so the converted text stays
            // within inlineBlobBytes just as the blob did.
            if (from.name.empty() || to.name.empty() || from.bytesPerCharacter != 1)
                continue;
            blob.originSet = from.name;
            blob.destinationSet = to.name;
        }
        // Each inline content adds 4008 bytes. From a 2000-byte origin row, three fit (14024); the
        // fourth would reach 18032, past 15000. The break then leaves every later column to
        // segments.
        length += inlineBlobBytes + 8;
        if (length > inlineRowBytes)
            break;
        inlined.push_back(blob);
        ++content;
    }
    return inlined;
}

} // namespace vessora::db
