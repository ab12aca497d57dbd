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
void runPreparation(db::DataModule& module, const LineOutput& output, const MessagePump& pump);

} // namespace vessora::prep
