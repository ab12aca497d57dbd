#include "LogPane.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace vessora::ui {

namespace {

/// Undo recording off for the lifetime of the guard; the recorded history goes with it.
class NoUndo {
public:
    explicit NoUndo(QTextDocument& document)
        : document_(document), wasEnabled_(document.isUndoRedoEnabled()) {
        document_.setUndoRedoEnabled(false);
    }
    ~NoUndo() { document_.setUndoRedoEnabled(wasEnabled_); }
    NoUndo(const NoUndo&) = delete;
    NoUndo& operator=(const NoUndo&) = delete;

private:
    QTextDocument& document_;
    bool wasEnabled_;
};

} // namespace

void appendLine(QPlainTextEdit& pane, const QString& line) {
    QTextDocument& document = *pane.document();
    NoUndo noUndo(document);

    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    if (cursor.block().length() <= 1) { // the last block is empty: the text ends with a break
        cursor.insertText(line);
        cursor.insertBlock();
    } else {
        cursor.insertBlock();
        cursor.insertText(line);
    }
    pane.setTextCursor(cursor);
}

} // namespace vessora::ui
