#pragma once

#include <exception>
#include <string>

namespace vessora::cli {

/// Handlers of SIGINT and SIGTERM for the headless programs. The first signal only asks: the
/// run ends at its next statement boundary as a failure ("interrupted"), so that the program
/// end commits what the printed lines claim. A second signal ends the program at once, as the
/// signal's default action would (the open batch is then lost), which also ends a run blocked
/// on a server that no longer answers.
///
/// Install them before the first use of the client library: it saves the program's handlers
/// when it loads and puts them back after every attach, since its own only shut its
/// connections down (db::ClientLibrary::restoreProgramSignals).
void installInterruptHandlers() noexcept;

/// The signal that asked the run to end, 0 while none has.
int interruptSignal() noexcept;

/// Throws db::Failure "interrupted" once a signal has asked the run to end. Called at every
/// statement boundary of a run (after each of its lines).
void throwIfInterrupted();

/// The exit status of a program that a signal asked to end: 128 + the signal (130 for SIGINT,
/// 143 for SIGTERM), as the shell reports a program the signal ended.
int interruptedExitStatus() noexcept;

/// The exit status of a failed run: 128 + the signal when one asked the run to end, else 1.
int failedExitStatus() noexcept;

/// The words for a run's failure `e`. After a signal asked the run to end they name the
/// interruption first: a signal that reaches an attach under way meets the client library's
/// own handler, which shuts the connections down, and the call then fails as a lost connection.
std::string failureText(const std::exception& e);

} // namespace vessora::cli
