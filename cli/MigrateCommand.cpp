/*
 * Drives a plain migration as a chain of resumable steps: plan, prepare, copy, restore and verify.
 * Each step runs through runStep and is then recorded with markDone in the migration state file,
 * so a later run skips every step already recorded. stateOfTheseDatabases must be read before any
 * step runs: it ties the state to this pair of databases and refuses a file it cannot trust. The
 * helpers here, shared with the online migration, each open their own connections from the two
 * profile files, while holdDatabases keeps extra attachments open across all the steps. The
 * prepare step wraps vessora prepare: any active trigger is recorded in the restore file and then
 * set inactive, and some indexes are made active again and dropped from that file.
 */
#include "Commands.h"
#include "Console.h"
#include "Destination.h"
#include "Interrupt.h"
#include "MigrateState.h"
#include "MigrateSteps.h"
#include "MigrationFiles.h"
#include "capture/Capture.h"
#include "catalogue/CopyPlan.h"
#include "catalogue/Int64Minimum.h"
#include "catalogue/LeftBehind.h"
#include "catalogue/PreparedObjects.h"
#include "copy/Copy.h"
#include "copy/CopyState.h"
#include "copy/SameDatabase.h"
#include "copy/StateCheck.h"
#include "db/AtomicFile.h"
#include "db/Failure.h"
#include "db/Query.h"
#include "db/SqlText.h"
#include "db/Transaction.h"
#include "restore/RestoreFile.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace vessora::cli {

// The step goes into the set before the write, so the file written already lists it; a step marked
// twice is kept once in the set and only rewrites the same file.
void markDone(MigrateState& state, const std::string& step) {
    state.done.insert(step);
    writeMigrateState(state);
}

void writeMigrateState(MigrateState& state) {
    auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
    // Only raises the value and never lowers it: with 500 recorded and the destination now at 480,
    // 500 stays. refuseUntrustedMigrateState refuses any file whose value is above the
    // destination's current one, which is how a file older than the database is caught.
    state.nextTransaction = std::max(state.nextTransaction, copy::nextTransaction(*destination));
    db::writeFileAtomically(migrateStateFileName, renderMigrateState(state),
                            "the migration state file");
}

MigrateState stateOfTheseDatabases() {
    MigrateState state = readMigrateState(migrateStateFileName);
    auto origin = connectionFrom("Connection_Origem", originProfileFile);
    auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
    const std::string these = copy::databasesOf(*origin, *destination);
    // A state with no steps done, or naming no databases, takes these without question; only a
    // state with steps done for a different pair is refused, so its done steps cannot be skipped
    // on other databases.
    if (!state.done.empty() && !state.databases.empty() && state.databases != these)
        throw db::Failure(std::string("The migration state file \"") + migrateStateFileName +
                          "\" records a migration between other databases (" + state.databases +
                          "; these are " + these +
                          "). To migrate these from the start, move it "
                          "away with " +
                          copy::copyStateFileName + " and " +
                          std::string(restore::defaultRestoreFileName) + "; nothing was changed");
    // Runs after the databases check, so a file for another pair is reported as such rather than
    // as untrusted rows or transactions.
    refuseUntrustedMigrateState(state, *origin, *destination);
    // Set only after every check passes; the file gets the name the next time markDone or
    // writeMigrateState writes it.
    state.databases = these;
    return state;
}

void refuseBeforeAnything(const copy::CopySettings& settings) {
    auto origin = connectionFrom("Connection_Origem", originProfileFile);
    auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
    const catalogue::Schema originSchema = catalogue::readSchema(*origin);
    const catalogue::Schema destinationSchema = catalogue::readSchema(*destination);
    const catalogue::CopyPlan plan = catalogue::makeCopyPlan(originSchema, destinationSchema);
    copy::CopySettings check = settings;
    // Triggers are not counted as a refusal here, since the prepare step sets them inactive; the
    // start-over command is set so that any refusal text names migrate --start-over.
    check.withTriggers = true;
    check.startOverCommand = migrateStartOverCommand;
    // Every refusal is gathered before anything is thrown, so a single run reports all of them
    // together.
    std::vector<std::string> why =
        copy::refusalsBeforeCopy(plan, destinationSchema, check, *origin, *destination);
    for (const catalogue::PreparedObject& o : catalogue::readPreparedObjects(*destination))
        if (catalogue::preparationMissesName(o))
            why.push_back("The " + catalogue::kindWord(o.kind) + " " + db::sqlName(o.name) +
                          " begins with a blank, which the preparation cannot reach: rename it");
    // No refusal means a plain return, and nothing on either database has been touched.
    if (why.empty())
        return;
    std::string text = "The migration cannot start; nothing was changed:";
    for (const std::string& w : why)
        text += "\n  " + w;
    throw db::Failure(text);
}

