#include "MessagePump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

namespace vessora::ui {

void pumpMessages() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr)
        return;
    // One round handles what is ready now; handlers may queue more, so go round until a
    // round finds nothing. Posted events are delivered first in every round, since not every
    // dispatcher counts them as work done.
    do {
        QCoreApplication::sendPostedEvents();
    } while (dispatcher->processEvents(QEventLoop::AllEvents));
    QCoreApplication::sendPostedEvents();
}

} // namespace vessora::ui
