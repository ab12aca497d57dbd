// An application writing to the origin of bench/app-schema.txt while a migration runs: short
// transactions at a steady rate, each of a few rows, until it is told to stop.
//
//   vessora-bench-online-writer --profile FILE [--rate N] [--duration S] [--report FILE]
//                               [--base N] [--seed N]
//
// FILE is a connection file (Connection_Origem.conf). N transactions a second are started on
// a fixed schedule (default 200; 0: one after the other, flat out); a transaction that starts
// late counts its lateness and the schedule is kept, not shifted. It runs for S seconds (default:
// until SIGTERM or SIGINT), ends the transaction it is in, and writes its report.
//
// Transaction t (1, 2, ...) inserts the order BASE + t (the marker of t: one per transaction,
// never changed afterwards) and one to three of its items; then, in turn, one of: an update of
// an order's status and discount (ORDERS_BU caps the discount), of a product's stock
// (PRODUCTS_BU raises it to 0), of a customer's notes blob, of a payment's amount (PAYMENTS_AU
// then updates its order), a change of a payment's or an item's key, or the deletion of an item
// of the origin or of an item of its own. Every twentieth transaction (t a multiple of 20) is
// rolled back instead of committed, so the markers a destination must hold are those of BASE + t
// with t not a multiple of 20 up to the last transaction, less those that failed (the report
// counts them); and of a multiple of 20, none.
//
// The report file holds "name value" lines: committed, rolled_back, failed, transactions,
// last, base, seconds, rate (committed a second), target_rate, late (transactions that started
// more than 10 ms late), lateness_p50_ms, lateness_p99_ms, lateness_max_ms, stopped_ns (when the
// last transaction ended, nanoseconds since the epoch). The last lines printed are the committed
// rate and the counts. Exit status 0, or 1 with a message when it cannot attach or prepare.

#include "db/Bulk.h"
#include "db/Connection.h"
#include "db/Failure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vessora;
using Clock = std::chrono::steady_clock;

std::atomic<bool> stopRequested{false};
void requestStop(int) {
    stopRequested = true;
}

struct Settings {
    std::string profile;
    double rate = 200;
    double duration = 0;
    std::string report;
    std::int64_t base = 1'000'000'000'000;
    std::uint64_t seed = 1;
};

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "vessora-bench-online-writer: " << why
              << "\nusage: vessora-bench-online-writer --profile FILE [--rate N] [--duration S] "
                 "[--report FILE] [--base N] [--seed N]\n";
    std::exit(2);
}

double number(const std::string& option, const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || v < 0)
        usage(option + " takes a number from 0 up, not \"" + text + "\"");
    return v;
}

Settings parse(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            usage(option + " needs a value");
        const char* value = argv[++i];
        if (option == "--profile")
            s.profile = value;
        else if (option == "--rate")
            s.rate = number(option, value);
        else if (option == "--duration")
            s.duration = number(option, value);
        else if (option == "--report")
            s.report = value;
        else if (option == "--base")
            s.base = static_cast<std::int64_t>(number(option, value));
        else if (option == "--seed")
            s.seed = static_cast<std::uint64_t>(number(option, value));
        else
            usage("unknown option " + option);
    }
    if (s.profile.empty())
        usage("--profile is required");
    return s;
}

/// The highest ids of the origin's rows, which the changes pick among.
struct Extent {
    std::int64_t customers = 0, products = 0, orders = 0, items = 0, payments = 0;
};

std::int64_t single(db::Connection& c, db::BulkTransaction& t, const std::string& sql) {
    db::Statement s(c, t, sql);
    auto cursor = s.open(t);
    auto row = cursor.message();
    if (!cursor.fetch(row) || row.isNull(0))
        throw db::Failure("no value from: " + sql);
    return row.integer(0);
}

/// The origin's extent, below the writer's own ids (base and up).
Extent extentOf(db::Connection& c, std::int64_t base) {
    db::BulkTransaction t(c, db::TransactionOptions::readOnlySnapshot());
    const auto below = [&](const char* table) {
        return single(c, t,
                      std::string("SELECT CAST(COALESCE(MAX(ID), 0) AS BIGINT) FROM ") + table +
                          " WHERE ID < " + std::to_string(base));
    };
    Extent e{below("CUSTOMERS"), below("PRODUCTS"), below("ORDERS"), below("ORDER_ITEMS"),
             below("PAYMENTS")};
    t.commit();
    if (e.customers < 1 || e.products < 1 || e.orders < 1 || e.items < 1 || e.payments < 1)
        throw db::Failure("the origin lacks the rows of bench/app-schema.txt");
    return e;
}

/// The statements of the transactions, prepared once per attachment.
struct Statements {
    db::Statement insertOrder, insertItem, updateOrder, updateStock, updateNotes, updateAmount,
        movePayment, moveItem, deleteItem;

