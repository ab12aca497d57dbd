#include "TextReads.h"

#include "db/AttachRequest.h"
#include "db/Batch.h"
#include "db/SqlText.h"

#include <algorithm>

namespace vessora::catalogue {
namespace {

/// Room for the longest text of any of Firebird 4's types: 38 digits with a sign and a point,
/// a DECFLOAT(34) with its exponent, a timestamp with the longest zone name.
constexpr const char* textType = "VARCHAR(64) CHARACTER SET ASCII";

} // namespace

bool readsAsText(const TableCopy& table, const std::string& column, ReadSide side, bool native) {
    if (!native)
        return false;
    const auto change =
        std::find_if(table.typeChanges.begin(), table.typeChanges.end(),
                     [&](const TableCopy::TypeChange& c) { return c.column == column; });
    if (change == table.typeChanges.end())
        return false;
    return (side == ReadSide::Origin ? change->origin : change->destination).isFirebird4Type();
}

std::string readItem(const TableCopy& table, const std::string& column, ReadSide side) {
    const std::string name = db::sqlName(column);
    if (!readsAsText(table, column, side, db::readsFirebird4Types(db::clientVersion())))
        return name;
    return "CAST(" + name + " AS " + textType + ")";
}

std::string readList(const TableCopy& table, const std::vector<std::string>& columns,
                     ReadSide side) {
    std::string list;
    for (const std::string& c : columns)
        list += (list.empty() ? "" : ", ") + readItem(table, c, side);
    return list;
}

} // namespace vessora::catalogue
