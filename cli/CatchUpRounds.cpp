/*
 * Runs catch-up rounds: the constructor attaches to both sides and builds the copy plan once, and
 * each round checks the origin's metadata, runs online::runRound, counts the changes still pending
 * and feeds the lag estimate. The two loops repeat rounds and print a throttled progress line.
 */
#include "CatchUpRounds.h"

#include "Console.h"
#include "Destination.h"
#include "Interrupt.h"
#include "LagLine.h"

#include <thread>

namespace vessora::cli {
CatchUpRounds::CatchUpRounds(const capture::CaptureSet& set, std::uint64_t readyLag, bool traced)
    : set_(set), readyLag_(readyLag),
      origin_(connectionFrom("Connection_Origem", originProfileFile)),
      destination_(connectionFrom("Connection_Destino", destinationProfileFile)) {
    // Both attachments must be open before their schemas are read below.
    origin_->open();
    destination_->open();
    // The tables' columns as the copy wrote them, read once rather than every round.
    plan_ = catalogue::makeCopyPlan(catalogue::readSchema(*origin_),
                                    catalogue::readSchema(*destination_));
    // The settings keep the address of the member plan_, so every round uses the plan this object
    // holds.
    settings_.plan = &plan_;
    if (traced)
        settings_.afterDestinationCommit = [] {
            printLine("Round committed on the destination; its change rows not yet deleted.");
        };
}

double CatchUpRounds::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::uint64_t CatchUpRounds::round() {
    // An interruption ends the work before a new round begins, never partway into one.
    throwIfInterrupted();
    capture::refuseChangedMetadata(*origin_, set_);
    const online::RoundResult result = online::runRound(*origin_, *destination_, set_, settings_);
    pending_ = online::pendingChanges(*origin_, set_);
    lastChanges_ = result.changes;
    lag_.add({seconds(), *pending_, result.changes, result.seconds});
    sayProgress(false);
    return *pending_;
}

void CatchUpRounds::sayProgress(bool now) {
    const double at = seconds();
    // lastLine_ starts at -1e9, so the first call always prints; `now` forces a line whatever the
    // interval.
    if (!now && at - lastLine_ < progressEvery_)
        return;
    lastLine_ = at;
    printError("vessora migrate: catch-up: " + lagLine(lag_, readyLag_));
}

void CatchUpRounds::until(std::uint64_t lag, const std::function<bool()>& stop) {
    while (true) {
        const std::uint64_t left = round();
        // The stop test comes only after a round, so at least one round always runs.
        if (left <= lag || (stop && stop()))
            break;
        pauseWhenIdle();
    }
    sayProgress(true);
}

void CatchUpRounds::pauseWhenIdle() const {
    if (lastChanges_ == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void CatchUpRounds::keepUpUntil(const std::function<bool()>& asked) {
    // Ten seconds between lines while waiting for the cut-over; the two-second interval is put
    // back for later calls to until().
    progressEvery_ = 10.0;
    while (!asked()) {
        round();
        // Only a round that found no changes is followed by the half-second pause.
        pauseWhenIdle();
    }
    progressEvery_ = 2.0;
}

} // namespace vessora::cli
