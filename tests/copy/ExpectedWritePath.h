#pragma once

#include "support/DatabasePair.h"

namespace vessora::test {

/// Whether the copies of these tests write through Firebird 4's batch interface: where this
/// build's headers have it (VESSORA_HEADERS_HAVE_BATCH, set by the build) and the destinations
/// are on the Firebird 4 server; such a build loads Firebird 4's client. EXECUTE BLOCK
/// everywhere else.
inline bool copiesThroughBatch() {
    return VESSORA_HEADERS_HAVE_BATCH && defaultDestinationServer() == ServerVersion::Firebird4;
}

} // namespace vessora::test
