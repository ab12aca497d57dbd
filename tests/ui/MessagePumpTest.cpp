/*
 * Checks pumpMessages: it handles every event already due, including ones handlers post while it
 * runs, returns without waiting for timers not yet due, and can be called again from inside a
 * handler it is running. Calls and timers are bound to a local QObject, so none outlive their
 * test.
 */
#include "ui/MessagePump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using vessora::ui::pumpMessages;

TEST(MessagePump, HandlesEverythingPendingIncludingWhatHandlersQueue) {
    QObject context;
    int chain = 0;
    // Each call posts the next until chain reaches 100, so all 100 run only if the pump takes up
    // events posted during the pump itself.
    std::function<void()> step = [&] {
        if (++chain < 100)
            QMetaObject::invokeMethod(&context, step, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&context, step, Qt::QueuedConnection);

    bool dueTimerFired = false;
    QTimer::singleShot(0, &context, [&] { dueTimerFired = true; });
    bool queuedByTimer = false;
    QTimer::singleShot(0, &context, [&] {
        QMetaObject::invokeMethod(
            &context, [&] { queuedByTimer = true; }, Qt::QueuedConnection);
    });

    pumpMessages();
    EXPECT_EQ(chain, 100);
    EXPECT_TRUE(dueTimerFired);
    EXPECT_TRUE(queuedByTimer);
}

TEST(MessagePump, ReturnsWithoutWaitingForTimersNotYetDue) {
    QObject context;
    bool fired = false;
    QTimer::singleShot(400, &context, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    pumpMessages();
    EXPECT_LT(clock.elapsed(), 200);
    EXPECT_FALSE(fired);
}

TEST(MessagePump, AnEventHandledThereMayPumpAgain) {
    QObject context;
    int innerSeen = 0;
    QMetaObject::invokeMethod(
        &context,
        [&] {
            QMetaObject::invokeMethod(
                &context, [&] { ++innerSeen; }, Qt::QueuedConnection);
            // The nested pump handles the inner call before it returns, so the count is already 1
            // here.
            pumpMessages(); // nested, as a run started from the pump would
            EXPECT_EQ(innerSeen, 1);
        },
        Qt::QueuedConnection);
    pumpMessages();
    EXPECT_EQ(innerSeen, 1);
}

} // namespace
