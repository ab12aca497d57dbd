#pragma once

// The capture set as the capture library describes it, declared here only until that library
// is part of this branch: the merge replaces this file by capture/'s own header.

#include <string>
#include <utility>
#include <vector>

namespace vessora::capture {

/// One table whose changes are logged: its number n (1-based), its key, the fingerprint of its
/// columns, its change table VESSORA$CHANGES_n and its trigger VESSORA$CAPTURE_n.
struct CapturedTable {
    unsigned number;
    std::string table;
    std::vector<std::string> key;
    std::string fingerprint;
    std::string changeTable;
    std::string trigger;
};

/// Everything a capture put on the origin.
struct CaptureSet {
    std::string origin;
    std::vector<CapturedTable> tables;
    std::vector<std::pair<std::string, std::string>> objects; // kind, name
    bool operator==(const CaptureSet&) const = default;
};

inline constexpr const char* captureFileName = "vessora-capture.txt";
inline constexpr const char* changeSequence = "VESSORA$CHANGE_ID";

} // namespace vessora::capture