namespace {

/// The triggers the preparation leaves active on tables the copy fills (the preparation takes
/// a table whose name begins with VW for a view): recorded in the restore file first, then set
/// inactive, so that the copy fires none and the restore brings them back.
void deactivateTriggersLeftActive() {
    auto origin = connectionFrom("Connection_Origem", originProfileFile);
    auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
    const catalogue::Schema destinationSchema = catalogue::readSchema(*destination);
    const catalogue::CopyPlan plan =
        catalogue::makeCopyPlan(catalogue::readSchema(*origin), destinationSchema);
    std::vector<restore::RestoreEntry> left;
    // Only tables in the copy plan are looked at, each found by name in the destination schema;
    // at() throws if a planned table is missing there.
    for (const catalogue::TableCopy& t : plan.tables)
        for (const std::string& trigger : destinationSchema.tables.at(t.name).activeTriggers)
            left.push_back({catalogue::ObjectKind::Trigger, trigger});
    if (left.empty())
        return;
    // The restore file is written before any ALTER runs, so a trigger that does go inactive is
    // always already listed for the restore. Its entries are merged through unionOf with whatever
    // the file holds; when there is no file, the merge starts from an empty list.
    const std::filesystem::path file(restore::defaultRestoreFileName);
    const auto recorded = restore::readRestoreFile(file);
    db::writeFileAtomically(
        file,
        restore::renderRestoreFile(
            restore::unionOf(recorded.value_or(std::vector<restore::RestoreEntry>{}), left),
            db::databaseString(destination->options())),
        "the restore file");
    // All the ALTER TRIGGER statements share one transaction and are committed together once the
    // loop ends.
    db::Transaction transaction(*destination);
    db::Query statement(*destination, transaction);
    transaction.start();
    for (const restore::RestoreEntry& e : left) {
        const std::string sql = "ALTER TRIGGER " + db::sqlName(e.name) + " INACTIVE";
        statement.setText(sql);
        statement.execute();
        printLine(sql + " (the preparation leaves it active; the restore file has it)");
    }
    transaction.commit();
}

/// The unique indexes of no constraint that the preparation set inactive over a column whose
/// origin rows hold the least 64-bit integer (catalogue/Int64Minimum.h): the server would not
/// rebuild them after the load, so they are made active again while their tables are empty,
/// and leave the restore file, the copy's rows going in one by one through them. One that
/// cannot be (the destination holds rows already) stays inactive and recorded, for the restore.
void keepIndexesOverMinimumActive() {
    auto origin = connectionFrom("Connection_Origem", originProfileFile);
    auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
    const std::filesystem::path file(restore::defaultRestoreFileName);
    const auto recorded = restore::readRestoreFile(file);
    // With no restore file, nothing lists an inactive index, so there is no entry to remove and no
    // index is touched.
    if (!recorded)
        return;
    const catalogue::CopyPlan plan = catalogue::makeCopyPlan(catalogue::readSchema(*origin),
                                                             catalogue::readSchema(*destination));
    // A working copy of the entries; each index made active is erased from it, and the file is
    // rewritten from it.
    std::vector<restore::RestoreEntry> left = *recorded;
    for (const catalogue::KeyOverMinimum& k : catalogue::keysOverInt64Minimum(
             plan, *origin, *destination, catalogue::MinimumScope::IndexesOnly)) {
        const restore::RestoreEntry index(catalogue::ObjectKind::Index, k.name);
        const auto entry = std::find_if(
            left.begin(), left.end(), [&](const auto& e) { return restore::sameObject(e, index); });
        // Skips keys that are not indexes, those already active, and those the restore file does
        // not list.
        if (k.kind != catalogue::ObjectKind::Index || k.active || entry == left.end())
            continue;
        const std::string sql = "ALTER INDEX " + db::sqlName(k.name) + " ACTIVE";
        // Each index gets its own transaction, so one that fails to activate (for example over
        // rows already in the table) is reported and left listed, and the loop goes on with the
        // next.
        try {
            db::Transaction transaction(*destination);
            db::Query statement(*destination, transaction);
            transaction.start();
            statement.setText(sql);
            statement.execute();
            transaction.commit();
        } catch (const db::Failure& f) {
            printLine(sql +
                      " failed; it stays inactive, for the restore: " + db::displayText(f.what()));
            continue;
        }
        // The entry iterator is still valid here because left has not changed since find_if. The
        // file is rewritten after each success, not once at the end, so an interruption between
        // indexes leaves it matching what is active.
        left.erase(entry);
        db::writeFileAtomically(
            file, restore::renderRestoreFile(left, db::databaseString(destination->options())),
            "the restore file");
        printLine(sql + " (kept active for the load: the origin's " + db::shownName(k.column) +
                  " holds " + catalogue::int64MinimumLiteral(k.scale) +
                  ", over which the server would not rebuild it)");
    }
}

} // namespace

