#pragma once

#include "capture/Capture.h"
#include "support/TestServer.h"

#include <string>
#include <vector>

namespace vessora::test {

/// A table whose changes the origin logs, with its key columns as the change table declares
/// them ("ID integer").
struct Followed {
    std::string table;
    std::vector<std::string> key;
    std::vector<std::string> keyColumns;
};

/// Makes on `origin` the objects of a capture of `tables` (numbered from 1, in that order): the
/// sequence VESSORA$CHANGE_ID, per table VESSORA$CHANGES_n of VESSORA$ID and the key, its index
/// VESSORA$CHANGES_n_ID, and the trigger VESSORA$CAPTURE_n after every insert, update and
/// delete that logs the new key, and the old one when it differs; and returns their set.
capture::CaptureSet logChanges(const TestDatabase& origin, const std::vector<Followed>& tables);

} // namespace vessora::test
