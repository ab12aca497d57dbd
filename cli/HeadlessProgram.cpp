/*
 * Wraps the main of a headless program. It reserves any closed standard descriptor before the
 * members are made, and makes its own output the one printLine uses only when that succeeded. A
 * failure to write or close that output becomes a message on standard error and a failing status.
 */
#include "HeadlessProgram.h"

#include "Console.h"
#include "db/Failure.h"

#include <utility>

namespace vessora::cli {

// The start comes before any member is made: the output's descriptor is reserved first.
HeadlessProgram::HeadlessProgram(int argc, char** argv, std::string failurePrefix)
    : HeadlessProgram(startHeadlessProgram(), argc, argv, std::move(failurePrefix)) {}

HeadlessProgram::HeadlessProgram(ClosedAtStart closed, int argc, char** argv,
                                 std::string failurePrefix)
    : started_(closed.reserved), output_(closed.output), arguments_(argv + 1, argv + argc),
      failurePrefix_(std::move(failurePrefix)) {
    // When the start failed, printLine is left on its fallback output.
    if (started_)
        setStandardOutput(output_);
}

int HeadlessProgram::print(const std::string& text) {
    try {
        output_.write(text);
        return 0;
    } catch (const std::exception& e) {
        reportFailure(e);
        return 1;
    }
}

int HeadlessProgram::finish(int status) {
    try {
        output_.close();
    } catch (const std::exception& e) {
        reportFailure(e);
        // A failed close turns a success into 1 but keeps a failing status as it is.
        return status == 0 ? 1 : status;
    }
    return status;
}

void HeadlessProgram::reportFailure(const std::exception& e) const {
    printError(failurePrefix_ + db::displayText(db::innermostMessage(e)));
}

} // namespace vessora::cli
