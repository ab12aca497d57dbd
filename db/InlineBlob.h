#pragma once

#include "Bulk.h"

#include <string>
#include <vector>

namespace vessora::db {

/// The content of a small blob travels in the row's message, read by the server beside the
/// blob's id, instead of through the blob interface: opening, reading and closing a blob costs
/// a round trip each, which dominates a copy or a digest of a table with many small blobs.

/// The largest blob, in bytes, read in the row: the column's inline field is then its content,
/// byte for byte; a larger blob gives a null inline field and is read by segments.
constexpr unsigned inlineBlobBytes = 4000;

/// The largest row message with inline contents: blobs past it in a row are not inlined, so
/// that a row does not grow without bound with its number of blob columns.
constexpr unsigned inlineRowBytes = 15000;

/// Blobs whose bytes a cast to CHARACTER SET OCTETS gives unchanged: binary and text ones.
bool castsToOctets(const Field& blob);

/// The select-list item of column `delimited` (already quoted) whose value is the blob's
/// content when it has at most inlineBlobBytes bytes, else null.
std::string inlineBlobItem(const std::string& delimited);

/// A blob column read inline: its id field and the field of its content.
struct InlineBlob {
    unsigned blob = 0;
    unsigned content = 0;
};

/// The blob columns whose small values travel inline, one choice for the copy and the
/// verification: among the first `columns` fields of `origin` and `destination` (a table's
/// columns, in the same order on both sides), those whose content both sides hold as the same
/// bytes: binary on both, or text of one character set on both. Text of differing sets goes
/// by segments, which the destination server converts to the set the origin's message
/// declares; its inline bytes would be each side's own. Stops before the row message (of
/// `origin.length` bytes, each inline content adding its own) would pass `rowLimit`. The
/// content fields follow the row's `columns` fields, in the order chosen.
std::vector<InlineBlob> chooseInline(const MessageLayout& origin, const MessageLayout& destination,
                                     std::size_t columns, std::size_t rowLimit);

} // namespace vessora::db
