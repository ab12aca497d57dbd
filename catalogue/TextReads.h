#pragma once

#include "CopyPlan.h"

#include <string>
#include <vector>

namespace vessora::catalogue {

/// The side of a copy whose server a statement reads.
enum class ReadSide { Origin, Destination };

/// Whether `side` reads `column` of `table` as text rather than in its own type, through a
/// client that reads Firebird 4's types in their own form (`native`): so it does a column of
/// one of those types on that side that the other side declares of another type. Its value in
/// its own form could not be written on the other side (a Firebird 3 server knows no such
/// type, and the client cannot send it one), and the other server converts the text as it
/// always has through a Firebird 3 client, so that a type change converts alike through
/// either client. Decided per statement, by the columns it reads, rather than by a SET BIND
/// for the session: the other columns of the row, the other tables and the catalogue's
/// statements on the same attachment keep the types' own form.
bool readsAsText(const TableCopy& table, const std::string& column, ReadSide side, bool native);

/// The item of a SELECT that reads `column` on `side` for the loaded client: the column, or
/// its value cast to text when readsAsText() says so.
std::string readItem(const TableCopy& table, const std::string& column, ReadSide side);

/// readItem() of each of `columns` in turn, separated by ", ".
std::string readList(const TableCopy& table, const std::vector<std::string>& columns,
                     ReadSide side);

} // namespace vessora::catalogue
