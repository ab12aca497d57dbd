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

/// Whether the server runs the database's own triggers for an attachment: those ON CONNECT,
/// ON DISCONNECT and ON TRANSACTION START, COMMIT and ROLLBACK, and the DDL triggers (the
/// server ties both to the one choice). Skip is what gbak and `isql -nod` ask for, so that an
/// application's triggers neither refuse a maintenance attachment nor write through it; the
/// server grants it only to SYSDBA, the database's owner and a user in the RDB$ADMIN role,
/// and refuses anyone else's attachment.
enum class DatabaseTriggers { Fire, Skip };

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
    /// Never read from the profile (which the window and vessora-prep share): the program that
    /// attaches chooses it, through Connection::setDatabaseTriggers.
    DatabaseTriggers databaseTriggers = DatabaseTriggers::Fire;
};

/// Reads every parameter the connection uses from `profile`.
ConnectionOptions parseOptions(const Profile& profile);

/// The database string of the attach request, chosen by protocol.
std::string databaseString(const ConnectionOptions& options);

} // namespace vessora::db
