#include "ui/LogPane.h"

#include "QtPrinters.h"
#include "ui/MessagePump.h"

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

TEST(LogPane, AppendsAtTheEndAndNeverRewritesTheText) {
    // What keeps a pane of hundreds of thousands of lines fast is that each batch is inserted
    // after the text already there and nothing of that text is removed or set again. The
    // document reports every change; each must be a pure insertion at the end. (How fast it
    // is, is measured by the benchmark.)
    QPlainTextEdit pane;
    pane.setPlainText(QStringLiteral("typed by the user"));
    pane.resize(596, 361);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    struct Change {
        int at, removed, added, endBefore;
    };
    std::vector<Change> changes;
    int end = pane.document()->characterCount() - 1;
    QObject::connect(pane.document(), &QTextDocument::contentsChange,
                     [&](int at, int removed, int added) {
                         changes.push_back({at, removed, added, end});
                         end = pane.document()->characterCount() - 1;
                     });

    constexpr int lines = 200000;
    for (int i = 0; i < lines; ++i) {
        appendLine(pane, QStringLiteral("%1 - ALTER INDEX \"IDX_%1\" INACTIVE").arg(i), false);
        if (i % 1000 == 999)
            pumpMessages(); // as a run with batches would
    }
    pumpMessages();

    EXPECT_EQ(pane.document()->blockCount(), lines + 1);
    EXPECT_EQ(pane.document()->firstBlock().text(), "typed by the user");
    // The user's line had no break, so the log lines follow it and the last has none.
    EXPECT_EQ(pane.document()->lastBlock().text(), "199999 - ALTER INDEX \"IDX_199999\" INACTIVE");
    // One change per batch at most, not one per line.
    ASSERT_FALSE(changes.empty());
    EXPECT_LE(changes.size(), std::size_t{lines / 1000 + 1});
    for (const Change& c : changes) {
        ASSERT_EQ(c.removed, 0) << "text removed at " << c.at;
        ASSERT_EQ(c.at, c.endBefore) << "insertion before the end";
        ASSERT_GT(c.added, 0);
    }
}

} // namespace
