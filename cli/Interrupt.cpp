#include "Interrupt.h"

#include "db/Failure.h"

#include <atomic>
#include <csignal>

namespace vessora::cli {
namespace {

// Set by whichever thread the signal reaches, read by the run's thread.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler must not take a lock");

extern "C" void onInterrupt(int signal) {
    int none = 0;
    if (received.compare_exchange_strong(none, signal))
        return;
    // The second signal: its default action, at once. Blocked while this handler runs, the
    // raised signal is delivered when it returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void installInterruptHandlers() noexcept {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Calls under way (a statement waiting for the server, a write) go on after the handler.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() noexcept {
    return received.load();
}

void throwIfInterrupted() {
    if (received.load() != 0)
        throw db::Failure("interrupted");
}

int interruptedExitStatus() noexcept {
    return 128 + received.load();
}

int failedExitStatus() noexcept {
    return interruptSignal() != 0 ? interruptedExitStatus() : 1;
}

std::string failureText(const std::exception& e) {
    const std::string text = db::displayText(db::innermostMessage(e));
    if (interruptSignal() == 0 || text == "interrupted")
        return text;
    return "interrupted (" + text + ")";
}

} // namespace vessora::cli
