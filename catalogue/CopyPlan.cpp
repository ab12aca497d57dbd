#include "CopyPlan.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace vessora::catalogue {
namespace {

/// Strongly connected components of the reference graph (Tarjan), each a set of tables that
/// refer to each other in a cycle; a table alone is its own component.
class Components {
public:
    Components(const std::map<std::string, std::vector<std::string>>& edges) : edges_(edges) {
        for (const auto& [table, parents] : edges)
            if (!index_.count(table))
                visit(table);
    }
    int of(const std::string& table) const { return component_.at(table); }

private:
    void visit(const std::string& t) {
        index_[t] = low_[t] = next_++;
        stack_.push_back(t);
        onStack_.insert(t);
        for (const std::string& p : edges_.at(t)) {
            if (!index_.count(p)) {
                visit(p);
                low_[t] = std::min(low_[t], low_[p]);
            } else if (onStack_.count(p)) {
                low_[t] = std::min(low_[t], index_[p]);
            }
        }
        if (low_[t] != index_[t])
            return;
        for (std::string top;;) {
            top = stack_.back();
            stack_.pop_back();
            onStack_.erase(top);
            component_[top] = count_;
            if (top == t)
                break;
        }
        ++count_;
    }

    const std::map<std::string, std::vector<std::string>>& edges_;
    std::map<std::string, int> index_, low_, component_;
    std::vector<std::string> stack_;
    std::set<std::string> onStack_;
    int next_ = 0;
    int count_ = 0;
};

bool allNullable(const Table& t, const ForeignKey& fk) {
    return std::all_of(fk.columns.begin(), fk.columns.end(), [&](const std::string& c) {
        const Column* col = t.column(c);
        return col && col->nullable;
    });
}

TableCopy matchColumns(const Table& o, const Table& d) {
    TableCopy c;
    c.name = d.name;
    c.key = d.primaryKey;
    for (const Column& dc : d.columns) {
        const Column* oc = o.column(dc.name);
        if (dc.computed) {
            c.computed.push_back(dc.name);
        } else if (!oc) {
            c.destinationOnly.push_back(dc.name);
        } else {
            // A SELECT gives a computed column's values: the destination stores them.
            c.columns.push_back(dc.name);
            if (oc->computed)
                c.fromComputed.push_back(dc.name);
            if (!dc.array && !oc->array && db::describe(dc.type) != db::describe(oc->type))
                c.typeChanges.push_back({dc.name, oc->type, dc.type});
            if (!dc.identityGenerator.empty() && !oc->identityGenerator.empty())
                c.identities.push_back({dc.name, oc->identityGenerator, dc.identityGenerator});
        }
    }
    for (const Column& oc : o.columns)
        if (!oc.computed && !d.column(oc.name))
            c.originOnly.push_back(oc.name);
    return c;
}

std::string arrayText(const Column& c) {
    return c.array ? db::describe(*c.array) : "not an array";
}

/// The array columns of `c`, and a refusal for each whose sides differ in element or shape.
void arrayColumns(const Table& o, const Table& d, TableCopy& c,
                  std::vector<std::string>& refusals) {
    for (const std::string& col : c.columns) {
        const Column* dc = d.column(col);
        const Column* oc = o.column(col);
        if (!dc->array && !oc->array)
            continue;
        if (dc->array && oc->array && oc->array->sameLayout(*dc->array)) {
            c.arrays.push_back({col, *oc->array, *dc->array});
            continue;
        }
        refusals.push_back("Column " + d.name + "." + col + " is " + arrayText(*oc) +
                           " in the origin and " + arrayText(*dc) +
                           " in the destination: an array crosses only into one of the same "
                           "element type and dimensions");
    }
}

/// A destination column that an INSERT leaving it out cannot fill: NOT NULL, with no default,
/// not an identity.
bool needsAValue(const Column& c) {
    return !c.nullable && !c.hasDefault && c.identityGenerator.empty();
}

/// Orders `tables` so that every table follows those in its `after`; the input is acyclic.
std::vector<TableCopy> ordered(std::vector<TableCopy> tables) {
    std::vector<TableCopy> out;
    std::set<std::string> placed;
    while (!tables.empty()) {
        const auto ready = std::find_if(tables.begin(), tables.end(), [&](const TableCopy& t) {
            return std::all_of(t.after.begin(), t.after.end(),
                               [&](const std::string& p) { return placed.count(p) > 0; });
        });
        placed.insert(ready->name);
        out.push_back(std::move(*ready));
        tables.erase(ready);
    }
    return out;
}

using Copies = std::map<std::string, TableCopy>;
using Edges = std::map<std::string, std::vector<std::string>>;

/// The destination's persistent tables that the origin has too, columns matched; the others go
/// to `plan.leftOut`, and columns no INSERT can fill or arrays that differ to its refusals.
Copies matchTables(const Schema& origin, const Schema& destination, CopyPlan& plan) {
    Copies copies;
    std::vector<std::string> unfilled;
    for (const auto& [name, d] : destination.tables) {
        if (d.kind == TableKind::GlobalTemporary) {
            plan.leftOut.push_back({name, "global temporary table"});
            continue;
        }
        if (d.kind == TableKind::External) {
            plan.leftOut.push_back({name, "external table"});
            continue;
        }
        const auto o = origin.tables.find(name);
        if (o == origin.tables.end() || o->second.kind != TableKind::Persistent) {
            plan.leftOut.push_back({name, originHasNoSuchTable});
            continue;
        }
        TableCopy c = matchColumns(o->second, d);
        arrayColumns(o->second, d, c, plan.refusals);
        for (const std::string& col : c.destinationOnly)
            if (needsAValue(*d.column(col)))
                unfilled.push_back(name + "." + col);
        copies.emplace(name, std::move(c));
    }
    if (!unfilled.empty()) {
        std::string list;
        for (const std::string& u : unfilled)
            list += (list.empty() ? "" : ", ") + u;
        plan.refusals.push_back("These destination columns are NOT NULL with no default, and the "
                                "origin has no such column, so the server would refuse every "
                                "row: " +
                                list + ". Give each a default, or let it be null");
    }
    return copies;
}

/// The origin's persistent tables that the destination has no table of.
std::vector<std::string> tablesDestinationLacks(const Schema& origin, const Schema& destination) {
    std::vector<std::string> lacks;
    for (const auto& [name, o] : origin.tables)
        if (o.kind == TableKind::Persistent && !destination.tables.count(name))
            lacks.push_back(name);
    return lacks;
}

/// Each copied table's parents among the copied tables, by the destination's foreign keys.
Edges references(const Copies& copies, const Schema& destination) {
    Edges edges;
    for (const auto& [name, c] : copies) {
        auto& parents = edges[name];
        for (const ForeignKey& fk : destination.tables.at(name).foreignKeys)
            if (copies.count(fk.parent))
                parents.push_back(fk.parent);
    }
    return edges;
}

/// Defers to a second pass each reference inside a cycle whose columns are all nullable, and
/// sets every table's `after` to the parents it keeps (itself for a self-reference it cannot
/// defer), sorted, once each. A table that would need the second pass without a primary key is
/// refused.
void breakCycles(Copies& copies, const Schema& destination, std::vector<std::string>& refusals) {
    const Components components(references(copies, destination));
    Edges kept;
    for (auto& [name, c] : copies) {
        const Table& d = destination.tables.at(name);
        for (const ForeignKey& fk : d.foreignKeys) {
            if (!copies.count(fk.parent))
                continue;
            const bool inCycle = components.of(fk.parent) == components.of(name);
            if (inCycle && allNullable(d, fk)) {
                for (const std::string& col : fk.columns)
                    if (std::find(c.deferred.begin(), c.deferred.end(), col) == c.deferred.end())
                        c.deferred.push_back(col);
            } else {
                kept[name].push_back(fk.parent);
            }
        }
        if (!c.deferred.empty() && c.key.empty())
            refusals.push_back("Table " + name +
                               ": its reference cycle can only be broken by a second pass, "
                               "which needs a primary key, and it has none");
    }
    for (auto& [name, c] : copies) {
        c.after = kept[name];
        std::sort(c.after.begin(), c.after.end());
        c.after.erase(std::unique(c.after.begin(), c.after.end()), c.after.end());
    }
}

/// The tables whose kept references still form a cycle (a self-reference counts), each such
/// cycle refused with its tables named.
std::set<std::string> unbreakableCycles(const Copies& copies, std::vector<std::string>& refusals) {
    Edges keptEdges;
    for (const auto& [name, c] : copies)
        keptEdges[name] = c.after;
    const Components rest(keptEdges);
    std::map<int, std::vector<std::string>> cycles;
    for (const auto& [name, c] : copies) {
        const bool self = std::find(c.after.begin(), c.after.end(), name) != c.after.end();
        cycles[rest.of(name)].push_back(name);
        if (self)
            cycles[rest.of(name)].push_back(name);
    }
    std::set<std::string> unbreakable;
    for (const auto& [id, members] : cycles) {
        if (members.size() < 2)
            continue;
        std::set<std::string> names(members.begin(), members.end());
        std::string list;
        for (const std::string& n : names) {
            list += (list.empty() ? "" : ", ") + n;
            unbreakable.insert(n);
        }
        refusals.push_back("Tables " + list +
                           ": their foreign keys form a cycle with no nullable column to "
                           "break it");
    }
    return unbreakable;
}

/// The tables in copy order. A table of an unbreakable cycle follows none (the plan refuses
/// the copy anyway), and no table follows itself.
std::vector<TableCopy> copyOrder(Copies copies, const std::set<std::string>& unbreakable) {
    std::vector<TableCopy> all;
    for (auto& [name, c] : copies) {
        if (unbreakable.count(name))
            c.after.clear();
        std::erase(c.after, name);
        all.push_back(std::move(c));
    }
    return ordered(std::move(all));
}

/// The sequences both sides have.
std::vector<std::string> sharedSequences(const Schema& origin, const Schema& destination) {
    std::vector<std::string> shared;
    for (const auto& [name, value] : destination.sequences)
        if (origin.sequences.count(name))
            shared.push_back(name);
    return shared;
}

} // namespace

const TableCopy* CopyPlan::table(const std::string& name) const {
    for (const TableCopy& t : tables)
        if (t.name == name)
            return &t;
    return nullptr;
}

CopyPlan makeCopyPlan(const Schema& origin, const Schema& destination) {
    CopyPlan plan;
    Copies copies = matchTables(origin, destination, plan);
    plan.destinationLacks = tablesDestinationLacks(origin, destination);
    breakCycles(copies, destination, plan.refusals);
    const std::set<std::string> unbreakable = unbreakableCycles(copies, plan.refusals);
    plan.tables = copyOrder(std::move(copies), unbreakable);
    plan.sequences = sharedSequences(origin, destination);
    return plan;
}

} // namespace vessora::catalogue
