/*
 * Shows the copy's progress on standard error. On a terminal a background thread repaints one
 * line; elsewhere a line is printed for each finished table. sink gives the copy four callbacks
 * bound to one Display: start records the copy's table list and launches the painter, tableDone
 * reports a finished table when not on a terminal, stop ends the painter, and the last passes text
 * lines to printError. The mutex keeps the painter's writes apart from tableDone's, and the
 * destructor calls stop again, which then finds no thread to join.
 */
#include "CopyProgress.h"

#include "Console.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace vessora::cli {
namespace {

using Clock = std::chrono::steady_clock;

std::string duration(double seconds) {
    // Rounds to the nearest second: 3725.4 gives 3725, printed as "1:02:05"; 75 prints as "1:15".
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string percent(std::int64_t done, std::int64_t total) {
    char text[16];
    // The percentage is cut off rather than rounded, so 999 of 1000 shows "99%"; a total of zero
    // shows "100%".
    std::snprintf(
        text, sizeof text, "%d%%",
        total > 0 ? static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total))
                  : 100);
    return text;
}

} // namespace

struct CopyProgress::Display {
    // Decided once, when the Display is made; a painter thread runs only on a terminal.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    // Set by start to the copy's own vector, which line reads in place, so the vector must outlive
    // the painter.
    std::vector<copy::TableProgress>* tables = nullptr;
    Clock::time_point started = Clock::now();
    std::thread painter;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;

    std::string line() const {
        std::int64_t done = 0, total = 0;
        std::string running;
        for (const copy::TableProgress& t : *tables) {
            // done is loaded atomically because copy workers advance it while the painter reads.
            done += t.done.load();
            total += t.total;
            if (t.running)
                running += "  " + t.table + " " + percent(t.done.load(), t.total);
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        // The rate is taken over the whole run: 60000 rows after 30 s gives 2000 rows/s, and with
        // 40000 rows left the line adds "0:20 left".
        const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
        std::string text = "copy: " + std::to_string(done) + " of " + std::to_string(total) +
                           " rows " + percent(done, total);
        char figures[64];
        std::snprintf(figures, sizeof figures, ", %.0f rows/s", rate);
        text += figures;
        if (rate > 0 && total > done)
            text += ", " + duration(static_cast<double>(total - done) / rate) + " left";
        return text + running;
    }

    void paint() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            // \r returns to the start of the line and ESC[K clears it, so each paint overwrites
            // the one before.
            std::fprintf(stderr, "\r\033[K%s", line().c_str());
            std::fflush(stderr);
            // Waits half a second, or until stop notifies; the lock is released during the wait so
            // tableDone and stop can take it.
            wake.wait_for(lock, std::chrono::milliseconds(500));
        }
        // Clears the progress line at the end, so later messages start on an empty line.
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }

    void start(std::vector<copy::TableProgress>& t) {
        tables = &t;
        started = Clock::now();
        // Off a terminal no thread starts, and stop finds nothing to join.
        if (terminal)
            painter = std::thread([this] { paint(); });
    }
    void tableDone(const copy::TableProgress& t, double seconds) {
        // On a terminal the repainted line already carries the totals, so no line is written per
        // table.
        if (terminal)
            return;
        std::lock_guard lock(mutex);
        std::fprintf(stderr, "vessora copy: %s done, %lld rows in %s\n", t.table.c_str(),
                     static_cast<long long>(t.done.load()), duration(seconds).c_str());
        std::fflush(stderr);
    }
    void stop() {
        {
            std::lock_guard lock(mutex);
            // Set under the lock so the painter cannot miss it between its check and its wait.
            stopping = true;
        }
        wake.notify_all();
        // joinable is false when no painter was started or it has been joined already.
        if (painter.joinable())
            painter.join();
    }
};

CopyProgress::CopyProgress() : display_(std::make_unique<Display>()) {}

CopyProgress::~CopyProgress() {
    display_->stop();
}

copy::ProgressSink CopyProgress::sink() {
    Display* d = display_.get();
    // The lambdas hold a raw Display pointer, so the sink must not be called after this
    // CopyProgress is destroyed.
    return {[d](std::vector<copy::TableProgress>& t) { d->start(t); },
            [d](const copy::TableProgress& t, double s) { d->tableDone(t, s); }, [d] { d->stop(); },
            [](const std::string& line) { printError(line); }};
}

} // namespace vessora::cli
