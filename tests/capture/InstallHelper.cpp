// A program that installs the capture of the tables it is given on the origin of a profile,
// so that a test can kill it (SIGKILL) while it does: capture_install_helper PROFILE FILE
// TABLE... It prints "planned" before the install begins, each line the install says, and
// "installed" at its end.

#include "capture/Capture.h"
#include "db/Connection.h"
#include "db/Failure.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace vessora;
    if (argc < 4) {
        std::cerr << "usage: capture_install_helper PROFILE FILE TABLE...\n";
        return 2;
    }
    try {
        db::Connection origin("Connection_Origem");
        origin.loadProfile(argv[1]);
        origin.open();
        const std::vector<std::string> tables(argv + 3, argv + argc);
        const capture::CaptureSet set = capture::planCapture(origin, tables);
        std::cout << "planned" << std::endl;
        capture::installCapture(origin, set, argv[2],
                                [](const std::string& line) { std::cout << line << std::endl; });
        std::cout << "installed" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << db::innermostMessage(e) << "\n";
        return 1;
    }
}
