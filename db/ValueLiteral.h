#pragma once

#include "Bulk.h"

#include <string>
#include <string_view>

namespace vessora::db {

class Connection;

/// `utf8` as an SQL string literal: in single quotes, each quote in it doubled.
std::string quotedLiteral(std::string_view utf8);

/// Bytes as an SQL binary literal: X'00FF'.
std::string octetsLiteral(std::string_view bytes);

/// Field `field` of `row` as an SQL literal that a DBA can paste into a
/// query on any attachment: NULL; a number or a boolean bare; OCTETS text as X'…'; any other
/// text, and dates and times, quoted, the text converted to UTF-8 by the server of
/// `connection` from its column's character set (text of character set NONE, which has no set
/// of its own, decoded with the connection's), trailing blanks of a CHAR left out.
/// Blobs and arrays are given as "?". Runs one statement in `transaction`.
std::string valueLiteral(Connection& connection, BulkTransaction& transaction, const Message& row,
                         unsigned field);

} // namespace vessora::db
