// ProjectVessora: the desktop front end. Starts the application, shows the main window and
// runs the event loop until the window closes. Takes no arguments and reads no settings of its
// own; the preparation run reads its connection profiles from the working directory.

#include "ui/TForm1.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(VESSORA_VERSION));

    vessora::ui::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
