/*
 * Searches program output: substring tests, the block of lines under a heading, and names for
 * parameterized cases.
 */
#include "Text.h"

namespace vessora::test {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string section(const std::string& out, const std::string& heading) {
    const std::size_t at = out.find(heading + "\n");
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + heading.size() + 1;
    // Without a following empty line, the count is huge and substr takes the rest.
    return out.substr(start, out.find("\n\n", start) - start + 1);
}

void PrintTo(const RefusedText& c, std::ostream* os) {
    *os << c.name;
}

} // namespace vessora::test
