#pragma once

// The client's ISC_QUAD, the id of a blob or an array, to and from BlobId: db/ only, since it
// shows the client's type.

#include "Message.h"

#include <cstdint>
#include <firebird/Interface.h>

namespace vessora::db {

inline ISC_QUAD quadOf(const BlobId& id) {
    ISC_QUAD q;
    q.gds_quad_high = static_cast<ISC_LONG>(id.high);
    q.gds_quad_low = id.low;
    return q;
}

inline BlobId blobIdOf(const ISC_QUAD& quad) {
    return {static_cast<std::uint32_t>(quad.gds_quad_high), quad.gds_quad_low};
}

} // namespace vessora::db
