#include "ui/DesktopIdentity.h"

#include "ui/TForm1.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

using vessora::ui::DesktopIdentity;

/// The [Desktop Entry] keys of the entry the package installs.
QMap<QString, QString> desktopEntry() {
    QFile file(QStringLiteral(VESSORA_DESKTOP_ENTRY));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << VESSORA_DESKTOP_ENTRY;
    QMap<QString, QString> keys;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (const qsizetype eq = line.indexOf('='); eq > 0)
            keys.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    return keys;
}

/// Whether the icon draws anything at `size`: some pixel of it is not transparent.
bool draws(const QIcon& icon, int size) {
    const QImage image = icon.pixmap(size, size).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

TEST(DesktopIdentity, TheEntryNamesTheApplicationAsTheShellSeesIt) {
    vessora::ui::applyDesktopIdentity();
    const auto entry = desktopEntry();
    // X11: WM_CLASS's class is the application name; Wayland: the app id is the entry's name.
    EXPECT_EQ(entry.value(QStringLiteral("StartupWMClass")), QCoreApplication::applicationName());
    EXPECT_EQ(QFileInfo(QStringLiteral(VESSORA_DESKTOP_ENTRY)).completeBaseName(),
              QGuiApplication::desktopFileName());
    EXPECT_EQ(entry.value(QStringLiteral("Icon")), QString::fromLatin1(DesktopIdentity::iconName));
    EXPECT_TRUE(entry.value(QStringLiteral("Exec")).startsWith(QCoreApplication::applicationName()))
        << entry.value(QStringLiteral("Exec")).toStdString();
}

TEST(DesktopIdentity, TheWindowShowsTheIconEvenWhereTheThemeLacksIt) {
    // The resource alone, as in a build that is not installed: it must render (the SVG icon
    // engine is there).
    const QIcon own(QStringLiteral(":/icons/") + QString::fromLatin1(DesktopIdentity::iconName) +
                    QStringLiteral(".svg"));
    EXPECT_TRUE(draws(own, 32));
    EXPECT_TRUE(draws(own, 256));

    vessora::ui::applyDesktopIdentity();
    vessora::ui::TForm1 form;
    EXPECT_TRUE(draws(form.windowIcon(), 48));
}

} // namespace
