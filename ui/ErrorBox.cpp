/*
 * Builds and shows the modal error box for a failure. Its caption comes from the executable's file
 * name, and its text from the innermost nested failure, with CR LF folded into plain line breaks.
 */
#include "ErrorBox.h"

#include "db/Failure.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace vessora::ui {

QString applicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    // Only the first dot counts, so "a.b.exe" gives "a".
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    // An empty name gives an empty title, since left and mid both yield empty strings.
    return name.left(1) + name.mid(1).toLower();
}

QString failureText(const std::exception& failure) {
    QString text = QString::fromStdString(db::displayText(db::innermostMessage(failure)));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void showFailure(QWidget& owner, const std::exception& failure) {
    QMessageBox box(QMessageBox::Critical,
                    applicationTitle(QCoreApplication::applicationFilePath()), failureText(failure),
                    QMessageBox::Ok, &owner);
    // A server message may hold "<" and must not be taken for markup.
    box.setTextFormat(Qt::PlainText);
    // Blocks in a nested event loop until the user closes the box.
    box.exec();
}

} // namespace vessora::ui
