#include "InlineBlob.h"

#include <firebird/Interface.h>

namespace vessora::db {

bool castsToOctets(const Field& blob) {
    return (blob.type & ~1u) == SQL_BLOB && (blob.subType == 0 || blob.subType == 1);
}

std::string inlineBlobItem(const std::string& delimited) {
    const std::string n = std::to_string(inlineBlobBytes);
    // The cast is only evaluated for a blob that fits, so a larger one is no error.
    return "CASE WHEN OCTET_LENGTH(" + delimited + ") <= " + n + " THEN CAST(" + delimited +
           " AS VARCHAR(" + n + ") CHARACTER SET OCTETS) END";
}

} // namespace vessora::db
