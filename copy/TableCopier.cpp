#include "TableCopier.h"

#include "ArrayColumns.h"
#include "CheckDeferral.h"
#include "ResumePoint.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "db/InlineBlob.h"
#include "db/ServerErrors.h"
#include "db/ValueLiteral.h"
#include "prep/PhaseTable.h"

#include <algorithm>
#include <chrono>
#include <firebird/Interface.h>
#include <map>
#include <memory>
#include <thread>

namespace vessora::copy {
namespace {

using catalogue::TableCopy;

/// Limits of one EXECUTE BLOCK: its text, its parameters and its input message.
constexpr std::size_t blockTextLimit = 60000;
constexpr std::size_t blockParameterLimit = 1200;
constexpr std::size_t blockMessageLimit = 60000;
constexpr unsigned blockRowLimit = 200;
/// Rows with small blobs go in blocks of their own, with the blobs' content inline; the row
/// grows by a blob's largest inline content, so no more columns are inlined than leave such a
/// block this many rows.
constexpr unsigned inlineBlockRows = 4;

std::string sqlName(const std::string& name) {
    return prep::delimitedIdentifier(name);
}

/// A load into `table` that reserves it for its whole length (commits retaining keep the
/// reservation), so that no other writer's row lands among the copy's. Another attachment's
/// unfinished change to the table is the failure that names it. With `settle`, a conflict is
/// tried again for some seconds first: the transaction of a copy that was stopped may not be
/// rolled back by the server yet.
db::BulkTransaction reservedLoad(db::Connection& destination, const std::string& table,
                                 const std::string& resumeCommand, bool settle) {
    for (int tries = 1;; ++tries) {
        try {
            return db::BulkTransaction(destination, db::TransactionOptions::loadInto(table));
        } catch (const db::Failure& f) {
            if (db::classify(f) != db::ServerFailure::LockConflict)
                throw;
            if (settle && tries < 40) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                continue;
            }
            throw db::Failure("The copy cannot write into table " + sqlName(table) +
                                  ": another attachment is writing into it; close it and run " +
                                  resumeCommand + " again",
                              f.server());
        }
    }
}

/// Bytes a field's value takes in a message.
unsigned valueSize(const db::Field& f) {
    return f.type == SQL_VARYING ? f.length + 2 : f.length;
}

/// 0, 1, ... n - 1.
std::vector<unsigned> firstFields(std::size_t n) {
    std::vector<unsigned> fields(n);
    for (unsigned i = 0; i < n; ++i)
        fields[i] = i;
    return fields;
}

} // namespace

std::string columnList(const std::vector<std::string>& columns) {
    std::string text;
    for (const std::string& c : columns)
        text += (text.empty() ? "" : ", ") + sqlName(c);
    return text;
}

/// One call of copyRows: the origin cursor, the destination's statements and transaction, and
/// where the copy stands.
struct TableCopier::Run {
    TableCopier& owner;
    const TableCopy& t;
    const catalogue::Table& dt;
    TableProgress& progress;
    CommitLog& log;
    /// The key the rows are read in order of; empty when the table has none (or the origin
    /// lacks one of its columns).
    std::vector<std::string> key;
    std::vector<unsigned> keyFields;
    std::vector<unsigned> deferredFields;
    std::vector<unsigned> blobFields;
    /// Blob columns whose small values travel inline, read as octets beside their ids (their
    /// inline fields follow the table's columns in the row), as db::chooseInline picks them.
    /// None on the row-by-row path.
    std::vector<db::InlineBlob> inlined;
    /// Arrays cannot be parameters of an EXECUTE BLOCK: a table with any goes row by row.
    ArrayColumns arrays;
    bool blocks() const {
        return owner.settings_.path == WritePath::ExecuteBlock && arrays.empty();
    }

    std::unique_ptr<db::Statement> select;
    db::Cursor cursor;
    /// The fetched row: the table's columns, then the inline contents.
    db::Message row;
    /// The single INSERT's parameters, the row's first fields, when inline contents follow
    /// them (else the row itself is its message).
    db::Message columns;

