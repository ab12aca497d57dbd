#include "ConnectionOptions.h"

#include <algorithm>

namespace vessora::db {
namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; });
    return s;
}

Protocol parseProtocol(const std::string& value) {
    const std::string p = upper(value);
    if (p == "TCPIP")
        return Protocol::TCPIP;
    if (p == "NETBEUI")
        return Protocol::NetBEUI;
    if (p == "SPX")
        return Protocol::SPX;
    return Protocol::Local; // no value, "Local", or anything else
}

std::string tcpipForm(const ConnectionOptions& o) {
    if (o.port)
        return o.server + "/" + std::to_string(*o.port) + ":" + o.database;
    return o.server + ":" + o.database;
}

} // namespace

bool ConnectionOptions::utf8Text() const {
    const std::string cs = upper(characterSet);
    return cs == "UTF8" || cs == "UNICODE_FSS";
}

ConnectionOptions parseOptions(const Profile& profile) {
    ConnectionOptions o;
    o.driverId = profile.value("DriverID");
    o.protocol = parseProtocol(profile.value("Protocol"));
    o.server = profile.value("Server");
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
    return o.server.empty() ? o.database : tcpipForm(o);
}

} // namespace vessora::db
