#pragma once

#include "MigrateState.h"

namespace vessora::db {
class Connection;
}

namespace vessora::cli {

/// The command that begins a migration again, named wherever its files cannot be trusted.
inline constexpr const char* migrateStartOverCommand = "vessora migrate --start-over";

/// Throws Failure, saying to run migrateStartOverCommand, when `state` cannot be trusted for
/// what the destination holds now: it was written at a greater next transaction than the
/// destination's (an older copy of its file), or it records the copy done while a table the
/// copy fills holds other rows than the copy state records (a fresh copy of the file), but for
/// an online migration past its keys step, whose catch-up rounds change the rows since.
void refuseUntrustedMigrateState(const MigrateState& state, db::Connection& origin,
                                 db::Connection& destination);

/// Sets the files of the migration before aside for `vessora migrate --start-over`, never
/// deleting one: the migration state and the copy state are renamed with the UTC time
/// (vessora-migrate.state.20261217T031500Z). The restore file is copied so, and stays: the
/// run before may have set its objects inactive, and only the restore step of the new run
/// re-activates them (the new preparation records what is active, adding to it). Says what
/// it set aside. Throws Failure, with nothing renamed, when the restore file is damaged.
void setMigrationFilesAside();

} // namespace vessora::cli