    std::optional<db::BulkTransaction> tx;
    std::unique_ptr<db::Statement> insertOne;
    struct Block {
        std::unique_ptr<db::Statement> statement;
        db::Message parameters;
        unsigned rows = 0;
    };
    /// Rows sent in blocks: the fields of the row that fill each column's parameter (its
    /// inline field, for a blob sent inline), the full block and one of fewer rows for the end.
    struct Lane {
        std::vector<unsigned> source;
        Block block;
        /// Blocks of fewer rows, by their rows, for a block cut short by a commit.
        std::map<unsigned, Block> tails;
        unsigned pending = 0;
    };
    /// Rows whose blobs are null or went by segments, and rows with small blobs inline.
    Lane plain;
    Lane small;
    /// Rows to send one at a time before blocks again, after a block the server refused.
    std::int64_t singleRows = 0;

    /// The key of the last row added, and of the last row committed, where a reopened cursor
    /// goes on (in the origin's types); none before the first.
    std::optional<db::Message> lastRow;
    std::optional<db::Message> lastCommitted;
    /// Where a resumed table went on from (no rows: its start).
    ResumePoint start;
    /// The table resumes a copy that stopped: its reservation waits a little for that copy's
    /// transaction to be rolled back.
    bool resumed = false;
    /// Rows committed by this call, and added since its last commit.
    std::int64_t committed = 0;
    std::int64_t sinceCommit = 0;

    Run(TableCopier& o, const TableCopy& table, const catalogue::Table& destination,
        TableProgress& p, CommitLog& l)
        : owner(o), t(table), dt(destination), progress(p), log(l), key(copiedKey(table)),
          arrays(table) {
        for (const std::string& k : key)
            keyFields.push_back(static_cast<unsigned>(
                std::find(t.columns.begin(), t.columns.end(), k) - t.columns.begin()));
        for (const std::string& d : t.deferred)
            deferredFields.push_back(static_cast<unsigned>(
                std::find(t.columns.begin(), t.columns.end(), d) - t.columns.begin()));
    }

    db::Connection& origin() { return owner.link_.origin; }
    db::Connection& destination() { return owner.link_.destination; }
    db::BulkTransaction& snapshot() { return owner.link_.snapshot; }

    std::string selectText(const std::string& where) const {
        std::string sql = "SELECT " + columnList(t.columns);
        for (const db::InlineBlob& b : inlined)
            sql += ", " + db::inlineBlobItem(sqlName(t.columns[b.blob]));
        sql += " FROM " + sqlName(t.name);
        if (!where.empty())
            sql += " WHERE " + where;
        if (!key.empty())
            sql += " ORDER BY " + columnList(key);
        return sql;
    }

    /// Opens the origin cursor at the start, or after the key `after` (its fields in the key's
    /// order).
    void openCursor(const db::Message* after = nullptr) {
        cursor.close();
        std::vector<unsigned> order;
        const std::string where = after ? afterKey(key, order) : std::string();
        select = std::make_unique<db::Statement>(origin(), snapshot(), selectText(where));
        cursor = after ? select->open(snapshot(), after->subset(order)) : select->open(snapshot());
        row = cursor.message();
        blobFields.clear();
        for (unsigned i = 0; i < row.size(); ++i)
            if (row.field(i).type == SQL_BLOB)
                blobFields.push_back(i);
        columnsOfRow();
    }

    /// Chooses the blob columns sent inline, from both sides' types. Before the first cursor.
    void chooseInline() {
        if (!blocks() || t.columns.empty())
            return;
        const std::string plainSelect =
            "SELECT " + columnList(t.columns) + " FROM " + sqlName(t.name);
        const db::Statement o(origin(), snapshot(), plainSelect);
        const db::Message from = o.outputMessage();
        db::BulkTransaction read(destination(), db::TransactionOptions::readOnlySnapshot());
        const db::Message to = [&] {
            const db::Statement d(destination(), read, plainSelect);
            return d.outputMessage();
        }();
        read.commit();
        inlined = db::chooseInline(
            from.layout(), to.layout(), t.columns.size(),
            std::min<std::size_t>(db::inlineRowBytes, blockMessageLimit / inlineBlockRows),
            db::characterSetsOf(origin(), snapshot()));
    }

    /// The single INSERT's message, when the row has more fields than the table's columns.
    void columnsOfRow() {
        if (inlined.empty())
            return;
        columns = row.subset(firstFields(t.columns.size()));
    }

