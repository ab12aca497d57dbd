/*
 * Picks the destination write path, falling back from batches when they are off, and writes a line
 * naming the path and the client and server versions.
 */
#include "Copy.h"
#include "db/Batch.h"

namespace vessora::copy {
namespace {

std::string versionText(unsigned version) {
    // The high byte before the dot, the low byte after it: 1025 gives "4.1".
    return std::to_string(version >> 8) + "." + std::to_string(version & 0xff);
}

} // namespace

WritePath writePathInto(db::Connection& destination, WritePath requested) {
    // Batch falls back to EXECUTE BLOCK; other requests stand as given.
    if (requested == WritePath::Batch && !db::batchesOn(destination))
        return WritePath::ExecuteBlock;
    return requested;
}

std::string writePathLine(db::Connection& destination, WritePath path) {
    const char* name = path == WritePath::Batch          ? "batch interface"
                       : path == WritePath::ExecuteBlock ? "EXECUTE BLOCK"
                                                         : "one INSERT a row";
    return std::string("Write path: ") + name + " (client " + versionText(db::clientVersion()) +
           ", destination server " + versionText(db::serverVersion(destination)) +
           "); tables with array columns row by row";
}

} // namespace vessora::copy
