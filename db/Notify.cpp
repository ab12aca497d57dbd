/*
 * Writes a message, shaped by displayText(), to standard error and flushes it immediately.
 */
#include "Notify.h"

#include "Failure.h"

#include <cstdio>

namespace vessora::db {

void reportToStandardError(const std::string& message) {
    std::fprintf(stderr, "vessora: %s\n", displayText(message).c_str());
    std::fflush(stderr);
}

} // namespace vessora::db