    /// Where an interrupted copy stands: after the last key the copy itself committed, in the
    /// origin's order, once the destination is shown to hold just the rows up to it; or
    /// (without a key) no rows at all, since the table then starts over.
    void openForResume() {
        if (key.empty()) {
            // In the load's own transaction: no other writer comes in between.
            if (!tx)
                startLoad();
            db::Statement remove(destination(), *tx, "DELETE FROM " + sqlName(t.name));
            remove.execute(*tx);
            tx->commitRetaining();
            openCursor();
            return;
        }
        const CommitPoints recorded = log.recorded();
        start = resumePoint(t, recorded, origin(), snapshot(), destination(),
                            owner.settings_.resumeCommand);
        // The count shows the stopped run's last commit done: it is confirmed. Not shown, it
        // stays pending: the server may still be carrying it out, and this run's first rows
        // then meet its rows and find the point again.
        if (recorded.pending && start.rows == recorded.pending->rows)
            log.confirmed();
        openAfterStart();
    }

    /// Opens the origin cursor after the point the table resumed from.
    void openAfterStart() {
        if (start.key.empty()) {
            openCursor();
            return;
        }
        const db::Message after = keyMessage(start.key);
        openCursor(&after);
    }

    void startLoad() {
        tx.reset();
        tx.emplace(reservedLoad(destination(), t.name, owner.settings_.resumeCommand, resumed));
    }

    void prepareWrites() {
        if (!tx)
            startLoad();
        std::string marks;
        for (std::size_t i = 0; i < t.columns.size(); ++i)
            marks += i ? ", ?" : "?";
        insertOne =
            std::make_unique<db::Statement>(destination(), *tx,
                                            "INSERT INTO " + sqlName(t.name) + " (" +
                                                columnList(t.columns) + ") VALUES (" + marks + ")");
        if (!blocks())
            return;
        plain.source.clear();
        for (unsigned c = 0; c < t.columns.size(); ++c)
            plain.source.push_back(c);
        plain.block = makeBlock(plain.source, blockRows(plain.source));
        if (inlined.empty())
            return;
        small.source = plain.source;
        for (const db::InlineBlob& b : inlined)
            small.source[b.blob] = b.content;
        small.block = makeBlock(small.source, blockRows(small.source));
    }

    /// Rows an EXECUTE BLOCK carries, within the server's limits on text, parameters and
    /// message length.
    unsigned blockRows(const std::vector<unsigned>& source) const {
        const std::size_t n = std::max<std::size_t>(1, t.columns.size());
        std::size_t text = 40;
        for (const std::string& c : t.columns)
            text += 30 + sqlName(t.name).size() + sqlName(c).size() + 8;
        text += 20 + sqlName(t.name).size() + columnList(t.columns).size() + 8 * n;
        // A field, its null flag and at most the alignment of the next.
        std::size_t length = 0;
        for (unsigned f : source)
            length += valueSize(row.field(f)) + 2 + 8;
        std::size_t rows = blockRowLimit;
        rows = std::min(rows, blockTextLimit / text);
        rows = std::min(rows, blockParameterLimit / n);
        rows = std::min(rows, blockMessageLimit / std::max<std::size_t>(1, length));
        return static_cast<unsigned>(std::max<std::size_t>(1, rows));
    }

    /// An EXECUTE BLOCK that inserts `rows` rows, its parameters filled from the row's fields
    /// `source` (a column's own type, or octets inline that the server stores in its blob).
    Block makeBlock(const std::vector<unsigned>& source, unsigned rows) {
        const std::size_t n = t.columns.size();
        std::string sql = "EXECUTE BLOCK (";
        std::string body;
        for (unsigned r = 0; r < rows; ++r) {
            body += "INSERT INTO " + sqlName(t.name) + " (" + columnList(t.columns) + ") VALUES (";
            for (std::size_t c = 0; c < n; ++c) {
                const std::string p = "P" + std::to_string(r * n + c);
                const std::string type = source[c] == c ? "TYPE OF COLUMN " + sqlName(t.name) +
                                                              "." + sqlName(t.columns[c])
                                                        : inlineParameterType(source[c]);
                sql += (r || c ? ", " : "") + p + " " + type + " = ?";
                body += (c ? ", :" : ":") + p;
            }
            body += "); ";
        }
        sql += ") AS BEGIN " + body + "END";
        Block b;
        std::vector<db::Field> fields;
        for (unsigned r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < n; ++c)
                fields.push_back(row.field(source[c]));
        b.parameters = db::Message(fields);
        b.statement = std::make_unique<db::Statement>(destination(), *tx, sql);
        b.rows = rows;
        return b;
    }

