#pragma once

#include <functional>
#include <string>

namespace vessora::db {

/// A notification without data (AfterConnect, AfterDisconnect, busy-start, busy-end).
using Notification = std::function<void()>;

/// Receives failures that cannot travel further because they happen while an owner is being
/// destroyed (a commit at program end). The default writes them to standard error.
using ErrorReporter = std::function<void(const std::string&)>;

/// Writes "vessora: <message>" to standard error, the message ending as the error box would
/// show it.
void reportToStandardError(const std::string& message);

} // namespace vessora::db
