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
/// Lines are gathered and written to the pane together at flush(): at the latest at the next
/// round of the event loop, or when many are waiting. Between two rounds the user cannot type,
/// so a batch written at once leaves exactly the text that line-by-line writing would, but is
/// laid out and scrolled once instead of once per line.
///
/// The caret is left after the inserted text. The insertion is not part of the undo history:
/// the user cannot undo it, and the history recorded before it is dropped, as it no longer
/// matches the text.
class LogPane : public QObject {
    Q_OBJECT

public:
    /// Writes to `pane`; the object is a child of `pane` and lives as long as it.
    explicit LogPane(QPlainTextEdit& pane);

    /// Appends `line` (without line break) at the very end of the pane.
    void appendLine(const QString& line);

    /// Writes every gathered line to the pane now.
    void flush();

private:
    void catchUp();

    /// Lines written at most at once before a flush happens by itself.
    static constexpr int maxPendingLines = 65536;

    QPlainTextEdit& pane_;
    QString pending_;
    int pendingLines_ = 0;
    bool catchUpQueued_ = false;
};

} // namespace vessora::ui
