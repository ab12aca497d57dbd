// GoogleTest entry point for the window tests: one QApplication for the whole binary.

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The tests need no display; listing them (test discovery) must work without one too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    // A test closing its window must not end the application under the next test.
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
