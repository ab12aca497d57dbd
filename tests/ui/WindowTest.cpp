/*
 * Tests the main window as it appears at program start: its layout, captions, fonts and colours,
 * where it is placed on the primary screen, its focus and tab order, how its controls follow a
 * resize, and that the status buttons and closing have no side effects. The fixture gives each
 * test a new window that is already shown, exposed and active, and it is destroyed with the
 * fixture afterwards. All geometries are in logical pixels, relative to the window's client area.
 */
#include "QtPrinters.h"
#include "ui/Placement.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using vessora::ui::TForm1;

// One expected button: its object name, its geometry within the client area, and its starting
// caption.
struct ControlSpec {
    const char* name;
    QRect geometry;
    const char* caption;
};

// The two status buttons share a caption, so only their names and geometries tell them apart.
const ControlSpec buttons[] = {
    {"Iniciar", {545, 17, 75, 25}, "Iniciar"},
    {"btn_origem", {24, 17, 91, 25}, "Desconectado"},
    {"btn_destino", {121, 17, 91, 25}, "Desconectado"},
};

/// A freshly created main window, shown and activated as at program start.
class WindowTest : public ::testing::Test {
protected:
    // Waiting for exposure and then for activation matters because the focus test reads
    // QApplication::focusWidget, which needs an active window. If an ASSERT fails here, GoogleTest
    // skips the test body.
    void SetUp() override {
        form = std::make_unique<TForm1>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    std::unique_ptr<TForm1> form;
};

TEST_F(WindowTest, StartsWithItsDescribedLayoutAndCaptions) {
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_EQ(form->windowTitle(), "Vessora Firebird");
    EXPECT_TRUE(form->isWindow());
    EXPECT_EQ(form->size(), QSize(642, 432)) << "client area";
    // The window's background colour is the same as the button face colour.
    EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));

    for (const ControlSpec& spec : buttons) {
        auto* button = form->findChild<QPushButton*>(QString::fromLatin1(spec.name));
        ASSERT_NE(button, nullptr) << spec.name;
        EXPECT_EQ(button->parentWidget(), form.get()) << spec.name;
        EXPECT_EQ(button->geometry(), spec.geometry) << spec.name;
        EXPECT_EQ(button->text(), QString::fromLatin1(spec.caption)) << spec.name;
        EXPECT_TRUE(button->isEnabled()) << spec.name;
        EXPECT_EQ(button->font().pixelSize(), 11) << spec.name;
        EXPECT_EQ(button->font().family(), "Tahoma") << spec.name;
    }
    EXPECT_EQ(form->findChild<QPushButton*>("Iniciar"), form->Iniciar);
    EXPECT_EQ(form->findChild<QPushButton*>("btn_origem"), form->btn_origem);
    EXPECT_EQ(form->findChild<QPushButton*>("btn_destino"), form->btn_destino);

    QPlainTextEdit* memo = form->findChild<QPlainTextEdit*>("Memo1");
    ASSERT_EQ(memo, form->Memo1);
    EXPECT_EQ(memo->geometry(), QRect(24, 48, 596, 361));
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_FALSE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->maximumBlockCount(), 0) << "length limit";
    EXPECT_EQ(memo->font().pixelSize(), 11);

    // Creating and showing the window opens neither connection.
    EXPECT_FALSE(form->dataModule().Connection_Origem.connected());
    EXPECT_FALSE(form->dataModule().Connection_Destino.connected());
}

TEST_F(WindowTest, IsCentredInThePrimaryWorkArea) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect frame = form->frameGeometry();
    // The frame size, including any decorations, is what gets centred, so it is passed in place of
    // the client size.
    EXPECT_EQ(frame.topLeft(),
              vessora::ui::centredTopLeft(screen->availableGeometry(), screen->virtualGeometry(),
                                          frame.size()));
    // A frame wider than the work area is excused from having its centre inside it.
    EXPECT_TRUE(screen->availableGeometry().contains(frame.center(), true) ||
                frame.width() > screen->availableGeometry().width());

    // Only the first show places the window; afterwards it stays where the user put it.
    form->move(3, 5);
    // Showing the window a second time must not place it again.
    form->hide();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->pos(), QPoint(3, 5));
}

TEST_F(WindowTest, LogPaneHasTheFocusAndTabFollowsTheOrder) {
    EXPECT_EQ(QApplication::focusWidget(), form->Memo1);
    const QWidget* order[] = {form->Iniciar, form->btn_origem, form->btn_destino, form->Memo1};
    for (const QWidget* expected : order) {
        // Each Tab is sent to whichever widget has the focus now, so four presses cycle from Memo1
        // back to Memo1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << "focus on " << QApplication::focusWidget()->objectName().toStdString();
    }
    // Memo1 is editable, so a Tab it took as text would show up in its contents.
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty()) << "Tab typed into the log pane";
}

TEST_F(WindowTest, ResizingKeepsTheAnchoredDistances) {
    // The last size restores the described 642x432, which gives Memo1 596x361 again.
    const QSize sizes[] = {{900, 700}, {1200, 450}, {400, 300}, {642, 432}};
    for (const QSize& size : sizes) {
        form->resize(size);
        // Processes pending events, so the layout follows the resize before it is read.
        QTest::qWait(0);
        ASSERT_EQ(form->size(), size);
        // Worked example at 900x700: Memo1 is 854x629 and Iniciar sits at x 803; the two status
        // buttons stay put.
        EXPECT_EQ(form->Memo1->geometry(),
                  QRect(24, 48, size.width() - 24 - 22, size.height() - 48 - 23))
            << size.width() << "x" << size.height();
        EXPECT_EQ(form->Iniciar->geometry(), QRect(size.width() - 22 - 75, 17, 75, 25))
            << size.width() << "x" << size.height();
        EXPECT_EQ(form->btn_origem->geometry(), QRect(24, 17, 91, 25));
        EXPECT_EQ(form->btn_destino->geometry(), QRect(121, 17, 91, 25));
    }
}

TEST_F(WindowTest, StatusButtonsDoNothingWhenPressed) {
    for (QPushButton* button : {form->btn_origem, form->btn_destino}) {
        // Presses each button both by mouse and by Space from the keyboard.
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        // Lets any queued handlers run before the checks.
        QTest::qWait(0);
    }
    EXPECT_EQ(form->btn_origem->text(), "Desconectado");
    EXPECT_EQ(form->btn_destino->text(), "Desconectado");
    EXPECT_EQ(form->Iniciar->text(), "Iniciar");
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    // No dialog was opened.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->dataModule().Connection_Origem.connected());
    EXPECT_FALSE(form->dataModule().Connection_Destino.connected());
}

TEST_F(WindowTest, ClosesOnRequestOutsideARun) {
    // close returns true only when the window accepts the close event.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
}

} // namespace
