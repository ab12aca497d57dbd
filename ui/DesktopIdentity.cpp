/*
 * Applies the DesktopIdentity names to the running application and gives every window the
 * program's icon.
 */
#include "DesktopIdentity.h"

#include <QApplication>
#include <QIcon>

namespace vessora::ui {

void applyDesktopIdentity() {
    QApplication::setApplicationName(QString::fromLatin1(DesktopIdentity::applicationName));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopIdentity::desktopFileName));
    const QString name = QString::fromLatin1(DesktopIdentity::iconName);
    // The icon theme's entry of that name is used when the theme has it; otherwise the bundled SVG
    // resource is used.
    QApplication::setWindowIcon(
        QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"))));
}

} // namespace vessora::ui
