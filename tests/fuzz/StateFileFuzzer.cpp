// Coverage-guided fuzzing of the files that copy, restore and migrate read back from the working
// folder: the restore file (an isql script a DBA may have edited), the copy's state file and the
// migration's. Every input is given to each reader.
//
// Beyond the sanitizers, every input must keep these promises:
// - what a reader accepts, written again and read again, is the same (objects in order, each
//   once; tables with their stages and the rows of finished ones; the next transaction), and
//   writing that is stable;
// - what a reader refuses, it refuses with a Failure naming the first line it cannot use: the
//   lines before it are accepted, and that line is where the refusal starts;
// - objects of any name but one with a line break in it (which no line-based file can hold)
//   are written and read back as they were.

#include "cli/MigrateState.h"
#include "copy/CopyState.h"
#include "db/Failure.h"
#include "db/SqlText.h"
#include "restore/RestoreFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace vessora;

namespace {

[[noreturn]] void broken(const char* promise) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

const std::string restoreFileName = "/w/vessora-restore.sql";
const std::string stateFileName = "/w/vessora-copy.state";
const std::string migrateStateFileName = "/w/vessora-migrate.state";

/// The line number of a refusal worded `before` NUMBER `after`; nothing when it is not.
std::optional<std::size_t> lineOf(std::string_view message, std::string_view before,
                                  std::string_view after) {
    if (message.substr(0, before.size()) != before)
        return std::nullopt;
    message.remove_prefix(before.size());
    std::size_t digits = 0;
    std::size_t n = 0;
    while (digits < message.size() && digits < 9 && message[digits] >= '0' &&
           message[digits] <= '9')
        n = n * 10 + static_cast<std::size_t>(message[digits++] - '0');
    if (digits == 0 || message.substr(digits, after.size()) != after)
        return std::nullopt;
    return n;
}

/// The first `lines` lines of `text`, each with its line break.
std::string_view firstLines(std::string_view text, std::size_t lines) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < lines && end < text.size(); ++i) {
        const std::size_t eol = text.find('\n', end);
        end = eol == std::string_view::npos ? text.size() : eol + 1;
    }
    return text.substr(0, end);
}

std::size_t lineCount(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); ++n) {
        const std::size_t eol = text.find('\n', at);
        at = eol == std::string_view::npos ? text.size() : eol + 1;
    }
    return n;
}

// ---- the restore file

std::optional<std::vector<restore::RestoreEntry>> parsedRestore(std::string_view text,
                                                                std::string* refusal) {
    try {
        return restore::parseRestoreFile(text, restoreFileName);
    } catch (const db::Failure& f) {
        if (refusal)
            *refusal = f.what();
        return std::nullopt;
    }
}

void checkRestoreRoundTrip(const std::vector<restore::RestoreEntry>& entries,
                           const std::string& database) {
    const std::string written = restore::renderRestoreFile(entries, database);
    const auto again = parsedRestore(written, nullptr);
    if (!again)
        broken("a restore file as written is accepted");
    if (*again != entries)
        broken("a restore file as written reads back as the same objects");
}

void fuzzRestoreFile(std::string_view text) {
    const auto lineOfRefusal = [](std::string_view message) {
        return lineOf(message, "The restore file \"/w/vessora-restore.sql\" cannot be used: line ",
                      " is none of the statements it may hold");
    };
    std::string refusal;
    const auto entries = parsedRestore(text, &refusal);
    if (entries) {
        for (std::size_t i = 0; i < entries->size(); ++i) {
            // The forced writes' entry stands for the database, not an object of a name.
            const bool forcedWrites = (*entries)[i].kind == catalogue::ObjectKind::ForcedWrites;
            if ((*entries)[i].name.empty() != forcedWrites)
                broken("every object read has a name, and only the forced writes' entry none");
            for (std::size_t j = 0; j < i; ++j)
                if ((*entries)[j] == (*entries)[i])
                    broken("every object is read once");
        }
        checkRestoreRoundTrip(*entries, "127.0.0.1/3050:/db/x.fdb");
        return;
    }
    const auto line = lineOfRefusal(refusal);
    if (!line || *line < 1 || *line > lineCount(text))
        broken("a refused restore file is named with a line it has");
    // The lines before the one named are good; the refusal starts at the line named, which no
    // later line can make good.
    if (!parsedRestore(firstLines(text, *line - 1), nullptr))
        broken("the lines before the refused one are accepted");
    std::string alone;
    if (parsedRestore(firstLines(text, *line), &alone) || lineOfRefusal(alone) != line)
        broken("the refusal is at the line it names");
}

