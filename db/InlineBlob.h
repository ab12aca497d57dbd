#pragma once

#include "Bulk.h"

#include <functional>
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
    /// Both empty when both sides hold the content as the same bytes. Else the sides' character
    /// sets, the origin's of one byte a character: the destination reads its content converted
    /// to the origin's, and the copy's block declares the origin's for the parameter the
    /// origin's bytes fill, so that the destination server converts them.
    std::string originSet;
    std::string destinationSet;
};

/// The select-list item of the destination's column `delimited` (already quoted) of blob
/// `b`: its content (its text converted to the origin's set, when the sets differ) when the
/// blob has at most inlineBlobBytes bytes, else null. With an origin set of one byte a
/// character, the text converted takes no more bytes than there are characters, so no more
/// than the blob's own.
std::string inlineBlobItem(const std::string& delimited, const InlineBlob& b);

/// The select-list item of the destination's column `delimited` of an inline blob whose text
/// is converted: the blob only when it is too large to be inline, else null. Its id, read as
/// the origin's type, would have the server make a converted copy of every blob, for nothing.
std::string largeBlobItem(const std::string& delimited);

/// A character set: its name and the most bytes one of its characters takes.
struct CharacterSet {
    std::string name;
    unsigned bytesPerCharacter = 0;
};

/// The character set of an id, as a catalogue names it (an unknown id: no name).
using CharacterSets = std::function<CharacterSet(unsigned id)>;

/// Asks the catalogue of `connection`, in `transaction`.
CharacterSets characterSetsOf(Connection& connection, BulkTransaction& transaction);

/// The blob columns whose small values travel inline, one choice for the copy and the
/// verification: among the first `columns` fields of `origin` and `destination` (a table's
/// columns, in the same order on both sides), binary on both, or text on both, of one
/// character set or of two (neither NONE nor OCTETS), the origin's of one byte a character:
/// the server converts those inline as it converts blobs read or written by segments, so both
/// ways give the same text. Other text goes by segments. Stops before the row message (of
/// `origin.length` bytes, each inline content adding its own) would pass inlineRowBytes. The
/// content fields follow the row's `columns` fields, in the order chosen.
std::vector<InlineBlob> chooseInline(const MessageLayout& origin, const MessageLayout& destination,
                                     std::size_t columns, const CharacterSets& sets);

} // namespace vessora::db
