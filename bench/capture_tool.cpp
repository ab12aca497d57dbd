// The capture of changes installed on an origin, or removed, without a migration: what the
// writer of bench/online pays for it, measured without the copy's own work mixed in.
//
//   vessora-bench-capture install PROFILE FILE TABLE...
//   vessora-bench-capture remove PROFILE FILE
//
// PROFILE is the origin's connection file, FILE the capture file to record the objects in.
// Exit status 0, or 1 with the failure's message.

#include "capture/Capture.h"
#include "db/Connection.h"
#include "db/Failure.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace vessora;

int usage() {
    std::cerr << "usage: vessora-bench-capture install PROFILE FILE TABLE...\n"
                 "       vessora-bench-capture remove PROFILE FILE\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool install = !args.empty() && args[0] == "install" && args.size() >= 4;
    const bool remove = !args.empty() && args[0] == "remove" && args.size() == 3;
    if (!install && !remove)
        return usage();
    try {
        db::Connection origin("Connection_Origem");
        origin.loadProfile(args[1]);
        origin.nameSideInAttachFailures(args[1]);
        origin.setDatabaseTriggers(db::DatabaseTriggers::Skip);
        origin.open();
        const std::filesystem::path file = args[2];
        if (install) {
            const std::vector<std::string> tables(args.begin() + 3, args.end());
            const auto set = capture::planCapture(origin, tables);
            capture::installCapture(origin, set, file,
                                    [](const std::string& line) { std::cerr << line << "\n"; });
            std::cout << "captured " << set.tables.size() << " tables, " << set.objects.size()
                      << " objects\n";
        } else {
            const auto removal = capture::removeCapture(origin, file);
            std::cout << "dropped " << removal.dropped.size() << " objects, "
                      << removal.alreadyGone.size() << " already gone\n";
        }
        origin.close();
    } catch (const std::exception& e) {
        std::cerr << "vessora-bench-capture: " << db::innermostMessage(e) << "\n";
        return 1;
    }
    return 0;
}
