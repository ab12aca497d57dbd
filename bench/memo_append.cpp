// The cost of the log pane alone: appends COUNT numbered statement lines to `Memo1` through
// the main window's line output, then lets the window handle what the appends queued (as the
// run's message pump does at the end of a phase).
//
//   vessora-bench-memo-append COUNT
//
// Prints "<milliseconds of the appends> <milliseconds including the pump>".

#include "ui/TForm1.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s COUNT\n", argv[0]);
        return 2;
    }
    const long count = std::strtol(argv[1], nullptr, 10);
    QApplication application(argc, argv);
    vessora::ui::TForm1 form;
    form.show();
    QCoreApplication::processEvents();

    // The lines are built before timing; only the line output is measured.
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (long n = 0; n < count; ++n)
        lines.push_back(std::to_string(n) + " - ALTER INDEX \"IX_T" + std::to_string(n / 8) +
                        "_" + std::to_string(n % 8) + "\" INACTIVE");

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (const std::string& line : lines)
        form.appendLogLine(line);
    const auto appended = Clock::now();
    form.pumpMessages();
    const auto pumped = Clock::now();

    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::printf("%.1f %.1f\n", ms(appended - start), ms(pumped - start));
    return 0;
}
