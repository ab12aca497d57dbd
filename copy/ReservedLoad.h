#pragma once

#include "Copy.h"
#include "KeyRange.h"
#include "db/Bulk.h"

#include <string>

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

/// A load into `table` that reserves it for its whole length (commits retaining keep the
/// reservation), so that no other writer's row lands among the copy's. Another attachment's
/// unfinished change to the table is the failure that names it and `resumeCommand`. With
/// `settle`, a conflict is tried again for some seconds first: the transaction of a copy that
/// was stopped may not be rolled back by the server yet. The load of one range of a split
/// table (`range` not whole) shares the table with the loads of its other ranges (reserved for
/// shared write): a writer who reserved it alone still keeps it out, and the count at the
/// table's end finds the rows of any other.
db::BulkTransaction reservedLoad(db::Connection& destination, const std::string& table,
                                 const std::string& resumeCommand, bool settle,
                                 const KeyRange& range = {});

/// Throws Failure saying what to run to resume when `stop` asks the copy to stop.
void stopIfAsked(const StopRequest& stop, const std::string& resumeCommand);

} // namespace vessora::copy