    /// The declared type of a block's parameter that inline content field `content` fills:
    /// the origin's bytes, which the destination server converts when the sets differ.
    std::string inlineParameterType(unsigned content) const {
        const auto b = std::find_if(inlined.begin(), inlined.end(),
                                    [&](const db::InlineBlob& i) { return i.content == content; });
        const std::string set =
            b == inlined.end() || b->originSet.empty() ? std::string("OCTETS") : b->originSet;
        return "VARCHAR(" + std::to_string(db::inlineBlobBytes) + ") CHARACTER SET " + set;
    }

    /// The lane of the fetched row: `small` when a blob goes inline, else `plain`. Null when
    /// a blob of an inlined column is too large for it: the row's blobs then go by segments.
    Lane* laneOfRow() {
        bool any = false;
        for (const db::InlineBlob& b : inlined) {
            if (row.isNull(b.blob))
                continue;
            if (row.isNull(b.content))
                return nullptr;
            any = true;
        }
        return any ? &small : &plain;
    }

    bool isInlined(unsigned field) const {
        return std::any_of(inlined.begin(), inlined.end(),
                           [&](const db::InlineBlob& b) { return b.blob == field; });
    }

    /// Copies the blobs of the fetched row into new destination blobs, in place: all of them,
    /// or those that do not go inline.
    void copyBlobs(bool all) {
        for (unsigned i : blobFields) {
            if (row.isNull(i) || (!all && isInlined(i)))
                continue;
            const db::BlobId id = row.blobId(i);
            row.setBlobId(i, db::writeBlob(destination(), *tx, [&](const db::SegmentSink& w) {
                              db::readBlob(origin(), snapshot(), id, w);
                          }));
        }
    }

    void sendBlock(Block& b) { b.statement->execute(*tx, b.parameters); }

    /// Sends what the lane's block holds (through a statement of exactly that many rows).
    void flushPending(Lane& lane) {
        if (lane.pending == 0)
            return;
        if (lane.pending == lane.block.rows) {
            sendBlock(lane.block);
        } else {
            // A handful of sizes recur (the rows left before each commit); more are made anew.
            if (lane.tails.size() >= 8 && !lane.tails.count(lane.pending))
                lane.tails.clear();
            auto tail = lane.tails.find(lane.pending);
            if (tail == lane.tails.end())
                tail = lane.tails.emplace(lane.pending, makeBlock(lane.source, lane.pending)).first;
            Block& b = tail->second;
            const auto fields = static_cast<unsigned>(lane.pending * t.columns.size());
            for (unsigned i = 0; i < fields; ++i)
                b.parameters.copyField(i, lane.block.parameters, i);
            sendBlock(b);
        }
        lane.pending = 0;
    }

    void dropPending() {
        plain.pending = 0;
        small.pending = 0;
    }

    /// Sends what both lanes hold and commits: the rows since the last commit, at most
    /// --commit-every of them.
    void commit() {
        flushPending(plain);
        flushPending(small);
        commitSent();
        committed += sinceCommit;
        sinceCommit = 0;
        lastCommitted = lastRow;
    }

    /// Commits the rows sent, retaining the transaction and so the table's reservation; the
    /// resume point recorded pending before and confirmed after (a stop between the two steps
    /// leaves both; a resume tells them apart by the row count).
    void commitSent() {
        const bool point = !key.empty() && sinceCommit > 0;
        if (point)
            log.pending({start.rows + committed + sinceCommit,
                         keyOf(*lastRow, firstFields(lastRow->size()))});
        tx->commitRetaining();
        if (point)
            log.confirmed();
    }

    /// Adds the fetched row; sends a block when it is full.
    void add() {
        for (unsigned i : deferredFields)
            row.setNull(i);
        if (!blocks() || singleRows > 0) {
            copyBlobs(true);
            arrays.copy(row, origin(), snapshot(), destination(), *tx);
            if (inlined.empty()) {
                insertOne->execute(*tx, row);
            } else {
                for (unsigned c = 0; c < t.columns.size(); ++c)
                    columns.copyField(c, row, c);
                insertOne->execute(*tx, columns);
            }
            if (singleRows > 0)
                --singleRows;
        } else {
            Lane* lane = laneOfRow();
            copyBlobs(lane == nullptr);
            if (!lane)
                lane = &plain;
            const std::size_t n = t.columns.size();
            for (std::size_t c = 0; c < n; ++c)
                lane->block.parameters.copyField(static_cast<unsigned>(lane->pending * n + c), row,
                                                 lane->source[c]);
            if (++lane->pending == lane->block.rows) {
                sendBlock(lane->block);
                lane->pending = 0;
            }
        }
        rememberKey();
        ++sinceCommit;
        progress.done.fetch_add(1, std::memory_order_relaxed);
    }