    Statements(db::Connection& c, db::BulkTransaction& t)
        : insertOrder(c, t,
                      "INSERT INTO ORDERS (ID, CUSTOMER_ID, ORDERED_AT, STATUS, TOTAL, DISCOUNT, "
                      "DELIVERY_TIME) VALUES (?, ?, CURRENT_TIMESTAMP, 'aberto', ?, ?, "
                      "CURRENT_TIME)"),
          // LINE_TOTAL is left to ORDER_ITEMS_BI.
          insertItem(c, t,
                     "INSERT INTO ORDER_ITEMS (ID, ORDER_ID, PRODUCT_ID, QUANTITY, UNIT_PRICE, "
                     "NOTE) VALUES (?, ?, ?, ?, ?, ?)"),
          updateOrder(c, t, "UPDATE ORDERS SET STATUS = ?, DISCOUNT = ? WHERE ID = ?"),
          updateStock(c, t, "UPDATE PRODUCTS SET STOCK = STOCK - ? WHERE ID = ?"),
          updateNotes(c, t, "UPDATE CUSTOMERS SET NOTES = ? WHERE ID = ?"),
          updateAmount(c, t, "UPDATE PAYMENTS SET AMOUNT = AMOUNT + ? WHERE ID = ?"),
          movePayment(c, t, "UPDATE PAYMENTS SET ID = ? WHERE ID = ?"),
          moveItem(c, t, "UPDATE ORDER_ITEMS SET ID = ? WHERE ID = ?"),
          deleteItem(c, t, "DELETE FROM ORDER_ITEMS WHERE ID = ?") {}
};

/// Runs `statement` with the integer parameters `values` in turn.
void run(db::Statement& statement, db::BulkTransaction& t,
         std::initializer_list<std::int64_t> values) {
    auto in = statement.inputMessage();
    unsigned i = 0;
    for (const auto v : values)
        in.setInteger(i++, v);
    statement.execute(t, in);
}

/// One transaction's rows: see the file's comment.
class Work {
public:
    Work(db::Connection& c, const Extent& extent, std::int64_t base, std::uint64_t seed)
        : connection_(c), extent_(extent), base_(base), random_(seed) {}

    /// Transaction `t` on `statements`, committed or rolled back; throws what the server says.
    void transaction(Statements& s, std::int64_t t) {
        db::BulkTransaction tx(connection_, db::TransactionOptions{});
        insertOrder(s, tx, t);
        switch (t % 7) {
        case 0:
            updateOrder(s, tx);
            break;
        case 1:
            run(s.updateStock, tx, {pick(20), pick(extent_.products)});
            break;
        case 2:
            updateNotes(s, tx, t);
            break;
        case 3:
            run(s.updateAmount, tx, {pick(500), pick(extent_.payments)});
            break;
        case 4:
            run(s.movePayment, tx, {base_ + t, pick(extent_.payments)});
            break;
        case 5:
            run(s.moveItem, tx, {base_ + 4 * t + 3, pick(extent_.items)});
            break;
        default:
            deleteItem(s, tx, t);
            break;
        }
        if (t % 20 == 0)
            tx.rollback();
        else
            tx.commit();
    }

private:
    std::int64_t pick(std::int64_t highest) {
        return std::uniform_int_distribution<std::int64_t>(1, highest)(random_);
    }

