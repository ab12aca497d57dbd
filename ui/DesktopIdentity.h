#pragma once

#include <QString>

namespace vessora::ui {

/// The names under which the desktop knows the window program; the desktop entry
/// packaging/vessora-firebird.desktop must agree with them.
struct DesktopIdentity {
    /// The application name. On X11, Qt sends it as the class part of every window's WM_CLASS,
    /// which the shell matches against the entry's StartupWMClass.
    static constexpr const char* applicationName = "ProjectVessora";
    /// The entry's file name without ".desktop": the Wayland app id, and where a shell looks
    /// the entry up for a window.
    static constexpr const char* desktopFileName = "vessora-firebird";
    /// The icon's name in the icon theme (the entry's Icon), installed under
    /// share/icons/hicolor/scalable/apps; the program also carries it as the resource
    /// ":/icons/vessora-firebird.svg" for when the theme lacks it (a build that is not installed).
    static constexpr const char* iconName = "vessora-firebird";
};

/// Gives the running application the names above and its windows the icon. Call once, after
/// the QApplication exists and before the first window is shown.
void applyDesktopIdentity();

} // namespace vessora::ui
