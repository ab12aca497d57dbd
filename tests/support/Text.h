#pragma once

#include <ostream>
#include <string>

/// What the tests look for in the programs' output and in the files they write.
namespace vessora::test {

/// Whether `text` holds `part`.
bool has(const std::string& text, const std::string& part);

/// The lines of a report under the line `heading`, up to the next empty line (the last line's
/// break included); empty when no line is `heading`.
std::string section(const std::string& out, const std::string& heading);

/// A case of a table of texts that a reader must refuse: its name, the text and the line the
/// refusal names.
struct RefusedText {
    const char* name;
    std::string text;
    int line;
};
/// Prints a case by its name.
void PrintTo(const RefusedText& c, std::ostream* os);

/// Names each case of a table by its `name`, for INSTANTIATE_TEST_SUITE_P.
struct ByCaseName {
    template <class Info> std::string operator()(const Info& info) const { return info.param.name; }
};

} // namespace vessora::test
