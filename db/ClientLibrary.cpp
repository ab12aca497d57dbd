/*
 * Loads the Firebird client shared library at run time with dlopen, once per process and under a
 * mutex, and keeps its master, dispatcher and utility interfaces together with two older entry
 * points found by dlsym. Before loading, the constructor saves the program's SIGINT and SIGTERM
 * handlers so that restoreProgramSignals can put them back later. errorMessage turns a status into
 * a user message through formatStatus, then adds the SQL code's text through isc_sql_interprete.
 * shutdownIfLoaded stops the dispatcher at the program's end, and only if instance() ever ran.
 */
#include "ClientLibrary.h"

#include "Failure.h"

#include <dlfcn.h>
#include <firebird/Interface.h>
#include <iterator>
#include <mutex>
#include <signal.h>
#include <vector>

namespace vessora::db {
namespace {

// Tried in order: the first name dlopen accepts wins, and each earlier failure is added to the
// error text.
constexpr const char* libraryNames[] = {"libfbclient.so.2", "libfbclient.so"};

using GetMasterFn = Firebird::IMaster* (*)();
using SqlCodeFn = ISC_LONG (*)(const ISC_STATUS*);
using SqlInterpreteFn = void (*)(short, ISC_SCHAR*, short);

// Splits on LF, drops a trailing CR from each line and drops empty lines entirely; for example
// "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// SavedSignals holds one saved action per entry here, at the same index.
constexpr int programSignals[] = {SIGINT, SIGTERM};

std::mutex libraryMutex;
// The process's only instance: created under libraryMutex and never deleted.
ClientLibrary* library = nullptr;

} // namespace

struct ClientLibrary::SavedSignals {
    struct sigaction actions[std::size(programSignals)];
};

ClientLibrary& ClientLibrary::instance() {
    // Loaded once and never unloaded: the client keeps threads and interfaces of its own
    // until the process ends.
    std::lock_guard lock(libraryMutex);
    if (!library)
        library = new ClientLibrary();
    return *library;
}

// Handlers are saved before anything is loaded or attached, so they are the program's own and not
// the client's.
ClientLibrary::ClientLibrary() : signals_(new SavedSignals) {
    for (std::size_t i = 0; i < std::size(programSignals); ++i)
        sigaction(programSignals[i], nullptr, &signals_->actions[i]);
    std::string tried;
    for (const char* name : libraryNames) {
        // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here;
        // RTLD_LOCAL keeps its symbols out of the global namespace.
        handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle_)
            break;
        const char* why = dlerror();
        tried += std::string(tried.empty() ? "" : "; ") + name + ": " + (why ? why : "not found");
    }
    if (!handle_)
        throw Failure("Cannot load the Firebird client library (" + tried + ")");

    // The two older functions are kept as untyped pointers and cast to their signatures at each
    // call, in sqlCode and errorMessage.
    auto getMaster = reinterpret_cast<GetMasterFn>(dlsym(handle_, "fb_get_master_interface"));
    sqlcode_ = dlsym(handle_, "isc_sqlcode");
    sqlInterprete_ = dlsym(handle_, "isc_sql_interprete");
    if (!getMaster || !sqlcode_ || !sqlInterprete_)
        throw Failure("The Firebird client library has no fb_get_master_interface: a Firebird "
                      "3 client (libfbclient.so.2) is needed");
    master_ = getMaster();
    provider_ = master_->getDispatcher();
    util_ = master_->getUtilInterface();
    // Connection::open compares this value with 2 << 8 | 5 to choose how the database name is
    // encoded.
    version_ = util_->getClientVersion();
}

void ClientLibrary::shutdownIfLoaded() noexcept {
    std::lock_guard lock(libraryMutex);
    // Returns without loading anything, because instance() is never called here.
    if (!library)
        return;
    // Nothing is left to report to at the program's end: the status is only looked at by no one.
    Firebird::CheckStatusWrapper status(library->master_->getStatus());
    library->provider_->shutdown(&status, 0, fb_shutrsn_app_stopped);
    status.dispose();
    library->restoreProgramSignals();
}

void ClientLibrary::restoreProgramSignals() const noexcept {
    for (std::size_t i = 0; i < std::size(programSignals); ++i)
        sigaction(programSignals[i], &signals_->actions[i], nullptr);
}

std::string ClientLibrary::errorMessage(Firebird::IStatus& status) const {
    std::vector<char> buffer(8192);
    util_->formatStatus(buffer.data(), static_cast<unsigned>(buffer.size()), &status);
    std::string message = "[FireDAC][Phys][FB]";
    const std::vector<std::string> lines = splitLines(buffer.data());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // formatStatus marks every text after the first with a leading "-".
        const std::string& line = lines[i];
        // The first line is kept whole even if it starts with '-'.
        const bool marked = i > 0 && !line.empty() && line[0] == '-';
        message += (i ? "\r\n" : "") + line.substr(marked ? 1 : 0);
    }

    const int code = sqlCode(status);
    if (code != 0 && code != -999) {
        // Zero-filled, so the text is terminated even if nothing is written into it.
        char text[1024] = {};
        reinterpret_cast<SqlInterpreteFn>(sqlInterprete_)(static_cast<short>(code), text,
                                                          sizeof text);
        message += "\r\n";
        message += text;
    }
    return message;
}

int ClientLibrary::sqlCode(Firebird::IStatus& status) const {
    // getErrors supplies the status vector that the older isc_sqlcode expects.
    return static_cast<int>(reinterpret_cast<SqlCodeFn>(sqlcode_)(status.getErrors()));
}

} // namespace vessora::db
