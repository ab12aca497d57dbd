#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The text of names inside the statements the programs send: every library quotes through
/// these, so that a name is written one way wherever it appears.
namespace vessora::db {

/// The name as a Firebird delimited identifier: in double quotes, inner quotes doubled. Every
/// name goes out delimited, so that case, blanks and reserved words survive as the catalogue
/// holds them.
std::string sqlName(std::string_view name);

/// The names delimited and separated by ", ", each followed by `suffix` (" DESC" for an
/// ORDER BY that runs backwards); empty for no names.
std::string columnList(const std::vector<std::string>& names, std::string_view suffix = {});

/// The names as the catalogue spells them, not delimited, separated by ", ": how the
/// programs' messages list tables and columns.
std::string nameList(const std::vector<std::string>& names);

} // namespace vessora::db
