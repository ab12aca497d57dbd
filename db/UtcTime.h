#pragma once

#include <string>

namespace vessora::db {

/// The time now in UTC as std::strftime writes it by `format` ("%Y%m%dT%H%M%SZ":
/// 20261217T031500Z), to the second; at most 31 characters.
std::string utcNow(const char* format);

} // namespace vessora::db
