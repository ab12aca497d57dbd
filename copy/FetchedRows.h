#pragma once

#include "db/Message.h"

#include <cstddef>
#include <vector>

namespace vessora::copy {

/// A blob shorter than this travels whole beside its row; a longer one goes ahead of its row
/// in chunks of this size, so that no more of it is held at once.
inline constexpr std::size_t blobChunkBytes = std::size_t{1} << 20;

/// A blob's or an array's value of a fetched row, read from the origin for the destination to
/// write anew: its bytes, or for a blob that went ahead in chunks (`streamed`), the id of the
/// destination blob they made.
struct FetchedContent {
    unsigned field = 0;
    bool array = false;
    bool streamed = false;
    std::vector<unsigned char> bytes;
    db::BlobId written;
};

/// Rows fetched from the origin as plain data: each row packed (db::Message::pack), one after
/// another, and their contents in the rows' order.
struct FetchedBlock {
    std::vector<unsigned char> rows;
    unsigned count = 0;
    std::vector<FetchedContent> contents;
    /// Each row's contents end here in `contents`.
    std::vector<std::size_t> contentEnds;
    /// What the block holds, as the queue counts it.
    std::size_t bytes = 0;
};

/// A part of a blob that goes ahead of its row; the last one ends the blob.
struct BlobChunk {
    std::vector<unsigned char> bytes;
    bool last = false;
};

/// What the origin's reader hands the destination's writer: rows, or a part of a blob that
/// goes ahead of its row.
struct FetchedPiece {
    bool isChunk = false;
    FetchedBlock rows;
    BlobChunk chunk;
};

} // namespace vessora::copy
