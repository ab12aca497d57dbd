#pragma once

#include "ResumePoint.h"

#include <string>
#include <string_view>

namespace vessora::copy {

/// A resume point as the copy state writes it: "ROWS KEY", the key's fields separated by "/",
/// each "TYPE.SUBTYPE.SCALE.LENGTH.CHARSET:HEX" with the value's bytes in lower-case
/// hexadecimal, so that the key goes back to the origin exactly as it came.
std::string pointText(const ResumePoint& point);

/// The point that `text` holds; false unless it is exactly as pointText() writes one, of at
/// least one row and a key of known types whose values fit them.
bool pointOfText(std::string_view text, ResumePoint& point);

} // namespace vessora::copy
