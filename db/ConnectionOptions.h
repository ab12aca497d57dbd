#pragma once

#include "Profile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vessora::db {

/// How the database string reaches the server.
enum class Protocol { Local, TCPIP, NetBEUI, SPX };

/// Whether the attach uses the user's operating-system identity.
enum class Authentication { Password, Trusted };

/// The parameters of one connection, parsed once from its profile.
struct ConnectionOptions {
    std::string driverId;
    Protocol protocol = Protocol::Local;
    std::string server;
    /// Present when the Port line has a value; holds the number read from it (0 when the value
    /// is no number).
    std::optional<std::int64_t> port;
    std::string database;
    Authentication authentication = Authentication::Password;
    std::string userName;
    std::string password;
    std::string roleName;
    std::string characterSet;
    std::int64_t sqlDialect = 3;
};

/// Reads every parameter the connection uses from `profile`.
ConnectionOptions parseOptions(const Profile& profile);

/// The database string of the attach request, chosen by protocol.
std::string databaseString(const ConnectionOptions& options);

} // namespace vessora::db
