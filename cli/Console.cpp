/*
 * Sends printLine to the standard output main registers, or to a fallback made on first use before
 * that; errors go straight to stderr and are flushed.
 */
#include "Console.h"

#include "StandardOutput.h"

#include <cstdio>

namespace vessora::cli {
namespace {

StandardOutput* output = nullptr;

} // namespace

void setStandardOutput(StandardOutput& out) {
    output = &out;
}

void printLine(const std::string& line) {
    static StandardOutput fallback;
    (output ? *output : fallback).writeLine(line);
}

void printError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace vessora::cli