    void insertOrder(Statements& s, db::BulkTransaction& tx, std::int64_t t) {
        auto order = s.insertOrder.inputMessage();
        order.setInteger(0, base_ + t);
        order.setInteger(1, pick(extent_.customers));
        order.setInteger(2, pick(5'000'000)); // TOTAL, in cents
        order.setInteger(3, pick(3000));      // DISCOUNT, in cents
        s.insertOrder.execute(tx, order);
        const auto items = 1 + t % 3;
        for (std::int64_t k = 0; k < items; ++k) {
            auto item = s.insertItem.inputMessage();
            item.setInteger(0, base_ + 4 * t + k);
            item.setInteger(1, base_ + t);
            item.setInteger(2, pick(extent_.products));
            item.setInteger(3, pick(20));
            item.setInteger(4, 100 + pick(99'900)); // UNIT_PRICE, in cents
            if (k == 0)
                item.setText(5, "Entrega expressa — nº " + std::to_string(t));
            s.insertItem.execute(tx, item);
        }
    }

    void updateOrder(Statements& s, db::BulkTransaction& tx) {
        static const char* const statuses[] = {"pago", "enviado", "entregue", "cancelado"};
        auto in = s.updateOrder.inputMessage();
        in.setText(0, statuses[pick(4) - 1]);
        in.setInteger(1, pick(9999)); // above 50.00, ORDERS_BU caps it
        in.setInteger(2, pick(extent_.orders));
        s.updateOrder.execute(tx, in);
    }

    void updateNotes(Statements& s, db::BulkTransaction& tx, std::int64_t t) {
        const std::string text = std::string(static_cast<std::size_t>(50 + pick(3000)), 'x') +
                                 " anotação da transação " + std::to_string(t);
        const auto blob = db::writeBlob(connection_, tx, [&](const db::SegmentSink& write) {
            write(reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<unsigned>(text.size()));
        });
        auto in = s.updateNotes.inputMessage();
        in.setBlobId(0, blob);
        in.setInteger(1, pick(extent_.customers));
        s.updateNotes.execute(tx, in);
    }

    /// An item of the origin, or one this writer inserted in an earlier transaction.
    void deleteItem(Statements& s, db::BulkTransaction& tx, std::int64_t t) {
        const auto id = t > 10 && t % 2 ? base_ + 4 * pick(t - 1) : pick(extent_.items);
        run(s.deleteItem, tx, {id});
    }

    db::Connection& connection_;
    Extent extent_;
    std::int64_t base_;
    std::mt19937_64 random_;
};

struct Tally {
    std::int64_t committed = 0, rolledBack = 0, failed = 0, last = 0, late = 0;
    std::vector<double> latenessMs;
    std::string firstFailure;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

std::int64_t epochNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void report(const Settings& s, const Tally& tally, double seconds, std::int64_t stoppedNs) {
    const double rate = seconds > 0 ? static_cast<double>(tally.committed) / seconds : 0;
    char line[160];
    std::string text;
    const auto add = [&](const char* name, double value, const char* format) {
        std::snprintf(line, sizeof line, format, name, value);
        text += line;
    };
    add("committed", static_cast<double>(tally.committed), "%s %.0f\n");
    add("rolled_back", static_cast<double>(tally.rolledBack), "%s %.0f\n");
    add("failed", static_cast<double>(tally.failed), "%s %.0f\n");
    add("transactions", static_cast<double>(tally.committed + tally.rolledBack + tally.failed),
        "%s %.0f\n");
    add("last", static_cast<double>(tally.last), "%s %.0f\n");
    add("base", static_cast<double>(s.base), "%s %.0f\n");
    add("seconds", seconds, "%s %.3f\n");
    add("rate", rate, "%s %.1f\n");
    add("target_rate", s.rate, "%s %.1f\n");
    add("late", static_cast<double>(tally.late), "%s %.0f\n");
    add("lateness_p50_ms", percentile(tally.latenessMs, 0.5), "%s %.2f\n");
    add("lateness_p99_ms", percentile(tally.latenessMs, 0.99), "%s %.2f\n");
    add("lateness_max_ms", percentile(tally.latenessMs, 1.0), "%s %.2f\n");
    text += "stopped_ns " + std::to_string(stoppedNs) + "\n";
    if (!s.report.empty()) {
        std::ofstream out(s.report, std::ios::trunc);
        out << text;
        if (!out.flush())
            std::cerr << "vessora-bench-online-writer: cannot write " << s.report << "\n";
    }
    if (!tally.firstFailure.empty())
        std::cerr << "vessora-bench-online-writer: first failed transaction: " << tally.firstFailure
                  << "\n";
    std::printf("committed %.1f transactions a second (%lld committed, %lld rolled back, "
                "%lld failed, in %.2f s)\n",
                rate, static_cast<long long>(tally.committed),
                static_cast<long long>(tally.rolledBack), static_cast<long long>(tally.failed),
                seconds);
}

/// The transactions, on schedule from when the statements are prepared, until the duration
/// ends or a stop is requested; returns when that schedule began. A failed transaction is
/// rolled back and counted, and the statements are prepared again (the server may have changed
/// the tables' triggers meanwhile).
Clock::time_point write(const Settings& s, db::Connection& c, Tally& tally) {
    const Extent extent = extentOf(c, s.base);
    Work work(c, extent, s.base, s.seed);
    auto prepared = [&] {
        db::BulkTransaction t(c, db::TransactionOptions{});
        auto statements = std::make_unique<Statements>(c, t);
        t.commit();
        return statements;
    };
    auto statements = prepared();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(s.duration));
    for (std::int64_t t = 1; !stopRequested; ++t) {
        if (s.duration > 0 && Clock::now() >= end)
            break;
        if (s.rate > 0) {
            const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>((t - 1) / s.rate));
            std::this_thread::sleep_until(due);
            if (stopRequested)
                break;
            const double late =
                std::chrono::duration<double, std::milli>(Clock::now() - due).count();
            tally.latenessMs.push_back(late);
            if (late > 10)
                ++tally.late;
        }
        tally.last = t;
        try {
            work.transaction(*statements, t);
            ++(t % 20 == 0 ? tally.rolledBack : tally.committed);
        } catch (const std::exception& e) {
            ++tally.failed;
            if (tally.firstFailure.empty())
                tally.firstFailure = "transaction " + std::to_string(t) + ": " + e.what();
            statements = prepared();
        }
    }
    return start;
}

} // namespace

int main(int argc, char** argv) {
    const Settings settings = parse(argc, argv);
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    Tally tally;
    try {
        auto connection = db::openBulkConnection("Connection_Origem", settings.profile,
                                                 db::DatabaseTriggers::Fire);
        const auto start = write(settings, *connection, tally);
        const auto stoppedNs = epochNs();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        connection->close();
        report(settings, tally, seconds, stoppedNs);
    } catch (const std::exception& e) {
        // What it did until then still counts: a destination must hold those commits.
        report(settings, tally, 0, epochNs());
        std::cerr << "vessora-bench-online-writer: " << db::innermostMessage(e) << "\n";
        return 1;
    }
    return 0;
}
