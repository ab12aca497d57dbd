/*
 * Names a catalogue type the way a column's DDL declares it. typeName sends scaled and plain
 * integers to integerName and blobs to blobName, and spells the other types itself, with a
 * character count taken from characters or, failing that, length. describe appends the character
 * set only for text and text blobs that have a set name. The static_assert ties columnType's
 * Firebird 3 codes to the client's BLR codes, so a mismatch fails the build.
 */
#include "FieldType.h"

#include <firebird/Interface.h>

namespace vessora::db {

// The codes of the Firebird 3 types are the client's BLR codes, which an array's slice
// description (ArrayDescription.cpp) writes as they are.
static_assert(columnType::smallInt == blr_short && columnType::integer == blr_long &&
              columnType::bigInt == blr_int64 && columnType::floatType == blr_float &&
              columnType::doublePrecision == blr_double && columnType::date == blr_sql_date &&
              columnType::time == blr_sql_time && columnType::timestamp == blr_timestamp &&
              columnType::text == blr_text && columnType::varying == blr_varying &&
              columnType::cString == blr_cstring && columnType::boolean == blr_bool &&
              columnType::blob == blr_blob);

namespace {

/// The digits a scaled integer holds by its storage, when the catalogue gives no precision.
int storagePrecision(int type) {
    // Only reached through integerName, which gets only the four exact numeric types, so the
    // default stands for INT128's 38 digits.
    switch (type) {
    case columnType::smallInt:
        return 4;
    case columnType::integer:
        return 9;
    case columnType::bigInt:
        return 18;
    default:
        return 38;
    }
}

std::string integerName(const FieldType& t) {
    // A negative scale or a NUMERIC/DECIMAL subtype gives the scaled form: bigInt, subType 2,
    // precision 0, scale -4 gives "DECIMAL(18,4)"; subType 1, precision 5, scale 0 gives
    // "NUMERIC(5,0)". Any subType but 2 writes NUMERIC.
    if (t.scale < 0 || t.subType == 1 || t.subType == 2)
        return std::string(t.subType == 2 ? "DECIMAL(" : "NUMERIC(") +
               std::to_string(t.precision > 0 ? t.precision : storagePrecision(t.type)) + "," +
               std::to_string(-t.scale) + ")";
    switch (t.type) {
    case columnType::smallInt:
        return "SMALLINT";
    case columnType::integer:
        return "INTEGER";
    case columnType::bigInt:
        return "BIGINT";
    default:
        // Reached only for int128, the one exact numeric type left.
        return "INT128";
    }
}

std::string blobName(const FieldType& t) {
    // Subtypes other than 0 and 1 keep their number, negative ones too: -5 gives "BLOB SUB_TYPE
    // -5".
    switch (t.subType) {
    case 0:
        return "BLOB SUB_TYPE BINARY";
    case 1:
        return "BLOB SUB_TYPE TEXT";
    default:
        return "BLOB SUB_TYPE " + std::to_string(t.subType);
    }
}

} // namespace

bool FieldType::isText() const {
    return type == columnType::text || type == columnType::varying || type == columnType::cString;
}

bool FieldType::isExactNumeric() const {
    return type == columnType::smallInt || type == columnType::integer ||
           type == columnType::bigInt || type == columnType::int128;
}

bool FieldType::isFirebird4Type() const {
    switch (type) {
    case columnType::int128:
    case columnType::decFloat16:
    case columnType::decFloat34:
    case columnType::timeWithZone:
    case columnType::timestampWithZone:
        return true;
    default:
        return false;
    }
}

// Only subtype 1 counts, so describe adds no character set to any other blob.
bool FieldType::isTextBlob() const {
    return type == columnType::blob && subType == 1;
}

std::string typeName(const FieldType& t) {
    if (t.isExactNumeric())
        return integerName(t);
    // Built for every non-integer type but used only by the three text types: characters 10 gives
    // "(10)"; characters 0 with length 40 gives "(40)".
    const std::string characters =
        "(" + std::to_string(t.characters ? t.characters : t.length) + ")";
    switch (t.type) {
    case columnType::floatType:
        return "FLOAT";
    case columnType::doublePrecision:
        return "DOUBLE PRECISION";
    case columnType::decFloat16:
        return "DECFLOAT(16)";
    case columnType::decFloat34:
        return "DECFLOAT(34)";
    case columnType::date:
        return "DATE";
    case columnType::time:
        return "TIME";
    case columnType::timestamp:
        return "TIMESTAMP";
    case columnType::timeWithZone:
        return "TIME WITH TIME ZONE";
    case columnType::timestampWithZone:
        return "TIMESTAMP WITH TIME ZONE";
    case columnType::boolean:
        return "BOOLEAN";
    case columnType::text:
        return "CHAR" + characters;
    case columnType::varying:
        return "VARCHAR" + characters;
    case columnType::cString:
        return "CSTRING" + characters;
    case columnType::blob:
        return blobName(t);
    default:
        // An unknown code still yields a name with its number, such as "type 9", instead of
        // failing.
        return "type " + std::to_string(t.type);
    }
}

std::string describe(const FieldType& t) {
    // Text with an empty charSetName, and every other type, gets typeName alone; VARCHAR(10) with
    // set "UTF8" gives "VARCHAR(10) CHARACTER SET UTF8".
    const bool withCharacterSet = (t.isText() || t.isTextBlob()) && !t.charSetName.empty();
    return typeName(t) + (withCharacterSet ? " CHARACTER SET " + t.charSetName : "");
}

} // namespace vessora::db
