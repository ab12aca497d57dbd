#include "LogPane.h"

#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace vessora::ui {

LogPane::LogPane(QPlainTextEdit& pane) : QObject(&pane), pane_(pane) {}

void LogPane::appendLine(const QString& line) {
    QTextDocument& document = *pane_.document();
    // Recording stays off until the catch-up; turning it off drops the recorded history.
    if (document.isUndoRedoEnabled())
        document.setUndoRedoEnabled(false);

    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();            // one change for the document's listeners, not two
    if (cursor.block().length() <= 1) { // the last block is empty: the text ends with a break
        cursor.insertText(line);
        cursor.insertBlock();
    } else {
        cursor.insertBlock();
        cursor.insertText(line);
    }
    cursor.endEditBlock();

    // A caret already at the end moves along with text inserted there; only a caret the
    // user put elsewhere needs moving.
    const QTextCursor caret = pane_.textCursor();
    if (caret.hasSelection() || caret.position() != cursor.position())
        pane_.setTextCursor(cursor);

    if (!catchUpQueued_) {
        catchUpQueued_ = true;
        QMetaObject::invokeMethod(this, &LogPane::catchUp, Qt::QueuedConnection);
    }
}

void LogPane::catchUp() {
    catchUpQueued_ = false;
    pane_.document()->setUndoRedoEnabled(true);
    pane_.ensureCursorVisible();
}

} // namespace vessora::ui