// ---- the copy state file

struct StateRead {
    std::optional<copy::CopyState> state;
    std::string refusal;
};

StateRead parsedState(std::string_view text) {
    StateRead r;
    copy::CopyState state(stateFileName);
    try {
        state.loadText(text);
        r.state = std::move(state);
    } catch (const db::Failure& f) {
        r.refusal = f.what();
    }
    return r;
}

bool sameState(const copy::CopyState& a, const copy::CopyState& b) {
    return a.tables() == b.tables() && a.rows() == b.rows() && a.complete() == b.complete() &&
           a.databases() == b.databases() && a.nextTransaction() == b.nextTransaction();
}

void checkStateRoundTrip(const copy::CopyState& state) {
    const std::string written = state.text();
    const StateRead again = parsedState(written);
    if (!again.state)
        broken("a copy state as written is accepted");
    if (!sameState(*again.state, state))
        broken("a copy state as written reads back as the same tables, stages and rows");
    if (again.state->text() != written)
        broken("a copy state written again is the same text");
}

void fuzzStateFile(std::string_view text) {
    const auto lineOfRefusal = [](std::string_view message) {
        return lineOf(message, "The copy state file \"/w/vessora-copy.state\" is damaged at line ",
                      ": remove it and copy again with --truncate to start over");
    };
    const StateRead read = parsedState(text);
    if (read.state) {
        for (const auto& [name, rows] : read.state->rows()) {
            const copy::TableStage* stage = read.state->stage(name);
            if (rows < 0 || !stage || *stage == copy::TableStage::Started)
                broken("rows are recorded only for finished tables, never below 0");
        }
        checkStateRoundTrip(*read.state);
        return;
    }
    const auto line = lineOfRefusal(read.refusal);
    if (!line || *line < 1 || *line > std::max<std::size_t>(1, lineCount(text)))
        broken("a refused copy state is named with a line it has");
    // An empty file and a missing header are refused at line 1; else the lines before the
    // one named are a good state.
    if (*line > 1 && !parsedState(firstLines(text, *line - 1)).state)
        broken("the lines before the refused one are a good state");
    const StateRead upTo = parsedState(firstLines(text, *line));
    if (upTo.state || lineOfRefusal(upTo.refusal) != line)
        broken("the refusal is at the line it names");
}

// ---- the migration state file

std::optional<cli::MigrateState> parsedMigrateState(std::string_view text, std::string* refusal) {
    try {
        return cli::parseMigrateState(text, migrateStateFileName);
    } catch (const db::Failure& f) {
        if (refusal)
            *refusal = f.what();
        return std::nullopt;
    }
}

