#pragma once

#include <string>

namespace Firebird {
class IMaster;
class IProvider;
class IUtil;
class IStatus;
} // namespace Firebird

namespace vessora::db {

/// The Firebird client library, loaded on first use (so the program starts without it) and
/// kept for the life of the process. `libfbclient.so.2` is tried first, then `libfbclient.so`.
class ClientLibrary {
public:
    /// The loaded library; loads it on the first call. Throws Failure naming every file tried
    /// and why each could not be loaded.
    static ClientLibrary& instance();

    Firebird::IMaster& master() const { return *master_; }
    Firebird::IProvider& provider() const { return *provider_; }
    Firebird::IUtil& util() const { return *util_; }

    /// Client version as major * 256 + minor.
    unsigned version() const { return version_; }

    /// The user's message for an error status: "[FireDAC][Phys][FB]", the status texts joined
    /// by CR LF, and CR LF plus the SQL code's text when that code is neither 0 nor -999.
    std::string errorMessage(Firebird::IStatus& status) const;

    /// The SQLCODE of an error status (0 when it has none).
    int sqlCode(Firebird::IStatus& status) const;

    /// Puts back the program's own handling of SIGINT and SIGTERM, as it was when the library
    /// was loaded. The client replaces it at the first attach with handlers that only shut its
    /// connections down, which would leave the program running when asked to end. Call after
    /// every attach.
    void restoreProgramSignals() const noexcept;

    /// Ends the client's work when it was loaded: its threads stop, embedded databases close.
    /// For the end of a program whose connections are all closed, so that the process's exit
    /// does no more waiting of its own. Nothing of the library may be used afterwards.
    static void shutdownIfLoaded() noexcept;

    ClientLibrary(const ClientLibrary&) = delete;
    ClientLibrary& operator=(const ClientLibrary&) = delete;

private:
    ClientLibrary();

    struct SavedSignals;
    SavedSignals* signals_ = nullptr;
    void* handle_ = nullptr;
    Firebird::IMaster* master_ = nullptr;
    Firebird::IProvider* provider_ = nullptr;
    Firebird::IUtil* util_ = nullptr;
    unsigned version_ = 0;
    void* sqlcode_ = nullptr;       // isc_sqlcode
    void* sqlInterprete_ = nullptr; // isc_sql_interprete
};

} // namespace vessora::db
