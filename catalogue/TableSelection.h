#pragma once

#include "CopyPlan.h"

#include <string>
#include <vector>

/// The tables a command works on: those its --tables list names, or every table of the plan.
/// The copy and the verification read the list and narrow the plan here alike.
namespace vessora::catalogue {

/// The table names of a --tables list, as the catalogue spells them: separated by commas,
/// blanks around each dropped, each read as db::identifierName() reads a name (a name without
/// double quotes folded to upper case as Firebird folds an unquoted identifier, the letters a
/// to z; a "quoted" name kept as written, its doubled quotes made one). A comma inside a
/// quoted name is part of it. Empty items are left out.
std::vector<std::string> tableNames(const std::string& list);

/// Who asks: the copy fills only the plan's tables and, its foreign keys in force, needs every
/// parent of a table it fills; the verification also reports the tables either side lacks.
enum class SelectionUse { Copy, Verify };

/// What a list of names selects of a plan.
struct TableSelection {
    /// The plan's tables selected, in copy order, each `after` narrowed to the selection.
    std::vector<TableCopy> tables;
    /// The destination's tables selected that the origin lacks (SelectionUse::Verify only).
    std::vector<std::string> originLacks;
    /// The origin's tables selected that the destination lacks (SelectionUse::Verify only).
    std::vector<std::string> destinationLacks;
};

/// The selection of `names` (empty: every table) from `plan`. Throws db::Failure naming every
/// name that selects nothing, and for the copy every table named without a parent it follows.
TableSelection selectTables(const CopyPlan& plan, const std::vector<std::string>& names,
                            SelectionUse use);

/// `plan` with only the tables of selectTables(plan, names, SelectionUse::Copy).
CopyPlan selectedPlan(CopyPlan plan, const std::vector<std::string>& names);

} // namespace vessora::catalogue
