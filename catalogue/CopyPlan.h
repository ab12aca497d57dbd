#pragma once

#include "Schema.h"

#include <string>
#include <vector>

namespace vessora::catalogue {

/// One table the copy fills.
struct TableCopy {
    std::string name;
    /// The columns both sides have and neither computes, in the destination's order.
    std::vector<std::string> columns;
    /// The destination's primary key (resume and the second pass go by it); empty: none.
    std::vector<std::string> key;
    /// Columns inserted null in the first pass and set by a second one, breaking a foreign-key
    /// cycle or self-reference.
    std::vector<std::string> deferred;
    /// Tables that must be finished before this one starts (its parents, but for deferred
    /// references).
    std::vector<std::string> after;
    /// Destination columns the origin lacks (they get their defaults), and origin columns the
    /// destination lacks (left behind).
    std::vector<std::string> destinationOnly;
    std::vector<std::string> originOnly;
    /// The destination's computed columns, left out.
    std::vector<std::string> computed;
    /// Columns the origin computes and the destination stores: among `columns`, their values
    /// read as the origin's SELECT computes them.
    std::vector<std::string> fromComputed;
    /// Identity columns with the generators on each side.
    struct Identity {
        std::string column;
        std::string originGenerator;
        std::string destinationGenerator;
    };
    std::vector<Identity> identities;
    /// Array columns among `columns`, with each side's description: alike, or the plan
    /// refuses the copy.
    struct ArrayColumn {
        std::string column;
        db::ArrayDescription origin;
        db::ArrayDescription destination;
    };
    std::vector<ArrayColumn> arrays;
    /// Columns among `columns` (arrays aside) declared of another type in the destination than
    /// in the origin: the destination's server converts each value as it takes it.
    struct TypeChange {
        std::string column;
        db::FieldType origin;
        db::FieldType destination;
    };
    std::vector<TypeChange> typeChanges;
};

/// The reason of a LeftOut for a destination table that the origin has not.
inline constexpr const char* originHasNoSuchTable = "the origin has no such table";

/// A table of the destination the copy leaves alone, and why.
struct LeftOut {
    std::string table;
    std::string why;
};

/// What `copy` would do, in order, and what stops it before any row moves.
struct CopyPlan {
    /// In copy order: every table after the tables it must follow.
    std::vector<TableCopy> tables;
    std::vector<LeftOut> leftOut;
    /// The origin's persistent tables that the destination has no table of: their rows stay
    /// behind (the new metadata may drop a table on purpose, so this stops nothing).
    std::vector<std::string> destinationLacks;
    /// Sequences both sides have, set to the origin's value at the end.
    std::vector<std::string> sequences;
    /// Why the copy cannot start (every such table named); empty when it can.
    std::vector<std::string> refusals;

    const TableCopy* table(const std::string& name) const;
};

/// The plan from both schemas: the destination's persistent tables that the origin has too,
/// columns matched by name, foreign keys ordered and their cycles broken where a nullable
/// column allows it.
CopyPlan makeCopyPlan(const Schema& origin, const Schema& destination);

} // namespace vessora::catalogue
