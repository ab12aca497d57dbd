// ProjectVessora: the desktop front end. Starts the application, shows the main window and
// runs the event loop until the window closes. Reads no settings of its own; the preparation
// run reads its connection profiles from the working directory. Its one argument, --home,
// which the desktop entry passes, makes that directory the user's home.

#include "ui/DesktopIdentity.h"
#include "ui/TForm1.h"
#include "vessora/Version.h"

#include <QApplication>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

/// The user's home folder: $HOME, or the user's entry in the password database when HOME is
/// not set; empty when neither says.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

/// Started from the desktop's menu, the program works in the user's home folder, where the
/// configuration files are then looked for. A launcher may start it in any folder, and the
/// entry cannot name the home folder itself (Path= takes neither "~" nor $HOME), so the entry
/// passes --home. When the folder cannot be entered, the program says so and stays where it
/// is; a run then names the files it looked for.
void enterHomeFolder() {
    const std::string home = homeFolder();
    if (home.empty() || chdir(home.c_str()) != 0) {
        std::fprintf(stderr, "ProjectVessora: cannot change to the home folder \"%s\": %s\n",
                     home.c_str(), home.empty() ? "HOME is not set" : std::strerror(errno));
        std::fflush(stderr);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(vessora::version));
    vessora::ui::applyDesktopIdentity();
    // Qt has taken its own options (-platform, -display, ...) out of the arguments by now.
    if (QApplication::arguments().mid(1).contains(QStringLiteral("--home")))
        enterHomeFolder();

    vessora::ui::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
