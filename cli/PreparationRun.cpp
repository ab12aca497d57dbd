#include "PreparationRun.h"

#include "Console.h"
#include "Interrupt.h"
#include "db/DataModule.h"
#include "db/Failure.h"
#include "prep/Preparation.h"

namespace vessora::cli {

int runPreparationProgram(const std::string& program, db::DatabaseTriggers triggers) {
    bool teardownFailed = false;
    int status = 0;
    {
        db::DataModule module;
        module.Connection_Origem.setDatabaseTriggers(triggers);
        module.Connection_Destino.setDatabaseTriggers(triggers);
        module.setErrorReporter([&](const std::string& message) {
            teardownFailed = true;
            printError(program + ": " + db::displayText(message));
        });
        try {
            // After each line, the run is at a statement boundary: the statement it lists has
            // run, the next has not.
            prep::runPreparation(
                module,
                [](const std::string& line) {
                    printLine(line);
                    throwIfInterrupted();
                },
                [] {});
        } catch (const std::exception& e) {
            printError(db::displayText(db::innermostMessage(e)));
            status = failedExitStatus();
        }
        // Leaving the block closes both connections, committing what a failure left active.
    }
    return teardownFailed && status == 0 ? 1 : status;
}

} // namespace vessora::cli