    /// Keeps the key of the fetched row, the last added.
    void rememberKey() {
        if (keyFields.empty())
            return;
        if (!lastRow) {
            lastRow = row.subset(keyFields);
            return;
        }
        for (unsigned k = 0; k < keyFields.size(); ++k)
            lastRow->copyField(k, row, keyFields[k]);
    }

    /// After a refused block: the rows since the last commit are rolled back and read again,
    /// to be sent one at a time, so that the row the server refuses is known.
    void retryOneByOne() {
        tx->rollback();
        startLoad();
        progress.done.fetch_sub(sinceCommit, std::memory_order_relaxed);
        singleRows = sinceCommit + 1;
        sinceCommit = 0;
        dropPending();
        lastRow = lastCommitted;
        if (key.empty()) {
            // Without a key the order is the origin's own, the same in the same snapshot.
            openCursor();
            for (std::int64_t i = 0; i < committed && cursor.fetch(row); ++i) {
            }
        } else if (lastCommitted) {
            openCursor(&*lastCommitted);
        } else {
            openAfterStart();
        }
    }

    /// A resumed table whose first rows meet the rows of the run that stopped: that run's
    /// attachment is gone, but the server may not have rolled its transaction back yet, or may
    /// still be carrying out the commit it had asked for (so the resume point is found again).
    /// Everything since is dropped and the resume starts again.
    void resumeAgain() {
        tx->rollback();
        startLoad();
        progress.done.fetch_sub(sinceCommit, std::memory_order_relaxed);
        sinceCommit = 0;
        dropPending();
        singleRows = 0;
        lastRow.reset();
        openForResume();
    }

    /// The failure of the fetched row: the table, the column the destination refuses (found
    /// by casting each value to its column's type), the row's key and the server's text.
    [[noreturn]] void fail(const db::Failure& f) {
        std::string column;
        for (std::size_t c = 0; c < t.columns.size() && column.empty(); ++c) {
            const db::Field& field = row.field(static_cast<unsigned>(c));
            const catalogue::Column* dc = dt.column(t.columns[c]);
            if (row.isNull(static_cast<unsigned>(c))) {
                if (dc && !dc->nullable &&
                    std::find(deferredFields.begin(), deferredFields.end(), c) ==
                        deferredFields.end())
                    column = t.columns[c];
                continue;
            }
            if (field.type == SQL_BLOB || field.type == SQL_ARRAY)
                continue;
            try {
                castOnDestination(c);
            } catch (const db::Failure&) {
                column = t.columns[c];
            }
        }
        // The rows sent one at a time before this one are good: they are committed with the
        // rest, and a resume goes on from here.
        try {
            commitSent();
        } catch (const db::Failure&) {
        }
        std::string where = "table " + sqlName(t.name);
        if (!column.empty())
            where += ", column " + sqlName(column);
        where += ", " + rowName();
        throw db::Failure("The copy stopped at " + where + ": " + f.what() +
                              "\nThe rows committed before it stay; mend the cause, then run " +
                              owner.settings_.resumeCommand + " again to resume" +
                              (db::classify(f) == db::ServerFailure::CheckViolation &&
                                       !owner.settings_.deferChecks
                                   ? checkViolationAdvice(f.what(), owner.settings_.resumeCommand)
                                   : std::string()),
                          f.server());
    }

    void castOnDestination(std::size_t c) {
        db::BulkTransaction check(destination(), db::TransactionOptions::readOnlySnapshot());
        db::Statement cast(destination(), check,
                           "SELECT CAST(? AS TYPE OF COLUMN " + sqlName(t.name) + "." +
                               sqlName(t.columns[c]) + ") FROM RDB$DATABASE");
        db::Cursor cursor = cast.open(check, row.subset({static_cast<unsigned>(c)}));
        db::Message out = cursor.message();
        cursor.fetch(out);
    }

    /// "the row with key ID = 42" (its values as SQL literals: CODE = 'O''Brien'), or
    /// "row N" of a table without a key.
    std::string rowName() {
        if (key.empty())
            return "row " + std::to_string(committed + sinceCommit + 1) + " of the origin's order";
        std::string text = "the row with key ";
        for (std::size_t i = 0; i < key.size(); ++i) {
            text += (i ? ", " : "") + key[i] + " = ";
            try {
                text += valueText(keyFields[i]);
            } catch (const db::Failure&) {
                text += "?";
            }
        }
        return text;
    }

