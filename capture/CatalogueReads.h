#pragma once

#include "db/FieldType.h"

#include <string>
#include <string_view>
#include <vector>

namespace vessora::db {
class Connection;
}

/// The catalogue reads of the capture, each in a read-only transaction of its own.
namespace vessora::capture {

/// `text` as an SQL string literal, each quote doubled.
std::string literal(std::string_view text);

/// Whether the origin has a table (any relation) of this name.
bool tableExists(db::Connection& origin, const std::string& table);

/// Whether an object of the capture's kind (SEQUENCE, TABLE, INDEX, TRIGGER) exists.
bool objectExists(db::Connection& origin, const std::string& kind, const std::string& name);

/// The types of `columns` of `table`, in their order: the types themselves, not the domains.
std::vector<db::FieldType> columnTypes(db::Connection& origin, const std::string& table,
                                       const std::vector<std::string>& columns);

} // namespace vessora::capture
