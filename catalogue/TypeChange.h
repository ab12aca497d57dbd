#pragma once

#include "db/FieldType.h"

namespace vessora::catalogue {

/// What the destination's server does to the values of a column whose type differs on the two
/// sides, which it converts as it takes them.
enum class Conversion {
    /// Every value of the origin's type fits the destination's as it is: a wider or more exact
    /// number, a longer text, one of a character set that holds every character of the
    /// origin's, a date into a timestamp.
    Widens,
    /// A time or timestamp (or a date) without a zone into one with a zone: each value is
    /// taken in the session's zone, which is the destination server's own.
    GainsTimeZone,
    /// Anything else: the server may round a value, and one that does not fit stops the copy.
    Other,
};

/// The conversion of a value of type `origin` into a column of type `destination`.
Conversion conversionOf(const db::FieldType& origin, const db::FieldType& destination);

} // namespace vessora::catalogue
