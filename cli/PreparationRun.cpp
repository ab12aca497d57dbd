#include "PreparationRun.h"

#include "Console.h"
#include "db/DataModule.h"
#include "db/Failure.h"
#include "prep/Preparation.h"

namespace vessora::cli {

int runPreparationProgram(const std::string& program) {
    bool teardownFailed = false;
    int status = 0;
    {
        db::DataModule module;
        module.setErrorReporter([&](const std::string& message) {
            teardownFailed = true;
            printError(program + ": " + db::displayText(message));
        });
        try {
            prep::runPreparation(module, printLine, [] {});
        } catch (const std::exception& e) {
            printError(db::displayText(db::innermostMessage(e)));
            status = 1;
        }
        // Leaving the block closes both connections, committing what a failure left active.
    }
    return teardownFailed ? 1 : status;
}

} // namespace vessora::cli
