#pragma once

#include <QString>
#include <exception>

class QWidget;

namespace vessora::ui {

/// The application title shown as the error box's caption: the file name of `executablePath`
/// without its directory and without everything from its first ".", every character after
/// the first in lower case ("/opt/x/ProjectVessora.exe" gives "Projectvessora").
QString applicationTitle(const QString& executablePath);

/// The error box's text for `failure`: the innermost nested failure's message when that is not
/// empty, else its own, with "." appended under the display rule of db::displayText. Line
/// breaks (CR LF, as failures join their parts) become the toolkit's line breaks.
QString failureText(const std::exception& failure);

/// Shows `failure` in a modal critical message box owned by `owner`, with OK only and the
/// title of the running executable as its caption; returns once the user has closed it.
void showFailure(QWidget& owner, const std::exception& failure);

} // namespace vessora::ui
