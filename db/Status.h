#pragma once

#include <firebird/Interface.h>

namespace vessora::db {

/// Status wrapper for every Firebird call: an error status leaves the call as Failure with the
/// user's message, so no call site looks at a status itself.
class Status : public Firebird::BaseStatusWrapper<Status> {
public:
    /// A fresh status from the loaded client library.
    Status();
    ~Status();

    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    /// Called by the interface after every call; throws Failure on an error.
    static void checkException(Status* status);
};

/// Throws the Failure of `errors`, an error status the client filled outside a call (the
/// refused row of a batch), and disposes of it.
[[noreturn]] void throwFailureOf(Firebird::IStatus* errors);

} // namespace vessora::db
