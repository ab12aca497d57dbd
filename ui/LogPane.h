#pragma once

#include <QObject>
#include <QString>

class QPlainTextEdit;

namespace vessora::ui {

/// Writes log lines at the end of a text pane, each as a line of its own.
///
/// The pane's text is a sequence of blocks; a line break is a block separator, so the text
/// "ends with a line break" exactly when its last block is empty (an empty pane counts too).
/// Then the line and a line break are inserted, so the next line lands on a line of its own;
/// when the text ends in an unterminated line (the user typed after the last one), a line
/// break and then the line are inserted, without a break after it.
///
/// The caret is left after the inserted text. The insertion is not part of the undo history:
/// the user cannot undo it, and the history recorded before it is dropped, as it no longer
/// matches the text. The cost of a line does not depend on the text already there: scrolling
/// the view to the caret and taking up undo recording again are left to the next round of
/// the event loop, so a burst of lines between two message pumps is laid out once.
class LogPane : public QObject {
    Q_OBJECT

public:
    /// Writes to `pane`; the object is a child of `pane` and lives as long as it.
    explicit LogPane(QPlainTextEdit& pane);

    /// Appends `line` (without line break) at the very end of the pane.
    void appendLine(const QString& line);

private:
    void catchUp();

    QPlainTextEdit& pane_;
    bool catchUpQueued_ = false;
};

} // namespace vessora::ui
