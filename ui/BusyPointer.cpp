#include "BusyPointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace vessora::ui {

BusyPointer::BusyPointer(Clock clock, QObject* parent) : QObject(parent), clock_(std::move(clock)) {
    if (!clock_) {
        monotonic_.start();
        clock_ = [this] { return monotonic_.elapsed(); };
    }
    timer_.setInterval(graceMs);
    // A coarse timer may fire a few milliseconds early, which would only cost an extra round.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { timerFired(); });
}

BusyPointer::~BusyPointer() {
    restore();
}

void BusyPointer::busyStart() {
    timer_.stop();
    if (showing_)
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    showing_ = true;
}

void BusyPointer::busyEnd() {
    lastEnd_ = clock_();
    timer_.start();
}

void BusyPointer::timerFired() {
    if (clock_() - lastEnd_ < graceMs)
        return; // keeps running: the next timeout looks again
    timer_.stop();
    restore();
}

void BusyPointer::restore() {
    if (!showing_)
        return;
    showing_ = false;
    QGuiApplication::restoreOverrideCursor();
}

} // namespace vessora::ui