int prepareDestination() {
    // The follow-up work runs only when the preparation returned 0, and any other status is passed
    // back unchanged. The triggers go first: they write the restore file that the index step then
    // reads.
    const int status = runPrepare({});
    if (status == 0) {
        deactivateTriggersLeftActive();
        keepIndexesOverMinimumActive();
    }
    return status;
}

void warnOfTablesLeftBehind() {
    auto origin = connectionFrom("Connection_Origem", originProfileFile);
    auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
    const catalogue::CopyPlan plan = catalogue::makeCopyPlan(catalogue::readSchema(*origin),
                                                             catalogue::readSchema(*destination));
    // Without missing tables there is nothing to warn of, and tablesLeftBehind is never queried.
    if (plan.destinationLacks.empty())
        return;
    printError("vessora migrate: warning: the destination lacks these origin tables, whose rows "
               "stayed behind: " +
               catalogue::describe(catalogue::tablesLeftBehind(plan, *origin)));
}

HeldDatabases holdDatabases() {
    // Both attachments are opened before returning; they stay open until the returned struct is
    // destroyed, which in runMigrate happens when it returns.
    HeldDatabases held{connectionFrom("Connection_Origem", originProfileFile),
                       connectionFrom("Connection_Destino", destinationProfileFile)};
    held.origin->open();
    held.destination->open();
    return held;
}

namespace {

/// The line of a step that a signal stopped: what it asked for, not a failure to mend.
void sayInterrupted(const std::string& command, const std::string& step) {
    printError("vessora migrate: interrupted in the " + step +
               " step; what it committed stays. Run " + command +
               " again: it resumes at this step.");
}

} // namespace

int runStep(const std::string& command, const std::string& step, const std::function<int()>& body) {
    printLine("== " + step);
    int status = 0;
    try {
        // An exception becomes failedExitStatus; its message is held back when a signal came in,
        // because the interruption line below replaces it.
        status = body();
    } catch (const std::exception& e) {
        if (interruptSignal() == 0)
            printError("vessora migrate: " + failureText(e));
        status = failedExitStatus();
    }
    // The signal is checked only when the status is nonzero. A body that returned 0 despite a
    // signal returns 0 here, and interruptedAfter reports it once the step has been marked done.
    if (status != 0 && interruptSignal() != 0) {
        sayInterrupted(command, step);
        return interruptedExitStatus();
    }
    // A status of 3 is returned without the line that says to mend the cause and run again.
    if (status != 0 && status != 3)
        printError("vessora migrate: the " + step + " step failed. Mend the cause, then run " +
                   command + " again: it resumes at this step.");
    return status;
}

bool interruptedAfter(const std::string& command, const std::string& step) {
    // Called only after markDone, so the step is already recorded and a rerun starts at the next
    // one.
    if (interruptSignal() == 0)
        return false;
    printError("vessora migrate: interrupted after the " + step + " step. Run " + command +
               " again: it goes on from the next step.");
    return true;
}

namespace {
constexpr const char* plainCommand = "vessora migrate";
/// The options that only an online migration takes.
constexpr const char* onlineOnlyOptions[] = {"ready-lag", "cutover-command",
                                             "copy-keyless-at-cutover", "trace-rounds"};
} // namespace

