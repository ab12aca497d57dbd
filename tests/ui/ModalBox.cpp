/*
 * Polls every 10 ms while action runs; the timer still fires inside the event loop of a modal box,
 * so each visible message box found is recorded and then closed, which lets action return. Boxes
 * not yet or no longer visible are skipped.
 */
#include "ModalBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

namespace vessora::uitest {

std::vector<SeenBox> answerBoxesDuring(const std::function<void()>& action) {
    std::vector<SeenBox> seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                        box->parentWidget(), box->isModal()});
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject(); // recorded; the test fails on the buttons
    });
    poll.start();
    action();
    return seen;
}

} // namespace vessora::uitest