    /// A value of the fetched row as an SQL literal, converted by the origin server.
    std::string valueText(unsigned field) {
        return db::valueLiteral(origin(), snapshot(), row, field);
    }
};

TableCopier::TableCopier(WorkerLink link, const CopySettings& settings, const StopRequest& stop)
    : link_(link), settings_(settings), stop_(stop) {}

std::int64_t TableCopier::copyRows(const TableCopy& table, const catalogue::Table& destinationTable,
                                   bool resume, TableProgress& progress, CommitLog& log) {
    Run run(*this, table, destinationTable, progress, log);
    run.resumed = resume;
    run.chooseInline();
    if (resume)
        run.openForResume();
    else
        run.openCursor();
    run.prepareWrites();
    int waits = 0;
    for (;;) {
        try {
            while (run.cursor.fetch(run.row)) {
                if (stop_ && stop_())
                    throw db::Failure("interrupted: what is committed stays; run " +
                                      settings_.resumeCommand + " again to resume");
                run.add();
                // Counted over both lanes: a block that is not full is sent short.
                if (run.sinceCommit >= settings_.commitEvery)
                    run.commit();
            }
            run.commit();
            run.tx->commit();
            break;
        } catch (const db::Failure& f) {
            const db::ServerFailure kind = db::classify(f);
            // The program's own stop, or an attachment lost: nothing to find out row by row.
            if (kind == db::ServerFailure::None || kind == db::ServerFailure::ConnectionLost)
                throw;
            // The stopped run's rows, not yet rolled back by the server: wait a little for it.
            const bool theirs =
                kind == db::ServerFailure::DuplicateKey || kind == db::ServerFailure::LockConflict;
            if (resume && run.committed == 0 && theirs && waits < 40) {
                ++waits;
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                run.resumeAgain();
                continue;
            }
            // A refused block: find its row. A refused single row: that row is the failure.
            if (run.singleRows == 0 && run.blocks()) {
                run.retryOneByOne();
                continue;
            }
            run.fail(f);
        }
    }
    run.cursor.close();
    return run.committed;
}

std::int64_t TableCopier::expectComplete(const TableCopy& t) {
    const std::int64_t read = tableRows(link_.origin, link_.snapshot, t.name);
    db::BulkTransaction look(link_.destination, db::TransactionOptions::readOnlySnapshot());
    const std::int64_t held = tableRows(link_.destination, look, t.name);
    look.commit();
    if (held != read)
        throw db::Failure("The copy of table " + sqlName(t.name) +
                          " is not complete: the destination holds " + std::to_string(held) +
                          " rows, the origin's snapshot " + std::to_string(read) +
                          ". Find what else writes into it, then run " + settings_.resumeCommand +
                          " --truncate to copy it again");
    return held;
}

void TableCopier::setDeferred(const TableCopy& t) {
    std::vector<std::string> columns = t.deferred;
    columns.insert(columns.end(), t.key.begin(), t.key.end());
    std::string notNull;
    for (const std::string& d : t.deferred)
        notNull += (notNull.empty() ? "" : " OR ") + sqlName(d) + " IS NOT NULL";
    db::Statement select(link_.origin, link_.snapshot,
                         "SELECT " + columnList(columns) + " FROM " + sqlName(t.name) + " WHERE " +
                             notNull);
    std::string set;
    for (const std::string& d : t.deferred)
        set += (set.empty() ? "" : ", ") + sqlName(d) + " = ?";
    std::string where;
    for (const std::string& k : t.key)
        where += (where.empty() ? "" : " AND ") + sqlName(k) + " = ?";
    db::BulkTransaction tx =
        reservedLoad(link_.destination, t.name, settings_.resumeCommand, false);
    db::Statement update(link_.destination, tx,
                         "UPDATE " + sqlName(t.name) + " SET " + set + " WHERE " + where);
    db::Cursor cursor = select.open(link_.snapshot);
    db::Message row = cursor.message();
    std::int64_t since = 0;
    while (cursor.fetch(row)) {
        if (stop_ && stop_())
            throw db::Failure("interrupted: what is committed stays; run " +
                              settings_.resumeCommand + " again to resume");
        update.execute(tx, row);
        if (++since >= settings_.commitEvery) {
            tx.commitRetaining();
            since = 0;
        }
    }
    cursor.close();
    tx.commit();
}

} // namespace vessora::copy
