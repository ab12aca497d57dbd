/*
 * Turns a --tables list into catalogue names and narrows a copy plan to them. selectTables first
 * gathers, for verification, the named tables either side lacks, then rejects names matching
 * nothing, then for a copy rejects children named without their parents, and last keeps the
 * selected plan tables in copy order with their after lists cut to the selection.
 */
#include "TableSelection.h"

#include "db/Failure.h"
#include "db/SqlText.h"

#include <algorithm>

namespace vessora::catalogue {
namespace {

// Only blanks and tabs are stripped; text of nothing else gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// Each table named without a table it must follow ("CHILD needs PARENT"): the foreign keys
/// stay in force during the copy, so a child's rows without its parent's would be refused one
/// by one.
std::vector<std::string> orphans(const CopyPlan& plan, const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const TableCopy& t : plan.tables)
        for (const std::string& parent : t.after)
            if (contains(names, t.name) && !contains(names, parent) && plan.table(parent))
                found.push_back(t.name + " needs " + parent);
    return found;
}

/// The names that select nothing: not a table of the plan, nor for the verification one that
/// a side lacks.
std::vector<std::string> unknown(const CopyPlan& plan, const std::vector<std::string>& names,
                                 const TableSelection& selection) {
    std::vector<std::string> found;
    for (const std::string& n : names)
        if (!plan.table(n) && !contains(selection.originLacks, n) &&
            !contains(selection.destinationLacks, n))
            found.push_back(n);
    return found;
}

} // namespace

std::vector<std::string> tableNames(const std::string& list) {
    std::vector<std::string> names;
    std::string item;
    bool quoted = false;
    auto take = [&] {
        if (const std::string written = trimmed(item); !written.empty())
            names.push_back(db::identifierName(written));
        item.clear();
    };
    for (const char c : list) {
        // A doubled quote toggles twice and leaves the quoted state as it was; the quotes stay in
        // the item for identifierName.
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted)
            take();
        else
            item += c;
    }
    take();
    return names;
}

TableSelection selectTables(const CopyPlan& plan, const std::vector<std::string>& names,
                            SelectionUse use) {
    const auto selects = [&](const std::string& t) { return names.empty() || contains(names, t); };
    TableSelection selection;
    if (use == SelectionUse::Verify) {
        for (const LeftOut& l : plan.leftOut)
            if (l.why == originHasNoSuchTable && selects(l.table))
                selection.originLacks.push_back(l.table);
        for (const std::string& t : plan.destinationLacks)
            if (selects(t))
                selection.destinationLacks.push_back(t);
    }
    // Checked after the lacks lists are filled, so a verification name found only among them is
    // not rejected.
    if (const auto none = unknown(plan, names, selection); !none.empty())
        throw db::Failure((use == SelectionUse::Copy ? "The copy has no table named "
                                                     : "The copy fills no table named ") +
                          db::nameList(none) + " (vessora plan lists the tables it fills)");
    if (use == SelectionUse::Copy && !names.empty())
        if (const auto without = orphans(plan, names); !without.empty())
            throw db::Failure(
                "The tables asked for leave out a table their foreign keys refer to (" +
                db::nameList(without) + "): name it in --tables too");
    for (const TableCopy& t : plan.tables) {
        if (!selects(t.name))
            continue;
        TableCopy& kept = selection.tables.emplace_back(t);
        // A dependency on an unselected table is removed, so the copy order never waits for a
        // table it will not copy.
        std::erase_if(kept.after, [&](const std::string& p) { return !selects(p); });
    }
    return selection;
}

CopyPlan selectedPlan(CopyPlan plan, const std::vector<std::string>& names) {
    // An empty list returns the plan unchanged, with no check at all.
    if (names.empty())
        return plan;
    plan.tables = selectTables(plan, names, SelectionUse::Copy).tables;
    return plan;
}

} // namespace vessora::catalogue
