#pragma once

#include "Failure.h"

namespace vessora::db {

/// What a server's failure means to code that decides whether to go on, wait and try again,
/// or stop: the few kinds the program tells apart, from the status's codes, never its text.
enum class ServerFailure {
    /// No server's failure: the program's own (a stop asked for, a refusal of its own).
    None,
    /// The server or the network is gone: the attachment cannot go on.
    ConnectionLost,
    /// Another transaction holds what this one asks for (a reservation, a row, a table).
    LockConflict,
    /// A unique or primary key already holds the value.
    DuplicateKey,
    /// A value the column's (or the asked) type cannot hold: out of range, not convertible,
    /// malformed text, or characters its set lacks.
    ValueDoesNotFit,
    /// A CHECK constraint refused the row.
    CheckViolation,
    /// Any other failure the server reported.
    Other,
};

/// The kind of `e`. A status of several codes is of the first kind in the order above
/// (a lost connection over all the rest).
ServerFailure classify(const ServerError& e);

inline ServerFailure classify(const Failure& f) {
    return classify(f.server());
}

} // namespace vessora::db
