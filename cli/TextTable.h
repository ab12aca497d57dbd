#pragma once

#include <string>
#include <vector>

namespace vessora::cli {

/// Rows of text cells laid out in aligned columns, as a person reads them at a glance:
/// every column as wide as its widest cell (in characters, not bytes), two blanks between
/// columns, no blanks at the end of a line.
class TextTable {
public:
    explicit TextTable(std::vector<std::string> header);
    void add(std::vector<std::string> row);
    /// Whether it holds no row but its header.
    bool empty() const { return rows_.size() <= 1; }
    /// The lines, header first, each without line break.
    std::vector<std::string> lines() const;

private:
    std::vector<std::vector<std::string>> rows_;
};

/// The characters of UTF-8 `text` (its code points).
std::size_t displayWidth(const std::string& text);

} // namespace vessora::cli
