// The preparation run through the main window, as a press of the start button would run it:
// creates the window on the current Qt platform (offscreen in the benchmarks), shows it, calls
// its click handler once in the current directory and reports how long the click took.
//
//   vessora-bench-window-run
//
// Prints "<milliseconds of the click> <lines in the log pane>". Exits with status 1, printing
// the error box's text, if the run failed and showed its error box.

#include "ui/TForm1.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    vessora::ui::TForm1 form;
    form.show();
    QCoreApplication::processEvents();

    // An error box is modal and would wait for a user: report it and stop instead.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "window run failed: %s\n", box->text().toLocal8Bit().constData());
            std::_Exit(1);
        }
    });
    watchdog.start(200);

    const auto start = std::chrono::steady_clock::now();
    form.IniciarClick();
    const auto end = std::chrono::steady_clock::now();

    const QTextDocument& log = *form.Memo1->document();
    const QString last = log.lastBlock().text().isEmpty() && log.blockCount() > 1
                             ? log.lastBlock().previous().text()
                             : log.lastBlock().text();
    if (last != QStringLiteral("Comitar - Inativar TABELA")) {
        std::fprintf(stderr, "window run did not finish: last line \"%s\"\n",
                     last.toLocal8Bit().constData());
        return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();
    std::printf("%.1f %d\n", ms, log.blockCount());
    return 0;
}
