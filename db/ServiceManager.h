#pragma once

#include "ConnectionOptions.h"
#include "Handle.h"

#include <string>

namespace Firebird {
class IService;
}

namespace vessora::db {

class Connection;
class Failure;

/// How the server writes a database's pages: each write waited for (forced writes, the
/// default of a new database), or left to the operating system's cache, which writes them out
/// later and in its own order.
enum class WriteMode { Synchronous, Asynchronous };

/// The write mode of the database `connection` is attached to, as MON$DATABASE reports it
/// (MON$FORCED_WRITES): what the server does now, whoever set it. Read-only.
WriteMode readWriteMode(Connection& connection);

/// The service name of the server that `options` reach: "host/port:service_mgr" over the
/// network, "service_mgr" alone for a database opened through the embedded engine.
std::string serviceManagerName(const ConnectionOptions& options);

/// Whether `f` is the server's refusal of a user who may not change the database's properties
/// (neither SYSDBA, nor its owner, nor in its RDB$ADMIN role) or whose login it refused.
bool refusedTheUser(const Failure& f);

/// One attachment to a server's service manager, with the login of a connection profile.
/// Move-only owner; detaches at destruction (a failure then is dropped: the server ends the
/// attachment itself).
class ServiceManager {
public:
    /// Attaches to the service manager of the server `options` reach, with their user,
    /// password (or trusted login) and role. Throws Failure with the server's words and codes.
    explicit ServiceManager(const ConnectionOptions& options);
    ~ServiceManager();
    ServiceManager(ServiceManager&&) noexcept = default;
    ServiceManager& operator=(ServiceManager&&) noexcept = default;

    /// Sets the write mode of `database` (its path as the server knows it) and waits for the
    /// service to end, so that a refusal (a user who is neither SYSDBA, nor the owner, nor in
    /// the RDB$ADMIN role) arrives here as Failure with the server's codes.
    void setWriteMode(const std::string& database, WriteMode mode);

private:
    /// Reads the service's output until it ends; the server reports its failure there.
    void waitForEnd();

    Handle<Firebird::IService> service_;
};

} // namespace vessora::db
