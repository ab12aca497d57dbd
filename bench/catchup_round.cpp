// The time of one catch-up round: a table of ROWS rows on both sides, as a copy leaves it; then
// for each KEYS, that many of its rows changed on the origin (logged by the capture's triggers)
// and one round that brings them to the destination. Prints a line per round: the keys, the
// round's seconds and keys a second, and whether both sides then hold the same rows.
//
//   vessora-bench-catchup-round ORIGIN_PROFILE DESTINATION_PROFILE ROWS KEYS...
//
// Both databases are empty ones of the same server; the table CATCHUP_ROWS is made in them, and
// the capture's file is written in the current folder.

#include "capture/Capture.h"
#include "catalogue/CopyPlan.h"
#include "catalogue/Schema.h"
#include "db/Bulk.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "online/Round.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

using namespace vessora;

namespace {

void execute(db::Connection& connection, const std::string& sql) {
    db::BulkTransaction tx(connection, db::TransactionOptions{});
    db::Statement(connection, tx, sql).execute(tx);
    tx.commit();
}

std::string digest(db::Connection& connection) {
    db::BulkTransaction tx(connection, db::TransactionOptions::readOnlySnapshot());
    db::Statement s(connection, tx,
                    "SELECT COUNT(*) || ':' || SUM(MOD(HASH(ID || '|' || COALESCE(NAME, '~') || "
                    "'|' || AMOUNT || '|' || CHANGED || '|' || COALESCE(NOTE, '~')), 1000000007)) "
                    "FROM CATCHUP_ROWS");
    db::Cursor c = s.open(tx);
    db::Message row = c.message();
    c.fetch(row);
    const std::string text(row.text(0));
    c.close();
    tx.commit();
    return text;
}

const char* table = "create table CATCHUP_ROWS (ID integer not null primary key, NAME varchar(40), "
                    "AMOUNT numeric(12, 2), CHANGED timestamp, NOTE blob sub_type text)";

std::string seed(long rows) {
    return "execute block as declare i integer = 1; begin while (i <= " + std::to_string(rows) +
           ") do begin insert into CATCHUP_ROWS values (:i, 'name ' || :i, :i / 100.0, "
           "dateadd(:i second to timestamp '2026-01-01 00:00:00'), "
           "iif(mod(:i, 10) = 0, 'note of row ' || :i, null)); i = i + 1; end end";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s ORIGIN_PROFILE DESTINATION_PROFILE ROWS KEYS...\n",
                     argv[0]);
        return 2;
    }
    try {
        auto origin = db::openBulkConnection("origin", argv[1], db::DatabaseTriggers::Fire);
        auto destination =
            db::openBulkConnection("destination", argv[2], db::DatabaseTriggers::Fire);
        const long rows = std::stol(argv[3]);
        for (db::Connection* side : {origin.get(), destination.get()}) {
            execute(*side, table);
            execute(*side, seed(rows));
            std::fprintf(stderr, "%s: %ld rows\n", side->name().c_str(), rows);
        }
        const capture::CaptureSet set = capture::planCapture(*origin, {"CATCHUP_ROWS"});
        capture::installCapture(
            *origin, set, capture::captureFileName,
            [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        const catalogue::CopyPlan plan = catalogue::makeCopyPlan(
            catalogue::readSchema(*origin), catalogue::readSchema(*destination));
        std::printf(
            "| rows | keys | plan | round (s) | keys/s | equal |\n|---|---|---|---|---|---|\n");
        for (int k = 4; k < argc; ++k) {
            const long keys = std::stol(argv[k]);
            // Every (rows / keys)-th row, spread over the table; the note of one in ten.
            // The round that reads both schemas itself, beside the first only.
            for (const bool given : {true, false}) {
                if (!given && k > 4)
                    break;
                execute(*origin, "update CATCHUP_ROWS set AMOUNT = AMOUNT + 1, CHANGED = "
                                 "current_timestamp, NOTE = iif(NOTE is null, null, NOTE || '+') "
                                 "where mod(ID, " +
                                     std::to_string(rows / keys) + ") = 0");
                online::RoundSettings settings;
                if (given)
                    settings.plan = &plan;
                const online::RoundResult r =
                    online::runRound(*origin, *destination, set, settings);
                const bool equal = digest(*origin) == digest(*destination);
                std::printf("| %ld | %llu | %s | %.3f | %.0f | %s |\n", rows,
                            static_cast<unsigned long long>(r.upserted), given ? "given" : "read",
                            r.seconds, static_cast<double>(r.upserted) / r.seconds,
                            equal ? "yes" : "NO");
                std::fflush(stdout);
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", db::innermostMessage(e).c_str());
        return 1;
    }
}
