#include "ui/LogPane.h"

#include "QtPrinters.h"
#include "ui/MessagePump.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

using vessora::ui::LogPane;
using vessora::ui::pumpMessages;

/// The writer owned by the pane, as the window has it.
LogPane& writerOf(QPlainTextEdit& pane) {
    LogPane* writer = pane.findChild<LogPane*>();
    if (writer == nullptr)
        writer = new LogPane(pane);
    return *writer;
}

/// Appends through the pane's writer; with `flush`, the line is in the pane on return.
void appendLine(QPlainTextEdit& pane, const QString& line, bool flush = true) {
    writerOf(pane).appendLine(line);
    if (flush)
        writerOf(pane).flush();
}

bool caretAtEnd(const QPlainTextEdit& pane) {
    return pane.textCursor().position() == pane.document()->characterCount() - 1;
}

TEST(LogPane, EachLineLandsOnALineOfItsOwn) {
    // The pane text is read back with "\n" between blocks: a trailing "\n" means the text
    // ends with a line break.
    const struct {
        const char* what;
        const char* before;
        std::vector<const char*> lines;
        const char* after;
    } cases[] = {
        {"empty pane", "", {"Inativar INDEX"}, "Inativar INDEX\n"},
        {"lines of the program", "", {"a", "b", "c"}, "a\nb\nc\n"},
        {"text ending with a break", "typed\n", {"a"}, "typed\na\n"},
        {"typed without a break", "typed", {"a"}, "typed\na"},
        {"typed without a break, then more lines", "typed", {"a", "b"}, "typed\na\nb"},
        {"empty lines typed", "x\n\n", {"a"}, "x\n\na\n"},
        {"an empty log line", "", {"", "a"}, "\na\n"},
    };
    for (const auto& c : cases) {
        // Written line by line, and gathered into one batch: the same text either way.
        for (const bool batch : {false, true}) {
            QPlainTextEdit pane;
            pane.setPlainText(QString::fromUtf8(c.before));
            for (const char* line : c.lines)
                appendLine(pane, QString::fromUtf8(line), !batch);
            if (batch) {
                EXPECT_EQ(pane.toPlainText().toStdString(), c.before) << c.what;
                pumpMessages(); // the next round of the event loop writes the batch
            }
            EXPECT_EQ(pane.toPlainText().toStdString(), c.after) << c.what << " batch " << batch;
            EXPECT_TRUE(caretAtEnd(pane)) << c.what;
        }
    }
}

TEST(LogPane, InsertionIsNotUndoableButTypingStillIs) {
    QPlainTextEdit pane;
    pane.show();
    pane.setFocus();
    QTest::keyClicks(&pane, "nota");
    appendLine(pane, QStringLiteral("Inativar INDEX"));
    ASSERT_EQ(pane.toPlainText(), "nota\nInativar INDEX");
    pane.undo();
    EXPECT_EQ(pane.toPlainText(), "nota\nInativar INDEX") << "the log line was undone";

    pumpMessages(); // as before any keystroke of the user
    EXPECT_FALSE(pane.document()->isUndoAvailable());
    pane.undo();
    EXPECT_EQ(pane.toPlainText(), "nota\nInativar INDEX") << "the log line was undone";

    QTest::keyClicks(&pane, " ok");
    ASSERT_EQ(pane.toPlainText(), "nota\nInativar INDEX ok");
    EXPECT_TRUE(pane.document()->isUndoAvailable());
    pane.undo();
    EXPECT_EQ(pane.toPlainText(), "nota\nInativar INDEX");
    pane.undo();
    EXPECT_EQ(pane.toPlainText(), "nota\nInativar INDEX");
}

TEST(LogPane, CaretIsPlacedAfterTheLineWhereverItWas) {
    QPlainTextEdit pane;
    pane.setPlainText(QStringLiteral("first\nsecond\n"));
    QTextCursor atStart = pane.textCursor();
    atStart.movePosition(QTextCursor::Start);
    pane.setTextCursor(atStart);

    appendLine(pane, QStringLiteral("third"));
    EXPECT_EQ(pane.toPlainText(), "first\nsecond\nthird\n");
    EXPECT_TRUE(caretAtEnd(pane));
    EXPECT_FALSE(pane.textCursor().hasSelection());
}

TEST(LogPane, ViewFollowsTheLastLine) {
    QPlainTextEdit pane;
    pane.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane.resize(300, 120);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    for (int i = 0; i < 500; ++i)
        appendLine(pane, QStringLiteral("%1 - line").arg(i));
    pumpMessages();

    EXPECT_TRUE(pane.viewport()->rect().contains(pane.cursorRect().center()))
        << "caret outside the view";
    EXPECT_GT(pane.verticalScrollBar()->value(), 0) << "the view did not move";
    // The block before the caret's (the last log line) is on screen too.
    const QTextBlock last = pane.document()->lastBlock().previous();
    EXPECT_EQ(last.text(), "499 - line");
    QTextCursor onLast(last);
    EXPECT_TRUE(pane.viewport()->rect().intersects(pane.cursorRect(onLast)));
}

TEST(LogPane, StaysFastWithHundredsOfThousandsOfLines) {
    QPlainTextEdit pane;
    pane.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane.resize(596, 361);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    constexpr int lines = 300000;
    QElapsedTimer clock;
    clock.start();
    qint64 firstChunk = 0;
    for (int i = 0; i < lines; ++i) {
        appendLine(pane, QStringLiteral("%1 - ALTER INDEX \"IDX_%1\" INACTIVE").arg(i), false);
        if (i % 1000 == 999)
            pumpMessages(); // as a run with batches would, roughly
        if (i == 9999)
            firstChunk = clock.elapsed();
    }
    pumpMessages();
    const qint64 total = clock.elapsed();

    EXPECT_EQ(pane.document()->blockCount(), lines + 1);
    // Appending must not grow with the text already there: the whole run may take at most a
    // generous multiple of what its first 10 000 lines took, pro rata.
    EXPECT_LT(total, std::max<qint64>(firstChunk, 50) * (lines / 10000) * 4)
        << "first 10000 lines: " << firstChunk << " ms, all: " << total << " ms";
    EXPECT_LT(total, 60000) << total << " ms";
}

} // namespace