void fuzzMigrateState(std::string_view text) {
    const auto lineOfRefusal = [](std::string_view message) -> std::optional<std::size_t> {
        if (message.rfind("The file \"/w/vessora-migrate.state\" is no migration state", 0) == 0)
            return 1;
        return lineOf(message,
                      "The migration state file \"/w/vessora-migrate.state\" is damaged at line ",
                      ": move it away");
    };
    std::string refusal;
    const auto done = parsedMigrateState(text, &refusal);
    if (done) {
        for (const std::string& step : done->done)
            if (std::find(cli::stepsBegin(*done), cli::stepsEnd(*done), step) ==
                cli::stepsEnd(*done))
                broken("a migration state holds only steps of its kind of migration");
        const std::string written = cli::renderMigrateState(*done);
        const auto again = parsedMigrateState(written, nullptr);
        if (!again || *again != *done || cli::renderMigrateState(*again) != written)
            broken("a migration state as written reads back as the same steps and databases");
        return;
    }
    const auto line = lineOfRefusal(refusal);
    if (!line || *line < 1 || *line > lineCount(text))
        broken("a refused migration state is named with a line it has");
    if (*line > 1 && !parsedMigrateState(firstLines(text, *line - 1), nullptr))
        broken("the lines before the refused one are a good migration state");
    std::string alone;
    if (parsedMigrateState(firstLines(text, *line), &alone) || lineOfRefusal(alone) != line)
        broken("the refusal is at the line it names");
}

// ---- objects of any name

/// Names made of the input: its pieces between NUL bytes, line breaks taken out; a few dozen at
/// most, as the objects of one table would be.
std::vector<std::string> namesOf(std::string_view bytes) {
    std::vector<std::string> names;
    std::string current;
    for (const char c : bytes) {
        if (c == '\0' && names.size() < 40) {
            names.push_back(current);
            current.clear();
        } else if (c != '\n') {
            current += c;
        }
    }
    names.push_back(current);
    return names;
}

void fuzzNames(std::string_view bytes) {
    const std::vector<std::string> names = namesOf(bytes);
    std::vector<restore::RestoreEntry> entries;
    std::map<std::string, copy::TableStage> tables;
    std::map<std::string, std::int64_t> rows;
    // The first name is also the databases both state files are recorded for.
    std::string stateText = "# vessora copy state: do not edit\ndatabases " + names.front() +
                            "\nnext-transaction " + std::to_string(bytes.size() + 1) + "\n";
    constexpr std::pair<const char*, copy::TableStage> stages[] = {
        {"started", copy::TableStage::Started},
        {"first-pass-done", copy::TableStage::FirstPassDone},
        {"done", copy::TableStage::Done}};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (!name.empty())
            entries = restore::unionOf(
                std::move(entries),
                {{i % 2 ? catalogue::ObjectKind::Trigger : catalogue::ObjectKind::Index, name}});
        const auto& [word, stage] = stages[i % 3];
        stateText += std::string(word) + " " + db::sqlName(name) + "\n";
        tables[name] = stage;
        // A finished table with its rows; a name started again forgets them.
        if (stage == copy::TableStage::Started) {
            rows.erase(name);
        } else {
            stateText += "rows " + std::to_string(i * 1000) + " " + db::sqlName(name) + "\n";
            rows[name] = static_cast<std::int64_t>(i * 1000);
        }
    }
    // The first name is also the database the restore file is written for.
    checkRestoreRoundTrip(entries, names.front());
    const StateRead read = parsedState(stateText);
    if (!read.state || read.state->tables() != tables || read.state->rows() != rows ||
        read.state->complete() || read.state->databases() != names.front() ||
        read.state->nextTransaction() != static_cast<std::int64_t>(bytes.size() + 1))
        broken("a copy state of any table names reads back as those tables");
    checkStateRoundTrip(*read.state);
    const cli::MigrateState migration{.done = {"prepare", "copy"},
                                      .online = bytes.size() % 2 == 1,
                                      .databases = names.front(),
                                      .nextTransaction =
                                          static_cast<std::int64_t>(bytes.size() + 1)};
    const auto again = parsedMigrateState(cli::renderMigrateState(migration), nullptr)
                           .value_or(cli::MigrateState{});
    if (again != migration)
        broken("a migration state of any databases reads back as those databases");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzzRestoreFile(bytes);
    fuzzStateFile(bytes);
    fuzzMigrateState(bytes);
    fuzzNames(bytes);
    return 0;
}
