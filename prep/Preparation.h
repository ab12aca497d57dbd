#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vessora::db {
class DataModule;
}

namespace vessora::prep {

/// Takes one log line (UTF-8, without line break).
using LineOutput = std::function<void(const std::string&)>;
/// Processes every pending message of the caller's event loop, then returns.
using MessagePump = std::function<void()>;

/// One preparation run over `module`: loads both profiles from "Connection_Origem.conf" and
/// "Connection_Destino.conf" in the current directory, opens both connections, then sets
/// inactive the destination's selected indexes and triggers and walks its user tables,
/// committing every 1000 statements and at each phase's end, sending every heading, numbered
/// item and closing line to `output` and calling `pump` after each phase.
/// Catches nothing: any failure leaves the run at that point, as db::Failure.
///
/// `output` may itself throw to end the run at that line, as every failure does: a line is
/// sent only after its statement has run, so the run then stands at a statement boundary, the
/// statements it listed executed (those since the last commit left in the active statement
/// transaction, committed when the connection closes) and none after them. The headless
/// programs end a run this way when standard output fails or a signal asks them to end.
void runPreparation(db::DataModule& module, const LineOutput& output, const MessagePump& pump);

} // namespace vessora::prep
