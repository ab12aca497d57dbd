#include "TableComparison.h"

#include "RowDigest.h"
#include "catalogue/TextReads.h"
#include "db/ArraySlice.h"
#include "db/Bulk.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "db/InlineBlob.h"
#include "db/ServerErrors.h"
#include "db/SqlText.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace vessora::verify {
namespace {

using catalogue::TableCopy;

using db::sqlName;

/// What one side holds of a table.
struct Side {
    std::int64_t rows = 0;
    std::optional<std::string> digest;
    /// The server's message when a destination value does not convert to the origin's type.
    std::string unconvertible;
};

/// True once the verification must end: asked for, or the other side failed.
using Halt = std::function<bool()>;

const char* const interrupted = "interrupted";

/// Which side a statement reads.
enum class Reading { Origin, Destination };

/// The rows' copied columns, then the inline content of the blob columns of `inlined` (on the
/// destination, text converted to the origin's set where the sets differ).
std::string selectText(const TableCopy& t, const std::vector<db::InlineBlob>& inlined = {},
                       Reading side = Reading::Origin) {
    std::string columns;
    for (unsigned c = 0; c < t.columns.size(); ++c) {
        const auto b = std::find_if(inlined.begin(), inlined.end(),
                                    [&](const db::InlineBlob& i) { return i.blob == c; });
        const bool converted =
            side == Reading::Destination && b != inlined.end() && !b->originSet.empty();
        // The destination's values are read in the origin's row, converted by its server.
        const std::string item =
            side == Reading::Origin
                ? catalogue::readItem(t, t.columns[c], catalogue::ReadSide::Origin)
                : sqlName(t.columns[c]);
        columns += (columns.empty() ? "" : ", ") +
                   (converted ? db::largeBlobItem(sqlName(t.columns[c])) : item);
    }
    for (const db::InlineBlob& b : inlined)
        columns +=
            ", " + (side == Reading::Destination ? db::inlineBlobItem(sqlName(t.columns[b.blob]), b)
                                                 : db::inlineBlobItem(sqlName(t.columns[b.blob])));
    // A table without copied columns still has rows to count; each one hashes alike.
    return "SELECT " + (columns.empty() ? std::string("1") : columns) + " FROM " + sqlName(t.name);
}

std::int64_t countRows(db::Connection& c, const std::string& table) {
    db::BulkTransaction tx(c, db::TransactionOptions::readOnlySnapshot());
    db::Statement s(c, tx, "SELECT COUNT(*) FROM " + sqlName(table));
    db::Cursor cursor = s.open(tx);
    db::Message row = cursor.message();
    cursor.fetch(row);
    cursor.close();
    tx.commit();
    // BIGINT, but INTEGER in a database of dialect 1.
    return row.integer(0);
}

/// One side's array columns: their fields in the row (the table's columns come first) and a
/// slice reader for each, in the same order.
struct SideArrays {
    std::vector<HashedArray> hashed;
    std::vector<db::ArraySlice> slices;

    SideArrays(const TableCopy& t, bool origin) {
        for (const TableCopy::ArrayColumn& a : t.arrays) {
            const db::ArrayDescription& d = origin ? a.origin : a.destination;
            const auto at = std::find(t.columns.begin(), t.columns.end(), a.column);
            hashed.push_back({static_cast<unsigned>(at - t.columns.begin()), db::layoutText(d)});
            slices.emplace_back(d, t.name, a.column);
        }
    }
};

/// Fetches every row of `statement` laid out as `as` is into one reused message, and adds
/// each row's hash to the digest.
Side digestRows(db::Connection& c, db::BulkTransaction& tx, db::Statement& statement,
                const db::Message& as, const std::vector<db::InlineBlob>& inlined,
                SideArrays arrays, const Halt& halt) {
    RowHasher hasher(
        [&](const db::BlobId& id, const db::SegmentSink& sink) { db::readBlob(c, tx, id, sink); },
        inlined, arrays.hashed,
        [&](unsigned field, const db::BlobId& id) -> const std::vector<unsigned char>& {
            std::size_t i = 0;
            while (arrays.hashed[i].field != field)
                ++i;
            return arrays.slices[i].read(c, tx, id);
        });
    RowDigest digest;
    db::Cursor cursor = statement.openAs(tx, db::Message(), as);
    db::Message row = as;
    while (cursor.fetch(row)) {
        if (halt())
            throw db::Failure(interrupted);
        digest.add(hasher.hash(row));
    }
    cursor.close();
    return {digest.rows(), digest.hex(), {}};
}

/// The fields of the destination's rows, as its own columns give them.
std::vector<db::Field> destinationFields(db::Connection& c, const TableCopy& t) {
    db::BulkTransaction tx(c, db::TransactionOptions::readOnlySnapshot());
    std::vector<db::Field> fields = [&] {
        const db::Statement s(c, tx, selectText(t));
        return s.outputMessage().layout().fields;
    }();
    tx.commit();
    return fields;
}

/// The server cannot give a destination value in the origin's type: the rows differ.
bool unconvertible(const db::Failure& f) {
    return db::classify(f) == db::ServerFailure::ValueDoesNotFit;
}

/// The digest of the destination's rows, read into the origin's row message built again on
/// the destination's side from its fields.
Side destinationDigest(db::Connection& c, const TableCopy& t, const db::MessageLayout& origin,
                       const std::vector<db::InlineBlob>& inlined, const Halt& halt) {
    db::BulkTransaction tx(c, db::TransactionOptions::readOnlySnapshot());
    db::Statement s(c, tx, selectText(t, inlined, Reading::Destination));
    const db::Message as(origin.fields);
    try {
        Side side = digestRows(c, tx, s, as, inlined, SideArrays(t, false), halt);
        tx.commit();
        return side;
    } catch (const db::Failure& f) {
        if (!unconvertible(f))
            throw;
        tx.rollback();
        return {countRows(c, t.name), std::string(), f.what()};
    }
}

/// The work of one side, asking `halt` between rows.
using SideWork = std::function<void(const Halt& halt)>;

[[noreturn]] void failOn(const std::string& table, const char* side, const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const db::Failure& f) {
        throw db::Failure("The verification cannot read table " + sqlName(table) + " in the " +
                              side + ": " + f.what(),
                          f.server());
    }
}

