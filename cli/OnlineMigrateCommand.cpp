#include "CatchUpRounds.h"
#include "Commands.h"
#include "Console.h"
#include "CopyProgress.h"
#include "CutoverRequest.h"
#include "Destination.h"
#include "Interrupt.h"
#include "MigrateState.h"
#include "MigrateSteps.h"
#include "MigrationFiles.h"
#include "OnlineRestorePlan.h"
#include "OriginWriters.h"
#include "ShellCommand.h"
#include "capture/Capture.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/CopyPlan.h"
#include "catalogue/KeyConstraints.h"
#include "copy/DestinationWrites.h"
#include "db/AtomicFile.h"
#include "db/Failure.h"
#include "db/SqlText.h"
#include "restore/RestoreFile.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

namespace vessora::cli {
namespace {

constexpr const char* onlineCommand = "vessora migrate --online";

/// What vessora migrate --online is asked for besides the steps it shares.
struct OnlineOptions {
    /// The --jobs given, for every step.
    CommandArguments jobs;
    std::uint64_t readyLag = 1000;
    std::string cutoverCommand;
    bool copyKeyless = false;
    bool rows = false;
    bool truncate = false;
    bool keepConstraints = false;
    /// The hidden --trace-rounds: a line as each round has committed the destination.
    bool traceRounds = false;
};

std::optional<OnlineOptions> onlineOptions(const CommandArguments& arguments) {
    OnlineOptions o;
    // The online migration's copy keeps forced writes as they are: its destination is one the
    // cut-over hands to the application within seconds of the load.
    if (arguments.has("async-writes")) {
        printError("vessora migrate: --async-writes does not go with --online");
        return std::nullopt;
    }
    const auto jobCount = jobsArgument(arguments, "vessora migrate", JobsFor::Copy);
    if (!jobCount)
        return std::nullopt;
    if (arguments.value("jobs"))
        o.jobs.given.emplace("jobs", std::to_string(*jobCount));
    if (const auto lag = arguments.value("ready-lag")) {
        const auto [end, error] =
            std::from_chars(lag->data(), lag->data() + lag->size(), o.readyLag);
        if (error != std::errc() || end != lag->data() + lag->size()) {
            printError("vessora migrate: --ready-lag needs a whole number of changes, not \"" +
                       *lag + "\"");
            return std::nullopt;
        }
    }
    o.cutoverCommand = arguments.value("cutover-command").value_or("");
    o.copyKeyless = arguments.has("copy-keyless-at-cutover");
    o.rows = arguments.has("rows");
    o.truncate = arguments.has("truncate");
    o.keepConstraints = arguments.has("keep-constraints");
    o.traceRounds = arguments.has("trace-rounds");
    return o;
}

catalogue::CopyPlan planNow(db::Connection& origin, db::Connection& destination) {
    return catalogue::makeCopyPlan(catalogue::readSchema(origin),
                                   catalogue::readSchema(destination));
}

/// The tables the copy fills, split into those the capture follows and those without a
/// usable key, which only a copy of the whole table at the cut-over can bring over.
struct OnlineTables {
    std::vector<std::string> followed;
    std::vector<std::string> keyless;
};

OnlineTables onlineTables(db::Connection& origin, db::Connection& destination) {
    OnlineTables tables;
    for (const catalogue::TableCopy& t : planNow(origin, destination).tables)
        tables.followed.push_back(t.name);
    tables.keyless = capture::keylessTables(origin, tables.followed);
    std::erase_if(tables.followed, [&](const std::string& t) {
        return std::find(tables.keyless.begin(), tables.keyless.end(), t) != tables.keyless.end();
    });
    return tables;
}

/// "T (1200 rows, 3.1 MB), U (3 rows, 120 bytes)", and the rows of them all in `total`.
std::string withSizes(db::Connection& origin, const std::vector<std::string>& tables,
                      std::uint64_t& total) {
    std::string text;
    total = 0;
    for (const capture::KeylessTable& k : capture::keylessTableSizes(origin, tables)) {
        total += k.rows;
        text += (text.empty() ? "" : ", ") + db::shownName(k.table) + " (" +
                std::to_string(k.rows) + (k.rows == 1 ? " row, " : " rows, ") +
                std::to_string(k.bytes) + " bytes)";
    }
    return text;
}

/// The keyless tables refused, or accepted to be copied whole during the cut-over, where
/// their copy adds to the downtime: said with their sizes before anything changes.
void sayKeylessTables(db::Connection& origin, const OnlineTables& tables, bool accepted) {
    if (tables.keyless.empty())
        return;
    std::uint64_t rows = 0;
    const std::string named = withSizes(origin, tables.keyless, rows);
    if (!accepted)
        throw db::Failure(
            "The online migration cannot follow the changes of tables without a primary key or "
            "a unique key over NOT NULL columns: " +
            named +
            ". Give each such a key in the origin, or run vessora migrate --online "
            "--copy-keyless-at-cutover to copy them whole during the cut-over, which then "
            "lasts as long as their copy. Nothing was changed.");
    printLine("Copied whole during the cut-over, as they have no usable key: " + named + "; " +
              std::to_string(rows) +
              " rows, whose copy time adds to the downtime (estimated after the copy, at its "
              "pace).");
}

/// The copy's pace in this run, rows a second, when it ran here; the estimate of the time
/// that the keyless tables add to the cut-over goes by it.
struct CopyPace {
    std::optional<double> rowsPerSecond;
};

void sayKeylessEstimate(db::Connection& origin, const OnlineTables& tables, const CopyPace& pace) {
    if (tables.keyless.empty() || !pace.rowsPerSecond || *pace.rowsPerSecond <= 0)
        return;
    std::uint64_t rows = 0;
    const std::string named = withSizes(origin, tables.keyless, rows);
    printLine(
        "The cut-over copies " + named + " whole: about " +
        std::to_string(std::llround(std::ceil(static_cast<double>(rows) / *pace.rowsPerSecond))) +
        " s at this copy's pace of " + std::to_string(std::llround(*pace.rowsPerSecond)) +
        " rows/s.");
}

/// Waits while `attachments` lists any, every 2 s, saying `what` and the list, then `advice`,
/// whenever the list changes.
void waitWhileListed(const std::function<std::vector<std::string>()>& attachments,
                     const std::string& what, const std::string& advice) {
    std::vector<std::string> shown;
    while (true) {
        const std::vector<std::string> listed = attachments();
        if (listed.empty())
            return;
        if (listed != shown) {
            std::string text = "vessora migrate: " + what;
            for (const std::string& a : listed)
                text += "\n  " + a;
            printError(text + "\n" + advice + "; retrying every 2 s.");
            shown = listed;
        }
        for (int i = 0; i < 4; ++i) {
            throwIfInterrupted();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
}

/// Waits until every attachment of another process that the origin had before `origin`'s
/// (made after the capture's commit) has ended. A statement prepared before the capture's
/// triggers existed runs without them (measured on Firebird 3): its writes would log no
/// change, and the catch-up would never see them.
void waitForOlderAttachments(db::Connection& origin) {
    waitWhileListed([&] { return olderAttachments(origin); },
                    "the capture waits for these attachments, older than it, to end: the "
                    "statements they prepared before it log no changes:",
                    "Restart the application (or have it attach again)");
}

/// The capture of `followed`, installed on the origin: the file first, then what of it does
/// not exist yet, then the wait for the transactions and attachments older than it.
int installCaptureStep(const std::vector<std::string>& followed) {
    auto origin = connectionFrom("Connection_Origem", originProfileFile);
    const capture::CaptureSet set = capture::planCapture(*origin, followed);
    if (const auto recorded = capture::readCaptureFile(capture::captureFileName);
        recorded && !(*recorded == set))
        throw db::Failure(std::string("The capture file ") + capture::captureFileName +
                          " records a capture of other tables or another origin. Remove it "
                          "with vessora capture remove, then run " +
                          onlineCommand + " again. Nothing was changed.");
    capture::installCapture(*origin, set, capture::captureFileName, printLine);
    // Measured from an attachment made after the capture's commit: one made in between, before
    // the triggers were there, may hold statements prepared without them too.
    waitForOlderAttachments(*connectionFrom("Connection_Origem", originProfileFile));
    printLine("The capture follows " + std::to_string(set.tables.size()) +
              " tables; every origin transaction and attachment older than it has ended.");
    return 0;
}

/// The capture the file records, which every step after the capture's needs.
capture::CaptureSet installedCapture() {
    if (auto set = capture::readCaptureFile(capture::captureFileName))
        return *set;
    throw db::Failure(std::string("The capture file ") + capture::captureFileName +
                      " is gone (vessora capture remove?): the changes on the origin since are "
                      "not followed. Begin again with " +
                      onlineCommand + " --start-over.");
}

/// The snapshot copy, as vessora copy makes it, of the tables the capture follows.
int copyStep(const OnlineOptions& options, const OnlineTables& tables, CopyPace& pace) {
    CommandArguments arguments = options.jobs;
    if (!options.keepConstraints)
        arguments.given.emplace("defer-constraints", "");
    if (options.truncate)
        arguments.given.emplace("truncate", "");
    std::optional<copy::CopySettings> settings = copySettings(arguments);
    if (!settings)
        return 2;
    if (!tables.keyless.empty())
        settings->tables = tables.followed;
    // Each table whole in one snapshot of its own, so that the count that ends its copy holds
    // while the application writes: ranges of one table read at different moments on a
    // Firebird 3 origin would count rows that moved between them. The rounds bring the changes
    // since each snapshot.
    settings->ranges.split = false;
    settings->changesFollowed = true;
    settings->resumeCommand = onlineCommand;
    settings->startOverCommand = std::string(onlineCommand) + " --start-over";
    CopyProgress progress;
    const auto start = std::chrono::steady_clock::now();
    const copy::CopyReport report = copy::runCopy(
        *settings, printLine, [] { return interruptSignal() != 0; }, progress.sink());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!report.alreadyComplete && seconds > 0 && report.rows > 0)
        pace.rowsPerSecond = static_cast<double>(report.rows) / seconds;
    printError("vessora copy: " + std::to_string(report.rows) + " rows copied.");
    return 0;
}

/// What the destination's catalogue and the capture say of when each object comes back.
OnlineRestorePlan stagesOf(const std::vector<restore::RestoreEntry>& recorded,
                           const capture::CaptureSet& set) {
    auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
    OnlineRestoreFacts facts;
    for (const capture::CapturedTable& t : set.tables)
        facts.capturedKeys.emplace(t.table, t.key);
    std::vector<catalogue::KeyConstraint> keys;
    for (const restore::RestoreEntry& e : recorded)
        if (e.kind == catalogue::ObjectKind::Constraint)
            if (auto k = catalogue::parseKeyDefinition(e.table, e.name, e.definition))
                keys.push_back(*k);
    facts.cycleTables =
        tablesInForeignKeyCycles(catalogue::withKeys(catalogue::readSchema(*destination), keys));
    catalogue::forEachRow(
        *destination,
        "SELECT TRIM(RDB$INDEX_NAME) AS N, TRIM(RDB$RELATION_NAME) AS T, "
        "COALESCE(RDB$UNIQUE_FLAG, 0) AS U FROM RDB$INDICES "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
        [&](db::Query& r) {
            facts.indexes[r.fieldText("N")] = {r.fieldText("T"), r.fieldText("U") != "0"};
        });
    return planOnlineRestore(recorded, facts);
}

using StagePick = std::vector<restore::RestoreEntry> OnlineRestorePlan::*;

/// Brings back the objects of one stage of the restore file; the others stay in it.
int restoreStage(const OnlineOptions& options, const capture::CaptureSet& set, StagePick stage) {
    const std::filesystem::path file(restore::defaultRestoreFileName);
    const auto recorded = restore::readRestoreFile(file);
    if (!recorded) {
        printLine("Nothing is left to re-activate.");
        return 0;
    }
    const std::vector<restore::RestoreEntry> wanted = stagesOf(*recorded, set).*stage;
    if (wanted.empty()) {
        printLine("Nothing to re-activate at this stage.");
        return 0;
    }
    std::optional<RestoreRequest> request = restoreRequest(options.jobs);
    if (!request)
        return 2;
    request->resumeCommand = onlineCommand;
    request->only = [&](const restore::RestoreEntry& e) {
        return std::any_of(wanted.begin(), wanted.end(),
                           [&](const auto& w) { return restore::sameObject(w, e); });
    };
    return restoreWith(*request);
}

/// The request once ready: `vessora cutover` from another terminal, or the DBA's own command
/// run here first, whose success asks for the cut-over as from when it began.
void offerCutover(const OnlineOptions& options, std::uint64_t pending) {
    printLine("== ready");
    printError("vessora migrate: the destination is ready for the cut-over (" +
               std::to_string(pending) + " changes pending, under " +
               std::to_string(options.readyLag) +
               "). Stop the application, then run vessora cutover in this folder; the catch-up "
               "goes on until then.");
    if (options.cutoverCommand.empty())
        return;
    printError("vessora migrate: running the cut-over command: " + options.cutoverCommand);
    const CutoverRequest request = cutoverRequestNow();
    const int status = runShellCommand(options.cutoverCommand);
    if (status == 0) {
        db::writeFileAtomically(cutoverRequestFileName, renderCutoverRequest(request),
                                "the cut-over request");
        return;
    }
    printError("vessora migrate: the cut-over command " +
               (status < 0 ? std::string("could not be started")
                           : "exited with status " + std::to_string(status)) +
               ": no cut-over. Waiting for vessora cutover.");
}

/// Waits while other attachments hold transactions that may still write to the origin: one
/// committed after the last round would be lost.
void waitForQuietOrigin(db::Connection& origin) {
    waitWhileListed([&] { return otherWritingAttachments(origin); },
                    "the cut-over waits: these attachments hold transactions that may still "
                    "write to the origin, whose commits after the last round would be lost:",
                    "Stop the application (or end those transactions)");
}

/// The keyless tables copied whole, their destination rows deleted first, from the origin
/// the application no longer writes to.
void copyKeylessTables(const OnlineOptions& options, const OnlineTables& tables) {
    if (tables.keyless.empty())
        return;
    CommandArguments arguments = options.jobs;
    arguments.given.emplace("truncate", "");
    std::optional<copy::CopySettings> settings = copySettings(arguments);
    if (!settings)
        throw db::Failure("the copy of the tables without a key cannot be set up");
    settings->tables = tables.keyless;
    settings->startOver = true;
    settings->resumeCommand = onlineCommand;
    settings->startOverCommand = std::string(onlineCommand) + " --start-over";
    std::string names;
    for (const std::string& t : tables.keyless)
        names += (names.empty() ? "" : ", ") + db::shownName(t);
    printLine("Copying whole: " + names);
    const copy::CopyReport report =
        copy::runCopy(*settings, printLine, [] { return interruptSignal() != 0; }, {});
    printLine(std::to_string(report.rows) + " rows copied whole.");
}

/// The cut-over, once asked for: the origin quiet, the last rounds until nothing is pending,
/// the generators, the tables copied whole, then the rest of the restore, triggers last.
int cutover(const OnlineOptions& options, CatchUpRounds& rounds, const OnlineTables& tables) {
    // A writer that begins after the check shows in the next round's changes: checked again.
    do
        waitForQuietOrigin(rounds.origin());
    while (rounds.round() > 0);
    printLine("The last round left nothing pending.");
    copy::setGenerators(planNow(rounds.origin(), rounds.destination()), rounds.origin(),
                        rounds.destination());
    printLine("Generators set to the origin's values.");
    copyKeylessTables(options, tables);
    if (!std::filesystem::exists(restore::defaultRestoreFileName)) {
        printLine("Nothing is left to re-activate.");
        return 0;
    }
    std::optional<RestoreRequest> request = restoreRequest(options.jobs);
    if (!request)
        return 2;
    request->resumeCommand = onlineCommand;
    return restoreWith(*request);
}

/// "3.4 s", or with minutes past a minute: "2 min 5.0 s".
std::string durationText(double seconds) {
    char text[32];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else
        std::snprintf(text, sizeof text, "%d min %.1f s", static_cast<int>(seconds / 60),
                      std::fmod(seconds, 60.0));
    return text;
}

/// Each step of the online migration not done yet, in order.
class OnlineMigration {
public:
    OnlineMigration(const OnlineOptions& options, MigrateState& state, HeldDatabases& held)
        : options_(options), state_(state), held_(held) {}

    int run();

private:
    bool done(const char* step) const { return state_.done.count(step) > 0; }
    /// Runs `step` unless done, then records it; the status of a failure or interruption.
    int step(const char* step, const std::function<int()>& body);
    int catchUpAndCutover();
    int finish();

    const OnlineOptions& options_;
    MigrateState& state_;
    HeldDatabases& held_;
    OnlineTables tables_;
    CopyPace pace_;
};

int OnlineMigration::step(const char* name, const std::function<int()>& body) {
    if (done(name))
        return 0;
    if (const int s = runStep(onlineCommand, name, body))
        return s;
    markDone(state_, name);
    return interruptedAfter(onlineCommand, name) ? interruptedExitStatus() : 0;
}

int OnlineMigration::run() {
    {
        auto origin = connectionFrom("Connection_Origem", originProfileFile);
        auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
        tables_ = onlineTables(*origin, *destination);
        if (state_.done.empty()) {
            printLine("== plan");
            copy::CopySettings check;
            check.truncate = options_.truncate;
            refuseBeforeAnything(check);
            sayKeylessTables(*origin, tables_, options_.copyKeyless);
            printLine("Nothing stops the migration.");
            // A request left by a migration before this one would start its cut-over at once.
            std::filesystem::remove(cutoverRequestFileName);
            writeMigrateState(state_); // the online mark, before anything changes
        } else if (!tables_.keyless.empty() && !options_.copyKeyless) {
            sayKeylessTables(*origin, tables_, false);
        }
    }
    if (const int s = step("capture", [&] { return installCaptureStep(tables_.followed); }))
        return s;
    if (const int s = step("prepare", prepareDestination))
        return s;
    if (const int s = step("copy", [&] { return copyStep(options_, tables_, pace_); }))
        return s;
    if (!done("cutover")) {
        const capture::CaptureSet set = installedCapture();
        if (const int s =
                step("keys", [&] { return restoreStage(options_, set, &OnlineRestorePlan::keys); }))
            return s;
        if (const int s = catchUpAndCutover())
            return s;
    }
    return finish();
}

int OnlineMigration::catchUpAndCutover() {
    const capture::CaptureSet set = installedCapture();
    std::optional<CatchUpRounds> rounds;
    const auto asked = [] { return std::filesystem::exists(cutoverRequestFileName); };
    if (const int s = runStep(onlineCommand, "catch-up", [&] {
            rounds.emplace(set, options_.readyLag, options_.traceRounds);
            rounds->until(options_.readyLag, asked);
            return 0;
        }))
        return s;
    if (const int s = step("early-restore",
                           [&] { return restoreStage(options_, set, &OnlineRestorePlan::early); }))
        return s;
    if (const int s = runStep(onlineCommand, "catch-up", [&] {
            rounds->until(options_.readyLag, asked);
            if (asked())
                return 0;
            offerCutover(options_, rounds->pending().value_or(0));
            {
                auto origin = connectionFrom("Connection_Origem", originProfileFile);
                sayKeylessEstimate(*origin, tables_, pace_);
            }
            rounds->keepUpUntil(asked);
            return 0;
        }))
        return s;
    return step("cutover", [&] { return cutover(options_, *rounds, tables_); });
}

int OnlineMigration::finish() {
    CommandArguments verify = options_.jobs;
    if (options_.rows)
        verify.given.emplace("rows", "");
    if (const int s = step("verify", [&] { return runVerify(verify); }))
        return s;
    if (const int s = step("release", [this] {
            // The held attachment had the followed tables' metadata in its cache while the
            // capture's triggers were there, which keeps their change tables in use.
            held_.origin.reset();
            if (std::filesystem::exists(capture::captureFileName)) {
                auto origin = connectionFrom("Connection_Origem", originProfileFile);
                capture::removeCapture(*origin, capture::captureFileName);
            }
            printLine("The capture objects are removed from the origin.");
            return 0;
        }))
        return s;
    std::optional<CutoverRequest> request;
    try {
        request = readCutoverRequest(cutoverRequestFileName);
    } catch (const db::Failure& f) {
        printError("vessora migrate: the downtime is not known: " + std::string(f.what()));
    }
    std::string downtime;
    if (request)
        downtime =
            "; downtime " +
            durationText(static_cast<double>(epochMillisecondsNow() - request->epochMilliseconds) /
                         1000.0) +
            ", from the cut-over request at " + request->utc + " to this line";
    std::filesystem::remove(cutoverRequestFileName);
    printError("vessora migrate: the migration is complete" + downtime + ".");
    warnOfTablesLeftBehind();
    return 0;
}

} // namespace

int runOnlineMigrate(const CommandArguments& arguments) {
    const std::optional<OnlineOptions> options = onlineOptions(arguments);
    if (!options)
        return 2;
    HeldDatabases held = holdDatabases();
    if (arguments.has("start-over")) {
        printLine("== start over");
        copy::CopySettings check;
        check.truncate = options->truncate;
        check.startOver = true;
        refuseBeforeAnything(check);
        setMigrationFilesAside();
        if (std::filesystem::remove(cutoverRequestFileName))
            printLine(std::string(cutoverRequestFileName) + " removed: a new migration is "
                                                            "asked for its cut-over anew");
    }
    MigrateState state = stateOfTheseDatabases();
    if (!state.done.empty() && !state.online) {
        printError(std::string("vessora migrate: the migration state file ") +
                   migrateStateFileName +
                   " records a migration without --online: run vessora migrate to go on with "
                   "it, or vessora migrate --online --start-over to begin an online one. "
                   "Nothing was changed.");
        return 1;
    }
    state.online = true;
    if (migrationComplete(state)) {
        printError(std::string("vessora migrate: the migration is complete already (") +
                   migrateStateFileName + "); nothing was changed.");
        return 0;
    }
    return OnlineMigration(*options, state, held).run();
}

} // namespace vessora::cli
