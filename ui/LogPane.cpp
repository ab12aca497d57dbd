#include "LogPane.h"

#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace vessora::ui {

LogPane::LogPane(QPlainTextEdit& pane) : QObject(&pane), pane_(pane) {}

void LogPane::appendLine(const QString& line) {
    if (pendingLines_ > 0)
        pending_ += QChar::LineFeed;
    pending_ += line;
    if (++pendingLines_ >= maxPendingLines)
        flush();
    if (!catchUpQueued_) {
        catchUpQueued_ = true;
        QMetaObject::invokeMethod(this, &LogPane::catchUp, Qt::QueuedConnection);
    }
}

void LogPane::flush() {
    if (pendingLines_ == 0)
        return;
    QTextDocument& document = *pane_.document();
    // Recording stays off until the catch-up; turning it off drops the recorded history.
    if (document.isUndoRedoEnabled())
        document.setUndoRedoEnabled(false);

    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // The last block is empty: the text ends with a break, and so will the new text.
    const bool endsWithBreak = cursor.block().length() <= 1;
    cursor.beginEditBlock();
    if (endsWithBreak) {
        pending_ += QChar::LineFeed;
        cursor.insertText(pending_);
    } else {
        cursor.insertText(QChar::LineFeed + pending_);
    }
    cursor.endEditBlock();
    pending_.clear();
    pendingLines_ = 0;

    // A caret already at the end moves along with text inserted there; only a caret the
    // user put elsewhere needs moving.
    const QTextCursor caret = pane_.textCursor();
    if (caret.hasSelection() || caret.position() != cursor.position())
        pane_.setTextCursor(cursor);
}

void LogPane::catchUp() {
    catchUpQueued_ = false;
    flush();
    pane_.document()->setUndoRedoEnabled(true);
    pane_.ensureCursorVisible();
}

} // namespace vessora::ui