/// Runs `origin` on this thread and `destination` on a thread of its own; a failure of either
/// ends the other at its next row. Throws the first failure, naming the table and its side.
void onBothSides(const std::string& table, const StopRequest& stop, const SideWork& origin,
                 const SideWork& destination) {
    std::atomic<bool> failed{false};
    std::atomic<int> first{-1};
    const Halt halt = [&] { return failed.load() || (stop && stop()); };
    auto attempt = [&](const SideWork& work, int side) -> std::exception_ptr {
        try {
            work(halt);
            return nullptr;
        } catch (...) {
            int none = -1;
            first.compare_exchange_strong(none, side);
            failed = true;
            return std::current_exception();
        }
    };
    std::exception_ptr failures[2];
    std::thread other([&] { failures[1] = attempt(destination, 1); });
    failures[0] = attempt(origin, 0);
    other.join();
    if (first < 0)
        return;
    if (stop && stop())
        throw db::Failure(interrupted);
    failOn(table, first == 0 ? "origin" : "destination", failures[first]);
}

} // namespace

TableResult compareTable(const JobLink& link, const TableCopy& t, bool rows,
                         const StopRequest& stop) {
    if (stop && stop())
        throw db::Failure(interrupted);
    Side origin;
    Side destination;
    if (!rows) {
        onBothSides(
            t.name, stop, [&](const Halt&) { origin.rows = countRows(link.origin, t.name); },
            [&](const Halt&) { destination.rows = countRows(link.destination, t.name); });
    } else {
        // The origin's statement first: the destination's rows are read as its fields say.
        std::optional<db::BulkTransaction> tx;
        std::optional<db::Statement> select;
        db::Message out;
        std::vector<db::InlineBlob> inlined;
        try {
            tx.emplace(link.origin, db::TransactionOptions::readOnlySnapshot());
            select.emplace(link.origin, *tx, selectText(t));
            out = select->outputMessage();
        } catch (...) {
            failOn(t.name, "origin", std::current_exception());
        }
        // Both sides hash the same bytes of a blob: inline only where they hold them alike.
        db::MessageLayout theirs;
        try {
            theirs.fields = destinationFields(link.destination, t);
        } catch (...) {
            failOn(t.name, "destination", std::current_exception());
        }
        try {
            inlined = db::chooseInline(out.layout(), theirs, t.columns.size(),
                                       db::characterSetsOf(link.origin, *tx));
            if (!inlined.empty()) {
                select.emplace(link.origin, *tx, selectText(t, inlined));
                out = select->outputMessage();
            }
        } catch (...) {
            failOn(t.name, "origin", std::current_exception());
        }
        onBothSides(
            t.name, stop,
            [&](const Halt& halt) {
                origin =
                    digestRows(link.origin, *tx, *select, out, inlined, SideArrays(t, true), halt);
                select.reset();
                tx->commit();
            },
            [&](const Halt& halt) {
                destination = destinationDigest(link.destination, t, out.layout(), inlined, halt);
            });
    }
    TableResult result;
    result.table = t.name;
    result.originRows = origin.rows;
    result.destinationRows = destination.rows;
    result.originDigest = origin.digest;
    result.destinationDigest = destination.digest;
    result.unconvertible = destination.unconvertible;
    return result;
}

} // namespace vessora::verify
