#pragma once

#include "FieldType.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vessora::db {

/// The bounds of one dimension of an array, both inclusive.
struct ArrayBound {
    std::int32_t lower = 1;
    std::int32_t upper = 1;

    bool operator==(const ArrayBound&) const = default;
};

/// An array column's element type and shape, as RDB$FIELDS and RDB$FIELD_DIMENSIONS describe
/// it. Firebird stores an array as one slice of fixed-size elements with no null flags, so
/// this is all it takes to read or write one whole. Its FieldType is the element's (the
/// subtype of a scaled integer shown, not compared: both store alike).
struct ArrayDescription : FieldType {
    /// One per dimension, outermost first.
    std::vector<ArrayBound> bounds;

    /// The same elements in the same shape: type, scale, length, character set and bounds.
    bool sameLayout(const ArrayDescription& other) const;
    /// Bytes of one element in a slice and in storage: a VARCHAR takes two more.
    std::size_t elementBytes() const;
    std::size_t elementCount() const;
    std::size_t sliceBytes() const { return elementBytes() * elementCount(); }
};

/// The description as the DDL declares such a column: "INTEGER[1:4]",
/// "VARCHAR(10)[0:3, -2:2] CHARACTER SET WIN1252".
std::string describe(const ArrayDescription& array);

/// What sameLayout compares, as text: equal texts for arrays of the same layout, different ones
/// otherwise.
std::string layoutText(const ArrayDescription& array);

/// The slice description language that reads or writes the whole array of column `column` of
/// table `table`, every element in the column's own type, so that the server converts nothing:
/// the dimensions nest outermost first, the last one varying fastest.
std::vector<unsigned char> wholeSliceLanguage(const ArrayDescription& array,
                                              const std::string& table, const std::string& column);

} // namespace vessora::db
