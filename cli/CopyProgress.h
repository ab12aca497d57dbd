#pragma once

#include "copy/Copy.h"

#include <memory>

namespace vessora::cli {

/// The copy's progress on standard error: on a terminal, one line rewritten twice a second
/// with each running table's rows done of its total, the rows a second and the time left, and
/// the whole; else a line per finished table.
class CopyProgress {
public:
    CopyProgress();
    ~CopyProgress();
    CopyProgress(const CopyProgress&) = delete;
    CopyProgress& operator=(const CopyProgress&) = delete;

    copy::ProgressSink sink();

private:
    struct Display;
    std::unique_ptr<Display> display_;
};

} // namespace vessora::cli
