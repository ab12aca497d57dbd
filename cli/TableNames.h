#pragma once

#include <string>
#include <vector>

namespace vessora::cli {

/// The table names of a --tables list, as the catalogue spells them: separated by commas,
/// blanks around each dropped, a name without double quotes folded to upper case as Firebird
/// folds an unquoted identifier (the letters a to z), a "quoted" name kept as written, its
/// doubled quotes made one. Empty items are left out.
std::vector<std::string> tableNames(const std::string& list);

} // namespace vessora::cli
