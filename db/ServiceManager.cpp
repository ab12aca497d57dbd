/*
 * Reads and changes a database's write mode. The read is an ordinary query of MON$DATABASE over a
 * connection. The change goes through an attachment to the server's service manager, made with a
 * connection profile's login and role. That attachment starts a properties action and then polls
 * the service's output until it ends, so a refusal by the server comes back as Failure from that
 * call.
 */
#include "ServiceManager.h"

#include "ClientLibrary.h"
#include "Connection.h"
#include "Failure.h"
#include "Query.h"
#include "Status.h"
#include "Transaction.h"

#include <firebird/Interface.h>
#include <vector>

namespace vessora::db {
namespace {

/// The parameter block of the attach: the profile's login, and its role, which is how a user
/// granted RDB$ADMIN in the database gets the right to change it.
std::vector<unsigned char> attachBlock(const ConnectionOptions& o) {
    // Each builder call reports through this Status, so any failure throws Failure at that call.
    Status status;
    Firebird::IXpbBuilder* builder = ClientLibrary::instance().util().getXpbBuilder(
        &status, Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0);
    // Disposes of the builder on every way out, including a Failure from any insert below; the
    // returned vector copies the buffer's bytes before that.
    struct Dispose {
        Firebird::IXpbBuilder* b;
        ~Dispose() { b->dispose(); }
    } disposeBuilder{builder};
    if (o.authentication == Authentication::Trusted) {
        builder->insertTag(&status, isc_spb_trusted_auth);
    } else {
        if (!o.userName.empty())
            builder->insertString(&status, isc_spb_user_name, o.userName.c_str());
        if (!o.password.empty())
            builder->insertString(&status, isc_spb_password, o.password.c_str());
    }
    if (!o.roleName.empty())
        builder->insertString(&status, isc_spb_sql_role_name, o.roleName.c_str());
    builder->insertTag(&status, isc_spb_utf8_filename);
    const unsigned char* buffer = builder->getBuffer(&status);
    return {buffer, buffer + builder->getBufferLength(&status)};
}

/// The request that sets the write mode: the action, the database name (two bytes of length,
/// low first) and the mode's byte, as the service manager reads them.
std::vector<unsigned char> writeModeRequest(const std::string& database, WriteMode mode) {
    // The length goes out in two bytes, so a path longer than 65535 bytes is refused before
    // anything is sent. Example: a 300-byte path (0x012C) gives the length bytes 0x2C, 0x01.
    if (database.size() > 0xFFFF)
        throw Failure("The destination's database path is too long for the service manager");
    std::vector<unsigned char> spb{isc_action_svc_properties, isc_spb_dbname,
                                   static_cast<unsigned char>(database.size() & 0xFF),
                                   static_cast<unsigned char>(database.size() >> 8)};
    spb.insert(spb.end(), database.begin(), database.end());
    spb.push_back(isc_spb_prp_write_mode);
    spb.push_back(mode == WriteMode::Synchronous ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async);
    return spb;
}

} // namespace

WriteMode readWriteMode(Connection& connection) {
    Transaction t(connection, Access::ReadOnly);
    Query q(connection, t);
    q.setText("SELECT MON$FORCED_WRITES AS FORCED_WRITES FROM MON$DATABASE");
    q.open();
    const std::string forced = q.fieldText("FORCED_WRITES");
    q.close();
    // Only the text "0" means writes are left to the cache; any other value, "1" included, is
    // taken as synchronous.
    return forced == "0" ? WriteMode::Asynchronous : WriteMode::Synchronous;
}

bool refusedTheUser(const Failure& f) {
    const ServerError& e = f.server();
    return e.has(isc_adm_task_denied) || e.has(isc_no_priv) || e.has(isc_login);
}

std::string serviceManagerName(const ConnectionOptions& options) {
    // A copy, so the caller's profile keeps its own database name.
    ConnectionOptions service = options;
    service.database = "service_mgr";
    // A local database string without a server is the embedded engine's own manager.
    return databaseString(service);
}

ServiceManager::ServiceManager(const ConnectionOptions& options) {
    ClientLibrary& client = ClientLibrary::instance();
    const std::vector<unsigned char> block = attachBlock(options);
    const std::string name = serviceManagerName(options);
    struct RestoreSignals {
        ClientLibrary& c;
        // Runs restoreProgramSignals after the attach, whether the attach succeeds or throws.
        ~RestoreSignals() { c.restoreProgramSignals(); }
    } restoreSignals{client};
    Status status;
    service_ = Handle<Firebird::IService>(client.provider().attachServiceManager(
        &status, name.c_str(), static_cast<unsigned>(block.size()), block.data()));
}

ServiceManager::~ServiceManager() {
    // With no handle there is nothing to detach.
    if (!service_)
        return;
    // After a successful detach the handle is dropped; when the detach throws Failure, the handle
    // is reset instead and the Failure goes no further.
    try {
        Status status;
        service_->detach(&status);
        service_.drop();
    } catch (const Failure&) {
        service_.reset();
    }
}

void ServiceManager::setWriteMode(const std::string& database, WriteMode mode) {
    const std::vector<unsigned char> request = writeModeRequest(database, mode);
    Status status;
    service_->start(&status, static_cast<unsigned>(request.size()), request.data());
    // The refusal of the action arrives in the service's output, so setWriteMode returns only
    // after reading it to the end.
    waitForEnd();
}

void ServiceManager::waitForEnd() {
    const unsigned char items[] = {isc_info_svc_line};
    std::vector<unsigned char> buffer(1024);
    for (;;) {
        Status status;
        // Each query fills the buffer with the next output line; an error the service reports
        // throws Failure here through Status.
        service_->query(&status, 0, nullptr, sizeof items, items,
                        static_cast<unsigned>(buffer.size()), buffer.data());
        // isc_info_svc_line, two bytes of length (low first), the line: empty once it ended.
        if (buffer[0] != isc_info_svc_line)
            return;
        // Example: length bytes 0x05, 0x00 give a five-byte line, so polling goes on; 0x00, 0x00
        // means the output has ended.
        const unsigned length = buffer[1] | (static_cast<unsigned>(buffer[2]) << 8);
        if (length == 0)
            return;
    }
}

} // namespace vessora::db
