/*
 * Moves one table's rows from a reading thread to the job's thread through a bounded queue. read()
 * fetches each row with its blob and array contents and packs rows into blocks. It pushes those
 * blocks, and ahead of them the chunks of blobs that are streamed in parts. next() pops blocks,
 * writes streamed blobs as their chunks arrive, and unpacks one row at a time, pairing each
 * streamed content with the next written blob id. start() must come before next(); stop() cancels
 * the queue, joins the thread and clears the consumer's state.
 */
#include "ReadAhead.h"

#include "db/Failure.h"

#include <algorithm>
#include <utility>

namespace vessora::copy {
namespace {

/// The consumer went away: the reading ends where it is.
struct Cancelled {};

/// The bytes a content holds, as the queue counts them (with what its entry costs).
std::size_t bytesOf(const FetchedContent& c) {
    // sizeof c counts the entry even when it holds no bytes, and capacity is what the buffer
    // really occupies.
    return sizeof c + c.bytes.capacity();
}

/// Whether messages of `a` and `b` hold values of the same types: what unpack() needs.
bool sameTypes(const db::MessageLayout& a, const db::MessageLayout& b) {
    return std::equal(a.fields.begin(), a.fields.end(), b.fields.begin(), b.fields.end(),
                      [](const db::Field& x, const db::Field& y) {
                          // Only type and length are compared; the four-iterator std::equal also
                          // requires the same number of fields.
                          return x.type == y.type && x.length == y.length;
                      });
}

} // namespace

ReadAhead::ReadAhead(db::Connection& origin, db::BulkTransaction& snapshot, TableReader& reader,
                     OriginContents contents, QueueBounds bounds)
    : origin_(origin), snapshot_(snapshot), reader_(reader), contents_(std::move(contents)),
      bounds_(bounds) {}

db::Message ReadAhead::rowMessage() const {
    return db::Message(reader_.row().layout().fields);
}

void ReadAhead::start(const db::Message& row) {
    // Any reading already under way is stopped first, so start() may be called again.
    stop();
    if (!sameTypes(row.layout(), reader_.row().layout()))
        throw db::Failure("The rows read ahead are of other types than the writer's message");
    queue_ = std::make_unique<BoundedQueue<FetchedPiece>>(bounds_);
    thread_ = std::thread([this] { read(); });
}

void ReadAhead::stop() noexcept {
    if (queue_)
        queue_->cancel();
    if (thread_.joinable())
        thread_.join();
    block_ = FetchedBlock();
    at_ = 0;
    packed_ = 0;
    written_.clear();
    current_ = {};
}

void ReadAhead::read() noexcept {
    try {
        FetchedBlock block;
        std::vector<FetchedContent> pending;
        const auto send = [&] {
            if (block.count == 0)
                return;
            const std::size_t bytes = block.bytes;
            // std::exchange hands the block over and leaves an empty one for the next rows; a
            // false push means the queue was cancelled.
            if (!queue_->push({.isChunk = false, .rows = std::exchange(block, {}), .chunk = {}},
                              bytes))
                throw Cancelled{};
        };
        // A chunk goes after the rows before its own, which follows it.
        const auto ahead = [&](BlobChunk chunk) {
            // Rows already fetched go first, so a row's blob chunks reach next() after the earlier
            // rows and before the block that holds the row.
            send();
            const std::size_t bytes = chunk.bytes.capacity();
            if (!queue_->push({.isChunk = true, .rows = {}, .chunk = std::move(chunk)}, bytes))
                throw Cancelled{};
        };
        while (reader_.next()) {
            const db::Message& row = reader_.row();
            pending.clear();
            contents_.read(origin_, snapshot_, row, reader_.blobFields(), pending, ahead);
            const std::size_t packed = block.rows.size();
            row.pack(block.rows);
            // Adds only the bytes that this row's packing appended.
            block.bytes += block.rows.size() - packed;
            for (FetchedContent& c : pending) {
                block.bytes += bytesOf(c);
                block.contents.push_back(std::move(c));
            }
            // contentEnds[i] marks where row i's contents end in block.contents, which gives
            // next() each row's slice.
            block.contentEnds.push_back(block.contents.size());
            if (++block.count == readAheadRows || block.bytes >= readAheadBlockBytes)
                send();
        }
        send();
        queue_->finish();
    } catch (const Cancelled&) {
    } catch (...) {
        queue_->finish(std::current_exception());
    }
}

bool ReadAhead::next(db::Message& row, db::Connection& destination, db::BulkTransaction& load) {
    // Chunks that arrive between blocks are written at once, and their ids wait in written_ for
    // the rows that refer to them.
    while (at_ == block_.count) {
        std::optional<FetchedPiece> piece = queue_->pop();
        if (!piece)
            return false;
        if (piece->isChunk) {
            written_.push_back(writeAhead(std::move(piece->chunk), destination, load));
            continue;
        }
        block_ = std::move(piece->rows);
        at_ = 0;
        packed_ = 0;
    }
    // packed_ is where the next row starts in the block's bytes; unpack() returns the offset just
    // past that row.
    packed_ = row.unpack(block_.rows, packed_);
    // With contentEnds {0, 2, 3}, row 0 has no contents, row 1 has [0, 2) and row 2 has [2, 3).
    const std::size_t first = at_ ? block_.contentEnds[at_ - 1] : 0;
    current_ = std::span(block_.contents).subspan(first, block_.contentEnds[at_] - first);
    for (FetchedContent& c : current_)
        if (c.streamed) {
            if (written_.empty())
                throw db::Failure("A blob read ahead of its row did not come before it");
            // Streamed contents take written ids first in, first out, in the order their chunks
            // were queued.
            c.written = written_.front();
            written_.pop_front();
        }
    ++at_;
    return true;
}

/// Writes the blob whose first chunk is `first`, taking its other chunks from the queue.
db::BlobId ReadAhead::writeAhead(BlobChunk first, db::Connection& destination,
                                 db::BulkTransaction& load) {
    return db::writeBlob(destination, load, [&](const db::SegmentSink& write) {
        BlobChunk chunk = std::move(first);
        for (;;) {
            if (!chunk.bytes.empty())
                write(chunk.bytes.data(), static_cast<unsigned>(chunk.bytes.size()));
            if (chunk.last)
                return;
            std::optional<FetchedPiece> piece = queue_->pop();
            // A block, or the end of the queue, before the last chunk means the blob was cut
            // short.
            if (!piece || !piece->isChunk)
                throw db::Failure("A blob read ahead of its row ended before its last part");
            chunk = std::move(piece->chunk);
        }
    });
}

} // namespace vessora::copy
