#include "Console.h"

#include "db/Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vessora::cli {

void printLine(const std::string& line) {
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                         std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    if (!written) {
        const int error = errno != 0 ? errno : EIO;
        std::clearerr(stdout);
        throw db::Failure(std::string("Cannot write to standard output: ") + std::strerror(error));
    }
}

void printError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace vessora::cli