int runMigrate(const CommandArguments& arguments) {
    if (arguments.has("online"))
        return runOnlineMigrate(arguments);
    // Options that need --online are rejected with status 2 before any file or database is opened.
    for (const char* option : onlineOnlyOptions)
        if (arguments.has(option)) {
            printError(std::string("vessora migrate: --") + option + " goes with --online");
            return 2;
        }
    // Refuses with status 1 while the capture file is in the working folder, before any database
    // is opened.
    if (std::filesystem::exists(capture::captureFileName)) {
        printError(std::string("vessora migrate: a capture of an online migration is installed "
                               "on the origin (") +
                   capture::captureFileName +
                   "): go on with vessora migrate --online, or remove it with vessora capture "
                   "remove first. Nothing was changed.");
        return 1;
    }
    const auto jobCount = jobsArgument(arguments, "vessora migrate", JobsFor::Copy);
    // A rejected --jobs value stops the run with status 2.
    if (!jobCount)
        return 2;
    // A --jobs given holds for every step; else each step takes its own default.
    CommandArguments jobs;
    if (arguments.value("jobs"))
        jobs.given.emplace("jobs", std::to_string(*jobCount));
    // Held until runMigrate returns, across every step below.
    const HeldDatabases held = holdDatabases();
    copy::CopySettings plan;
    plan.truncate = arguments.has("truncate");
    // The refusals are checked before anything is set aside, so a start over that is refused
    // renames nothing. Afterwards the state file is gone, so stateOfTheseDatabases starts from an
    // empty state.
    if (arguments.has("start-over")) {
        printLine("== start over");
        copy::CopySettings check = plan;
        check.startOver = true;
        refuseBeforeAnything(check);
        setMigrationFilesAside();
    }
    MigrateState state = stateOfTheseDatabases();
    // A state marked online stops the plain command with status 1, before any step runs.
    if (state.online) {
        printError(std::string("vessora migrate: the migration state file ") +
                   migrateStateFileName +
                   " records an online migration: run vessora migrate --online to go on with "
                   "it. Nothing was changed.");
        return 1;
    }
    // A complete migration returns 0 and changes nothing.
    if (migrationComplete(state)) {
        printError(std::string("vessora migrate: the migration is complete already (") +
                   migrateStateFileName + "); nothing was changed.");
        return 0;
    }
    // The plan check runs only when no step is recorded; a resumed run goes straight to the first
    // step not yet done.
    if (state.done.empty()) {
        printLine("== plan");
        refuseBeforeAnything(plan);
        printLine("Nothing stops the migration.");
        if (interruptedAfter(plainCommand, "plan"))
            return interruptedExitStatus();
    }
    // Each step follows the same order: run it, return its nonzero status without marking it,
    // otherwise mark it done and then check for a signal.
    if (!state.done.count("prepare")) {
        const int s = runStep(plainCommand, "prepare", prepareDestination);
        if (s)
            return s;
        markDone(state, "prepare");
        if (interruptedAfter(plainCommand, "prepare"))
            return interruptedExitStatus();
    }
    if (!state.done.count("copy")) {
        CommandArguments copyArguments = jobs;
        // Constraints are deferred unless --keep-constraints is given, and --truncate is passed on
        // to the copy.
        if (!arguments.has("keep-constraints"))
            copyArguments.given.emplace("defer-constraints", "");
        if (plan.truncate)
            copyArguments.given.emplace("truncate", "");
        if (const int s = runStep(plainCommand, "copy", [&] {
                std::optional<copy::CopySettings> settings = copySettings(copyArguments);
                // Arguments that copySettings rejects end the step with status 2.
                if (!settings)
                    return 2;
                // A stopped step is taken up again, or begun again, by the migration.
                settings->resumeCommand = "vessora migrate";
                settings->startOverCommand = "vessora migrate --start-over";
                return copyWith(*settings);
            }))
            return s;
        markDone(state, "copy");
        if (interruptedAfter(plainCommand, "copy"))
            return interruptedExitStatus();
    }
    if (!state.done.count("restore")) {
        const int s = runStep(plainCommand, "restore", [&] {
            // Stopped after the restore removed its file: nothing is left to re-activate.
            if (!std::filesystem::exists(restore::defaultRestoreFileName)) {
                printLine("Nothing is left to re-activate.");
                return 0;
            }
            // A restore request the shared jobs cannot form ends the step with status 2.
            std::optional<RestoreRequest> request = restoreRequest(jobs);
            if (!request)
                return 2;
            request->resumeCommand = "vessora migrate";
            return restoreWith(*request);
        });
        if (s)
            return s;
        markDone(state, "restore");
        if (interruptedAfter(plainCommand, "restore"))
            return interruptedExitStatus();
    }
    // Verify has no done check: a state with every step done has already returned at
    // migrationComplete.
    CommandArguments verify = jobs;
    if (arguments.has("rows"))
        verify.given.emplace("rows", "");
    if (const int s = runStep(plainCommand, "verify", [&] { return runVerify(verify); }))
        return s;
    // Marked done before the final messages, so the state file reads complete even though the
    // tables-left-behind warning follows.
    markDone(state, "verify");
    printError("vessora migrate: the migration is complete.");
    warnOfTablesLeftBehind();
    return 0;
}

} // namespace vessora::cli
