#pragma once

#include "catalogue/CopyPlan.h"
#include "catalogue/LeftBehind.h"
#include "db/ConnectionOptions.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vessora::verify {

/// How a verification runs.
struct VerifySettings {
    /// Attachments comparing tables at once (each job one origin and one destination
    /// attachment of its own); at least 1.
    unsigned jobs = 1;
    /// Also a digest of every row's copied columns on each side, blobs by content.
    bool rows = false;
    /// Only these tables (empty: every table of the plan).
    std::vector<std::string> tables;
    std::string originProfile = "Connection_Origem.conf";
    std::string destinationProfile = "Connection_Destino.conf";
    /// Whether the databases' own triggers run for every attachment of the verification.
    db::DatabaseTriggers databaseTriggers = db::DatabaseTriggers::Fire;
};

/// What one table's comparison found.
struct TableResult {
    std::string table;
    std::int64_t originRows = 0;
    std::int64_t destinationRows = 0;
    /// With VerifySettings::rows: the digests of both sides' rows, as hexadecimal text.
    std::optional<std::string> originDigest;
    std::optional<std::string> destinationDigest;
    /// With VerifySettings::rows: the server's message when a destination value does not
    /// convert to the origin's column type (the rows then differ, and the destination's digest
    /// is empty); empty otherwise.
    std::string unconvertible;

    bool equal() const {
        return originRows == destinationRows && originDigest == destinationDigest &&
               unconvertible.empty();
    }
};

struct VerifyReport {
    /// In the plan's copy order.
    std::vector<TableResult> tables;
    /// Destination tables the origin lacks, which the copy leaves alone.
    std::vector<std::string> originLacks;
    /// Origin tables the destination lacks, with the rows the copy leaves behind in them; not
    /// a difference (the new metadata may drop a table on purpose).
    std::vector<catalogue::TableLeftBehind> destinationLacks;

    bool equal() const;
};

/// Asked between rows, from the jobs' threads at once; true ends the verification (as a Failure
/// "interrupted").
using StopRequest = std::function<bool()>;

/// Compares, for every table the copy fills, the rows of the origin and of the destination:
/// their numbers, and with settings.rows a digest of every row's copied columns that does not
/// depend on the rows' order. Read-only on both sides (read-only snapshot transactions);
/// memory does not depend on the tables' sizes. Tables are compared in parallel on
/// settings.jobs jobs. With settings.rows, a table's rows are counted by the digest's own scan
/// (one read of each side, in one snapshot). Throws Failure naming the table when a side
/// cannot be read, and naming the tables asked for that the copy does not fill.
VerifyReport verifyTables(const VerifySettings& settings, const StopRequest& stop);

} // namespace vessora::verify
