/*
 * Builds a connection with its profile loaded from a file in the working folder and the tool's
 * trigger setting, and names the restore file a command uses.
 */
#include "Destination.h"

#include "restore/RestoreFile.h"

namespace vessora::cli {

std::unique_ptr<db::Connection> connectionFrom(const std::string& name, const char* file) {
    auto c = std::make_unique<db::Connection>(name);
    // Errors the connection reports through this hook are dropped.
    c->setErrorReporter([](const std::string&) {});
    c->setDatabaseTriggers(vessoraDatabaseTriggers);
    c->loadProfile(file);
    c->nameSideInAttachFailures(file);
    return c;
}

std::filesystem::path restoreFilePath(const std::optional<std::string>& given) {
    return given ? std::filesystem::path(*given)
                 : std::filesystem::path(restore::defaultRestoreFileName);
}

} // namespace vessora::cli
