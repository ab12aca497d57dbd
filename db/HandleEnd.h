#pragma once

// Ending a handle by the server call that ends its object: db/ only, since it shows the
// client's interfaces.

#include "Handle.h"
#include "Status.h"

#include <functional>

namespace vessora::db {

/// Ends the object of `handle` by `end` (a rollback, a free, a cancel: any call that releases
/// the interface when it succeeds), called as end(object, &status), and drops the handle. When
/// the call fails the interface is released without one (the server ends what an attachment
/// leaves behind) and the failure goes on. Does nothing to an empty handle.
template <class T, class End> void endHandle(Handle<T>& handle, End end) {
    if (!handle)
        return;
    try {
        Status status;
        std::invoke(end, *handle.get(), &status);
        handle.drop();
    } catch (...) {
        handle.reset();
        throw;
    }
}

/// endHandle() for a destructor or a clean-up after a failure, which cannot report another:
/// the handle is empty afterwards either way.
template <class T, class End> void endHandleQuietly(Handle<T>& handle, End end) noexcept {
    try {
        endHandle(handle, end);
    } catch (...) {
    }
}

} // namespace vessora::db
