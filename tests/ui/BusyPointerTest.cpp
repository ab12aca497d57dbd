#include "ui/BusyPointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using vessora::ui::BusyPointer;

bool waitPointerShows() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

bool normalPointer() {
    return QGuiApplication::overrideCursor() == nullptr;
}

/// A busy pointer on a clock the test moves; its timer is real, so the test lets the event
/// loop run long enough for the timer to fire at least once.
class BusyPointerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(normalPointer()); }
    void TearDown() override {
        busy.reset();
        EXPECT_TRUE(normalPointer()) << "the wait pointer outlived its owner";
        while (QGuiApplication::overrideCursor() != nullptr)
            QGuiApplication::restoreOverrideCursor();
    }

    /// Lets the event loop run for more than one timer period.
    static void runEvents() { QTest::qWait(3 * BusyPointer::graceMs); }

    qint64 now = 1000;
    std::unique_ptr<BusyPointer> busy = std::make_unique<BusyPointer>([this] { return now; });
};

TEST_F(BusyPointerTest, ShowsAtOnceAndReturnsOnlyFiftyMsAfterTheLastEnd) {
    busy->busyStart();
    EXPECT_TRUE(waitPointerShows());
    busy->busyEnd();
    EXPECT_TRUE(waitPointerShows()) << "restored without the event loop running";

    runEvents(); // the timer fires, but no time has passed on the clock
    EXPECT_TRUE(waitPointerShows());
    now += BusyPointer::graceMs - 1;
    runEvents();
    EXPECT_TRUE(waitPointerShows()) << "restored 49 ms after the busy-end";
    now += 1;
    runEvents();
    EXPECT_TRUE(normalPointer());
}

TEST_F(BusyPointerTest, AStartCancelsThePendingRestore) {
    busy->busyStart();
    busy->busyEnd();
    busy->busyStart(); // more work before the timer fired
    now += 10 * BusyPointer::graceMs;
    runEvents();
    EXPECT_TRUE(waitPointerShows()) << "restored while work was going on";

    busy->busyEnd();
    runEvents();
    EXPECT_TRUE(waitPointerShows()) << "the grace period counts from the last busy-end";
    now += BusyPointer::graceMs;
    runEvents();
    EXPECT_TRUE(normalPointer());
}

TEST_F(BusyPointerTest, RepeatedStartsShowItOnceAndOneRestoreEndsIt) {
    for (int i = 0; i < 3; ++i) {
        busy->busyStart();
        busy->busyEnd();
    }
    busy->busyStart();
    busy->busyEnd();
    now += BusyPointer::graceMs;
    runEvents();
    EXPECT_TRUE(normalPointer()) << "the wait pointer was stacked";

    busy->busyStart(); // shows again after a restore
    EXPECT_TRUE(waitPointerShows());
}

TEST_F(BusyPointerTest, DestroyedWhileShowingRestores) {
    busy->busyStart();
    ASSERT_TRUE(waitPointerShows());
    // TearDown destroys it and checks.
}

TEST(BusyPointerRealClock, ReturnsAfterTheLastEndOnTheMonotonicClock) {
    BusyPointer busy;
    busy.busyStart();
    busy.busyEnd();
    EXPECT_TRUE(waitPointerShows());
    EXPECT_TRUE(QTest::qWaitFor(normalPointer, 1000));
}

} // namespace
