#pragma once

#include "Copy.h"
#include "KeyRange.h"
#include "ResumePoint.h"
#include "WorkerLink.h"
#include "catalogue/CopyPlan.h"
#include "db/Bulk.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vessora::copy {

/// Copies the rows of one table through one worker's attachments.
class TableCopier {
public:
    TableCopier(WorkerLink link, const CopySettings& settings, const StopRequest& stop);

    /// Copies the table's rows, committing every settings.commitEvery rows and recording each
    /// commit's resume point in `log`. The origin's rows are read ahead on a thread of its own
    /// while this one writes (TableLoad); the origin is this thread's again on return. When
    /// `resume`, goes on after the last key the copy committed (a table without a key starts over).
    /// Counts into `progress`. Returns the rows copied by this call. Only the rows of `range` of
    /// a split table, beside its other ranges.
    std::int64_t copyRows(const catalogue::TableCopy& table,
                          const catalogue::Table& destinationTable, bool resume,
                          TableProgress& progress, CommitLog& log, const KeyRange& range = {});

    /// copy::expectComplete() through this worker's attachments.
    std::int64_t expectComplete(const catalogue::TableCopy& table, bool resumed);

    /// copy::setDeferred() through this worker's attachments: the second pass.
    void setDeferred(const catalogue::TableCopy& table);

private:
    WorkerLink link_;
    const CopySettings& settings_;
    const StopRequest& stop_;
};

} // namespace vessora::copy
