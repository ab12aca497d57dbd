#pragma once

#include "BlobCopy.h"
#include "BoundedQueue.h"
#include "FetchedRows.h"
#include "TableReader.h"
#include "db/Bulk.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <thread>

namespace vessora::copy {

/// Rows a block of fetched rows holds at most, and its bytes (rows and contents) past which it
/// is handed over.
inline constexpr unsigned readAheadRows = 256;
inline constexpr std::size_t readAheadBlockBytes = std::size_t{256} << 10;

/// What the reader may hold ahead of the writer: blocks and bytes, blob chunks included.
inline constexpr QueueBounds readAheadBounds{.items = 8, .bytes = std::size_t{8} << 20};

/// One table's rows read ahead on the origin while the destination writes. A thread of its
/// own fetches them from a TableReader, with the blobs and arrays they hold (OriginContents),
/// into a bounded queue, and the job's thread takes them from it. While it reads, that thread
/// alone uses the reader, the origin attachment and its snapshot; stop() gives them back. The
/// rows cross packed, as plain bytes, into a message of the job's thread's own.
class ReadAhead {
public:
    ReadAhead(db::Connection& origin, db::BulkTransaction& snapshot, TableReader& reader,
              OriginContents contents, QueueBounds bounds);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { stop(); }

    /// A message for next() to fill: of the types of the reader's rows, made on the calling
    /// thread.
    db::Message rowMessage() const;

    /// Starts reading where the reader's cursor stands, for rows of the layout of `row`
    /// (rowMessage()).
    void start(const db::Message& row);
    /// Stops the reading thread and drops what it read ahead: the reader and the origin are
    /// the caller's again.
    void stop() noexcept;

    /// The next row into `row`; false after the last. Blobs that went ahead of it in chunks are
    /// written on the way, in `load` on `destination`. Throws what stopped the reading, once
    /// the rows read before are taken.
    bool next(db::Message& row, db::Connection& destination, db::BulkTransaction& load);
    /// The contents of the row next() gave.
    std::span<const FetchedContent> contents() const { return current_; }

private:
    void read() noexcept;
    db::BlobId writeAhead(BlobChunk first, db::Connection& destination, db::BulkTransaction& load);

    db::Connection& origin_;
    db::BulkTransaction& snapshot_;
    TableReader& reader_;
    OriginContents contents_;
    const QueueBounds bounds_;
    std::unique_ptr<BoundedQueue<FetchedPiece>> queue_;
    std::thread thread_;
    /// The writer's side: the block it takes rows from, the next of them and where it is
    /// packed, and the ids of the blobs written from chunks whose rows are still to come.
    FetchedBlock block_;
    unsigned at_ = 0;
    std::size_t packed_ = 0;
    std::deque<db::BlobId> written_;
    std::span<FetchedContent> current_;
};

} // namespace vessora::copy
