#pragma once

#include "ConnectionOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Firebird {
class IUtil;
}

namespace vessora::db {

/// One attach parameter, in the order it goes into the parameter block.
struct AttachParameter {
    enum class Kind { Tag, String, Int };
    unsigned char tag = 0;
    Kind kind = Kind::Tag;
    std::string text;
    int number = 0;

    bool operator==(const AttachParameter&) const = default;
};

/// What one attach call sends: the database string and the parameters, in order.
struct AttachRequest {
    std::string database;
    std::vector<AttachParameter> parameters;
};

/// The attach request for `options`. `clientVersion` is the client library's version as
/// major * 256 + minor; from 2.5 on the database name is flagged as UTF-8. The password is a
/// parameter like any other here: callers must never print a request.
AttachRequest makeAttachRequest(const ConnectionOptions& options, unsigned clientVersion);

/// The longest string a database parameter block item can carry (one length byte).
inline constexpr std::size_t maxParameterLength = 255;

/// Encodes the parameters as a database parameter block through the client's builder.
/// Throws Failure naming the parameter (never its value) when a value is longer than a block
/// item can carry, rather than letting it be cut short.
std::vector<unsigned char> encodeParameterBlock(Firebird::IUtil& util,
                                                const std::vector<AttachParameter>& parameters);

} // namespace vessora::db
