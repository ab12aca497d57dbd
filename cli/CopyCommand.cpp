/*
 * Turns the copy command's options into copy settings and runs the copy with them. copySettings
 * checks the options one after another and returns nothing at the first refused value, after a
 * message on standard error; runCopy turns that into exit status 2. copyWith hands copy::runCopy
 * printLine for its lines, the interrupt flag as its test to stop, and a CopyProgress sink, then
 * reports the rows copied.
 */
#include "Commands.h"
#include "Console.h"
#include "CopyProgress.h"
#include "Destination.h"
#include "Interrupt.h"
#include "copy/Copy.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace vessora::cli {
namespace {

/// The hidden --range-rows, for measurements and for tests of small tables: "off" (every
/// table whole) or the fewest origin rows of a table that is split. Nothing (and a word on
/// standard error) when it is neither.
std::optional<copy::RangeSettings> rangeSettings(const CommandArguments& arguments) {
    // When --range-rows is absent, the defaults of RangeSettings stand.
    copy::RangeSettings ranges;
    const auto given = arguments.value("range-rows");
    if (!given)
        return ranges;
    const std::string_view text = *given;
    if (text == "off") {
        ranges.split = false;
        return ranges;
    }
    long long n = 0;
    // from_chars must use up the whole text: "10k" stops at 'k', so end falls short and the value
    // is refused; "0" and "-5" fail the n < 1 test.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < 1) {
        printError("vessora copy: --range-rows is \"off\" or a whole number of rows, at least 1, "
                   "not \"" +
                   std::string(text) + "\"");
        return std::nullopt;
    }
    ranges.minimumRows = n;
    return ranges;
}

} // namespace

std::optional<copy::CopySettings> copySettings(const CommandArguments& arguments) {
    copy::CopySettings settings;
    settings.databaseTriggers = vessoraDatabaseTriggers;
    // Each refusal returns at once, so later options go unchecked and only the first bad one is
    // reported.
    const auto jobs = jobsArgument(arguments, "vessora copy", JobsFor::Copy);
    if (!jobs)
        return std::nullopt;
    settings.jobs = *jobs;
    const auto ranges = rangeSettings(arguments);
    if (!ranges)
        return std::nullopt;
    settings.ranges = *ranges;
    if (const auto every = arguments.value("commit-every")) {
        long long n = 0;
        // Parsed in the same way as --range-rows: "500" gives 500, while "500 " and "0" are
        // refused.
        const auto [end, error] = std::from_chars(every->data(), every->data() + every->size(), n);
        if (error != std::errc() || end != every->data() + every->size() || n < 1) {
            printError("vessora copy: --commit-every needs a whole number of rows, at least 1, "
                       "not \"" +
                       *every + "\"");
            return std::nullopt;
        }
        settings.commitEvery = n;
    }
    const auto tables = tablesArgument(arguments, "vessora copy");
    if (!tables)
        return std::nullopt;
    settings.tables = *tables;
    settings.truncate = arguments.has("truncate");
    settings.withTriggers = arguments.has("with-triggers");
    settings.deferKeys = arguments.has("defer-constraints");
    // --defer-constraints implies deferred checks as well, so deferKeys being true forces
    // deferChecks to true.
    settings.deferChecks = settings.deferKeys || arguments.has("defer-checks");
    settings.asyncWrites = arguments.has("async-writes");
    // This test reads the defer and async flags, so it must come after they are set. A named
    // restore file is refused when neither kind of deferral nor async writes would write one.
    if (arguments.has("restore-file") && !settings.deferChecks && !settings.asyncWrites) {
        printError("vessora copy: --restore-file is where --defer-checks and --defer-constraints "
                   "record the constraints, and --async-writes the forced writes; without them "
                   "the copy writes no restore file");
        return std::nullopt;
    }
    // Without --restore-file the path is still set, to the default name in the working folder.
    settings.restoreFile = restoreFilePath(arguments.value("restore-file")).string();
    if (const auto path = arguments.value("write-path")) {
        // "batch" keeps the settings' default path; any other word is refused.
        if (*path == "row") {
            settings.path = copy::WritePath::RowByRow;
        } else if (*path == "block") {
            settings.path = copy::WritePath::ExecuteBlock;
        } else if (*path != "batch") {
            printError("vessora copy: --write-path is \"batch\", \"block\" or \"row\", not \"" +
                       *path + "\"");
            return std::nullopt;
        }
    }
    if (const auto ahead = arguments.value("read-ahead")) {
        if (*ahead != "on" && *ahead != "off") {
            printError("vessora copy: --read-ahead is \"on\" or \"off\", not \"" + *ahead + "\"");
            return std::nullopt;
        }
        // Only "on" or "off" get this far; without the option the default read-ahead stays.
        settings.readAhead = *ahead == "on";
    }
    return settings;
}

int copyWith(const copy::CopySettings& settings) {
    if (settings.withTriggers)
        printError("vessora copy: --with-triggers: the triggers of the tables fire for every row.");

    // progress lives until this function returns. Its destructor stops the painter thread after
    // runCopy has ended.
    CopyProgress progress;
    const copy::CopyReport report = copy::runCopy(
        settings, printLine, [] { return interruptSignal() != 0; }, progress.sink());
    // A copy that is already complete changes nothing and still exits with 0.
    if (report.alreadyComplete) {
        printError("vessora copy: the copy is complete already (" + settings.stateFile +
                   "); nothing was changed. Copy with --truncate to start over.");
        return 0;
    }
    printError("vessora copy: " + std::to_string(report.rows) + " rows copied.");
    return 0;
}

int runCopy(const CommandArguments& arguments) {
    const std::optional<copy::CopySettings> settings = copySettings(arguments);
    return settings ? copyWith(*settings) : 2;
}

} // namespace vessora::cli
