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

/// The attach parameter that tells a Firebird 4 server (or later) in which form to describe
/// the types that Firebird 3 did not have: INT128 (and the NUMERIC and DECIMAL of more than 18
/// digits kept in one), DECFLOAT(16) and DECFLOAT(34), TIME and TIMESTAMP WITH TIME ZONE.
/// Sent at attach rather than as a SET BIND statement: it costs no round trip, older servers
/// ignore an attach parameter they do not know (a statement would fail there), and it stays
/// in force through ALTER SESSION RESET. Firebird 2.5 and 3 servers never see these types.
inline constexpr unsigned char setBindParameter = 93; // isc_dpb_set_bind, from Firebird 4 on

/// The form for a client of Firebird 3, which does not know those types: text, and nothing
/// narrower, because every other form the server offers loses something (LEGACY makes
/// BIGINT, DOUBLE PRECISION and a zoneless time); the text keeps every digit, signed zeros,
/// infinities and NaNs, and the zone's name or offset, and the server reads it back into the
/// column's own type when it is a parameter.
inline constexpr const char* firebird4Coercion =
    "INT128 TO VARCHAR; DECFLOAT TO VARCHAR; TIME ZONE TO VARCHAR";

/// The form for a client of Firebird 4 or later: the types as they are, byte for byte. Asked
/// for rather than left to the server, whose DataTypeCompatibility setting may otherwise
/// bind them to the lossy legacy forms for every session.
inline constexpr const char* firebird4Native =
    "INT128 TO NATIVE; DECFLOAT TO NATIVE; TIME ZONE TO NATIVE";

/// Whether a client of `clientVersion` (major * 256 + minor) reads Firebird 4's types in
/// their own form.
constexpr bool readsFirebird4Types(unsigned clientVersion) {
    return clientVersion >= 4u << 8;
}

/// The attach request for `options`. `clientVersion` is the client library's version as
/// major * 256 + minor; from 2.5 on the database name is flagged as UTF-8, and it chooses
/// the form of Firebird 4's types (firebird4Coercion or firebird4Native). The password is a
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
