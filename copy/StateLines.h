#pragma once

#include "CopyState.h"
#include "KeyRange.h"
#include "ResumePoint.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The pieces of the copy state file's lines that its tables' lines and its ranges' lines share.
namespace vessora::copy::stateLines {

/// The name inside a delimited identifier at the end of `rest`.
bool undelimit(const std::string& rest, std::string& name);

/// A point line after its word: "ROWS KEY NAME"; false unless exactly so.
bool pointOf(const std::string& rest, ResumePoint& point, std::string& name);

/// The line of a point: "WORD ROWS KEY NAME".
std::string pointLine(std::string_view word, const ResumePoint& p, const std::string& table);

/// Open the lines of a split table's ranges, after its stage: "range N KIND LOW HIGH NAME"
/// (rows still to copy) or "range-done ..." (every row committed), a bound "-" when open;
/// and of the points of a range not done: "range-committed-point N ROWS KEY NAME".
constexpr std::string_view rangeWord = "range";
constexpr std::string_view rangeDoneWord = "range-done";
constexpr std::string_view rangeCommittedWord = "range-committed-point";
constexpr std::string_view rangePendingWord = "range-pending-point";

/// Splits the first `count` words off `rest`, each ending at a blank; the rest after them
/// stays in `rest`. False when `rest` has fewer blanks.
bool splitWords(std::string& rest, std::size_t count, std::vector<std::string>& words);

/// A bound as the range lines write it: "-" for an open side, else a whole number within
/// `kind`, written as std::to_string writes it.
bool boundOf(const std::string& word, IntegerKind kind, std::optional<std::int64_t>& bound);

/// A bound as boundOf() reads it.
std::string boundText(const std::optional<std::int64_t>& bound);

} // namespace vessora::copy::stateLines
