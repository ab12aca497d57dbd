#pragma once

#include <QString>

class QPlainTextEdit;

namespace vessora::ui {

/// Appends one log line at the very end of `pane`, as its own line.
///
/// The pane's text is a sequence of blocks; a line break is a block separator, so the text
/// "ends with a line break" exactly when its last block is empty (an empty pane counts too).
/// Then `line` and a line break are inserted, so the next line lands on a line of its own;
/// when the text ends in an unterminated line (the user typed after the last one), a line
/// break and then `line` are inserted, without a break after it.
///
/// The caret is left after the inserted text and the view follows it. The insertion is not
/// part of the undo history: the user cannot undo it (the history kept until then is dropped,
/// as it no longer matches the text). Cost is independent of the text already in the pane.
void appendLine(QPlainTextEdit& pane, const QString& line);

} // namespace vessora::ui
