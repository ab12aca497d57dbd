// The cost of the log pane alone: appends COUNT numbered statement lines to `Memo1` through
// the main window's line output, then lets the window handle what the appends queued (as the
// run's message pump does at the end of a phase).
//
//   vessora-bench-memo-append COUNT [--bare]
//
// With --bare the same lines go straight into Memo1's document instead, 65536 lines to one
// insertion at its end, with undo off and nothing else: the floor that Qt's text document
// sets for any log pane built on it, as the reference client is the server's floor.
//
// Prints "<milliseconds of the appends> <milliseconds including the pump>".

#include "ui/TForm1.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

/// Inserts `lines` at the end of `pane`'s document in batches, with nothing of the window.
void appendBare(QPlainTextEdit& pane, const std::vector<std::string>& lines) {
    constexpr std::size_t batch = 65536;
    QTextDocument& document = *pane.document();
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    QString text;
    for (std::size_t i = 0; i < lines.size(); i += batch) {
        text.clear();
        for (std::size_t k = i; k < lines.size() && k < i + batch; ++k) {
            text += QString::fromStdString(lines[k]);
            text += QChar::LineFeed;
        }
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool bare = argc == 3 && std::strcmp(argv[2], "--bare") == 0;
    if (argc != 2 && !bare) {
        std::fprintf(stderr, "usage: %s COUNT [--bare]\n", argv[0]);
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
        lines.push_back(std::to_string(n) + " - ALTER INDEX \"IX_T" + std::to_string(n / 8) + "_" +
                        std::to_string(n % 8) + "\" INACTIVE");

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    if (bare) {
        appendBare(*form.Memo1, lines);
    } else {
        for (const std::string& line : lines)
            form.appendLogLine(line);
    }
    const auto appended = Clock::now();
    if (bare)
        QCoreApplication::processEvents();
    else
        form.pumpMessages();
    const auto pumped = Clock::now();

    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::printf("%.1f %.1f\n", ms(appended - start), ms(pumped - start));
    return 0;
}
