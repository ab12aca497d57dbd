#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vessora::copy {

/// How far the copy of one table got.
enum class TableStage { Started, FirstPassDone, Done };

/// The copy's own record of its progress, in the working folder, so that a copy stopped for
/// any reason resumes: which tables it started and which it finished. Rewritten atomically
/// at every change.
class CopyState {
public:
    explicit CopyState(std::filesystem::path file);

    /// Reads the file; no file is an empty state. Throws Failure when it is unreadable or not
    /// one the copy wrote.
    void load();
    /// The stage of a table; nothing when the copy never started it.
    const TableStage* stage(const std::string& table) const;
    void set(const std::string& table, TableStage stage);
    /// Every table and the generators are done.
    bool complete() const { return complete_; }
    void setComplete();
    /// Removes the file (a copy started over with --truncate).
    void clear();
    bool empty() const { return tables_.empty() && !complete_; }
    const std::filesystem::path& file() const { return file_; }

private:
    void save() const;
    std::filesystem::path file_;
    std::map<std::string, TableStage> tables_;
    bool complete_ = false;
};

/// The state file's name in the working folder.
inline constexpr const char* copyStateFileName = "vessora-copy.state";

} // namespace vessora::copy
