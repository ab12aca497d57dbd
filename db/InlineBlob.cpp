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

std::vector<InlineBlob> chooseInline(const MessageLayout& origin, const MessageLayout& destination,
                                     std::size_t columns, std::size_t rowLimit) {
    std::vector<InlineBlob> inlined;
    std::size_t length = origin.length;
    auto content = static_cast<unsigned>(columns);
    for (unsigned c = 0; c < columns; ++c) {
        const Field& a = origin.fields.at(c);
        const Field& b = destination.fields.at(c);
        if (!castsToOctets(a) || !castsToOctets(b) || a.subType != b.subType ||
            (a.subType == 1 && a.charSet != b.charSet))
            continue;
        length += inlineBlobBytes + 8;
        if (length > rowLimit)
            break;
        inlined.push_back({c, content++});
    }
    return inlined;
}

} // namespace vessora::db
