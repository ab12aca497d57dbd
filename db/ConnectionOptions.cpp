/*
 * Turns a profile's lines into ConnectionOptions and builds the attach request's database string
 * from them. parseOptions reads each line once, while databaseString picks the server-and-path
 * form by protocol. A Local profile that still names a server falls back to the TCP/IP form.
 */
#include "ConnectionOptions.h"

#include "Ascii.h"

namespace vessora::db {
namespace {

Protocol parseProtocol(const std::string& value) {
    if (sameIgnoringCase(value, "TCPIP"))
        return Protocol::TCPIP;
    if (sameIgnoringCase(value, "NetBEUI"))
        return Protocol::NetBEUI;
    if (sameIgnoringCase(value, "SPX"))
        return Protocol::SPX;
    return Protocol::Local; // no value, "Local", or anything else
}

// With server "db1", port 3051 and database "/data/x.fdb" this gives "db1/3051:/data/x.fdb";
// without a port, "db1:/data/x.fdb".
std::string tcpipForm(const ConnectionOptions& o) {
    if (o.port)
        return o.server + "/" + std::to_string(*o.port) + ":" + o.database;
    return o.server + ":" + o.database;
}

} // namespace

ConnectionOptions parseOptions(const Profile& profile) {
    ConnectionOptions o;
    o.driverId = profile.value("DriverID");
    o.protocol = parseProtocol(profile.value("Protocol"));
    o.server = profile.value("Server");
    // An absent or empty Port line leaves port unset, so no "/port" or "@port" is written.
    if (const std::string port = profile.value("Port"); !port.empty())
        o.port = toNumber(port);
    o.database = profile.value("Database");
    o.authentication =
        isYes(profile.value("OSAuthent")) ? Authentication::Trusted : Authentication::Password;
    o.userName = profile.value("User_Name");
    o.password = profile.value("Password");
    o.roleName = profile.value("RoleName");
    o.characterSet = profile.value("CharacterSet");
    if (const std::string dialect = profile.value("SQLDialect"); !dialect.empty())
        o.sqlDialect = toNumber(dialect);
    return o;
}

std::string databaseString(const ConnectionOptions& o) {
    switch (o.protocol) {
    case Protocol::TCPIP:
        return tcpipForm(o);
    case Protocol::NetBEUI:
        if (o.port)
            return "\\\\" + o.server + "@" + std::to_string(*o.port) + "\\" + o.database;
        return "\\\\" + o.server + "\\" + o.database;
    case Protocol::SPX:
        return o.server + "@" + o.database;
    case Protocol::Local:
        break;
    }
    // Local with an empty server gives the bare database path; with a server it takes the TCP/IP
    // form, port included.
    return o.server.empty() ? o.database : tcpipForm(o);
}

} // namespace vessora::db
