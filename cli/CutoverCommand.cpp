/*
 * Asks an online migration running in the working folder to cut over, by writing the request file
 * that migrate --online looks for. It exits with 1 when the migrate state records no online
 * migration. It exits with 0 without writing when the migration is complete or a request exists
 * already, so the first request's time stays the start of the downtime.
 */
#include "Commands.h"
#include "Console.h"
#include "CutoverRequest.h"
#include "MigrateState.h"
#include "db/AtomicFile.h"

namespace vessora::cli {

int runCutover(const CommandArguments&) {
    const MigrateState state = readMigrateState(migrateStateFileName);
    if (!state.online) {
        printError(std::string("vessora cutover: no online migration runs in this folder (") +
                   migrateStateFileName +
                   " records none); start one with vessora migrate --online. Nothing was "
                   "changed.");
        return 1;
    }
    if (migrationComplete(state)) {
        printError("vessora cutover: the online migration is complete already; nothing was "
                   "changed.");
        return 0;
    }
    if (const auto before = readCutoverRequest(cutoverRequestFileName)) {
        printError(std::string("vessora cutover: the cut-over was requested already, at ") +
                   before->utc + " (" + cutoverRequestFileName +
                   "); the downtime counts from then. Nothing was changed.");
        return 0;
    }
    const CutoverRequest request = cutoverRequestNow();
    // Written atomically, so a reader never sees a request that is only half written.
    db::writeFileAtomically(cutoverRequestFileName, renderCutoverRequest(request),
                            "the cut-over request");
    printError(std::string("vessora cutover: the cut-over is requested at ") + request.utc + " (" +
               cutoverRequestFileName +
               "). vessora migrate --online takes it up within a second, once the application "
               "is stopped; its last line says when the migration is complete.");
    return 0;
}

} // namespace vessora::cli
