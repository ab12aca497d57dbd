// The main window driving real preparation runs against the private Firebird server.

#include "ModalBox.h"
#include "QtPrinters.h"
#include "prep/PhaseTable.h"
#include "support/TestServer.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using vessora::test::TestDatabase;
using vessora::test::WorkingDirectory;
using vessora::ui::TForm1;
using vessora::uitest::answerBoxesDuring;
using vessora::uitest::SeenBox;

/// A destination with one index of its own, one backing the primary key (never touched),
/// one trigger and one table.
const char* const destinationDdl = R"(
CREATE TABLE T1 (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))
^
CREATE INDEX IDX ON T1 (NAME)
^
CREATE TRIGGER TRG FOR T1 BEFORE INSERT AS BEGIN END
)";

/// The lines one run over that destination sends, in order.
const QStringList runLines = {
    "Inativar INDEX",
    "0 - ALTER INDEX \"IDX\" INACTIVE",
    "Comitar - Inativar INDEX",
    "Inativar TRIGGER",
    "0 - ALTER TRIGGER \"TRG\" INACTIVE",
    "Comitar - Inativar TRIGGER",
    "Inativar TABELA",
    "0 - T1",
    "Comitar - Inativar TABELA",
};
const QStringList indexPhase = runLines.mid(0, 3);
const QStringList laterPhases = runLines.mid(3);

/// The pane's text after `lines` were written by the program into an empty pane.
QString writtenText(const QStringList& lines) {
    return lines.join('\n') + '\n';
}

/// The caption of the error box in this test binary: its file name, the first character as it
/// is, the rest in lower case.
const QString boxTitle = QStringLiteral("vessora_ui_server_tests");

/// The text of the last line in the pane, whether or not a line break follows it.
QString lastLine(const QPlainTextEdit& pane) {
    QTextBlock block = pane.document()->lastBlock();
    if (block.text().isEmpty() && block.previous().isValid())
        block = block.previous();
    return block.text();
}

/// Calls a handler each time a given line has been written to the pane, while the run that
/// writes it is still going on (lines reach the pane in batches, at the latest at the pump of
/// their phase).
class LineWatcher {
public:
    LineWatcher(QPlainTextEdit& pane, QString line, std::function<void()> handler)
        : pane_(pane), line_(std::move(line)), handler_(std::move(handler)) {
        connection_ = QObject::connect(&pane_, &QPlainTextEdit::textChanged, [this] { check(); });
    }
    ~LineWatcher() { QObject::disconnect(connection_); }
    LineWatcher(const LineWatcher&) = delete;
    LineWatcher& operator=(const LineWatcher&) = delete;

    int seen() const { return seen_; }

private:
    void check() {
        const int blocks = pane_.document()->blockCount();
        if (blocks == lastBlockCount_)
            return;
        // The last block seen before may have been filled since; every later one is new.
        const int from = std::max(lastBlockCount_ - 1, 0);
        lastBlockCount_ = blocks;
        for (QTextBlock b = pane_.document()->findBlockByNumber(from); b.isValid(); b = b.next()) {
            if (b.text() == line_) {
                ++seen_;
                handler_();
            }
        }
    }

    QPlainTextEdit& pane_;
    QString line_;
    std::function<void()> handler_;
    QMetaObject::Connection connection_;
    int lastBlockCount_ = -1;
    int seen_ = 0;
};

/// Ids of the user attachments to `db` other than the one asking.
std::vector<std::string> attachments(const TestDatabase& db) {
    return db.column("SELECT MON$ATTACHMENT_ID FROM MON$ATTACHMENTS "
                     "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0 "
                     "ORDER BY 1");
}

/// An empty origin, the small destination, both profiles in a fresh working directory, and
/// the main window shown as at start.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        vessora::test::writeProfiles(dir, origin, destination);
        form = std::make_unique<TForm1>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    /// Presses Iniciar as the user would; returns the boxes shown before the click returned.
    std::vector<SeenBox> press() {
        return answerBoxesDuring([this] { QTest::mouseClick(form->Iniciar, Qt::LeftButton); });
    }

    /// Queues a press of Iniciar as the window system would deliver it.
    void queuePress() {
        QWindow* window = form->windowHandle();
        const QPointF at = form->Iniciar->mapTo(form.get(), form->Iniciar->rect().center());
        const QPointF global = form->mapToGlobal(at);
        QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonPress, at, at,
                                                            global, Qt::LeftButton, Qt::LeftButton,
                                                            Qt::NoModifier));
        QCoreApplication::postEvent(window,
                                    new QMouseEvent(QEvent::MouseButtonRelease, at, at, global,
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }

    QString paneText() const { return form->Memo1->toPlainText(); }

    TestDatabase origin;
    TestDatabase destination{destinationDdl};
    WorkingDirectory dir;
    std::unique_ptr<TForm1> form;
};

TEST_F(RunTest, PressRunsTheWholeRunIntoThePane) {
    bool buttonEverDisabled = false;
    QString statusAtFirstLine;
    QObject::connect(form->Memo1, &QPlainTextEdit::textChanged, [&] {
        buttonEverDisabled = buttonEverDisabled || !form->Iniciar->isEnabled();
        if (statusAtFirstLine.isEmpty())
            statusAtFirstLine = form->btn_origem->text() + "/" + form->btn_destino->text();
    });

    EXPECT_TRUE(press().empty()) << "an error box was shown";

    EXPECT_EQ(paneText(), writtenText(runLines));
    EXPECT_EQ(statusAtFirstLine, "Conectado/Conectado");
    EXPECT_EQ(form->btn_origem->text(), "Conectado");
    EXPECT_EQ(form->btn_destino->text(), "Conectado");
    EXPECT_FALSE(buttonEverDisabled);
    EXPECT_TRUE(form->Memo1->textCursor().atEnd());
    EXPECT_EQ(destination.column("SELECT RDB$INDEX_INACTIVE FROM RDB$INDICES "
                                 "WHERE RDB$INDEX_NAME = 'IDX'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(destination.column("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                                 "WHERE RDB$TRIGGER_NAME = 'TRG'"),
              std::vector<std::string>{"1"});
    // The connections stay open after the run.
    EXPECT_EQ(attachments(origin).size(), 1u);
    EXPECT_EQ(attachments(destination).size(), 1u);
}

TEST_F(RunTest, NamesOnAnEightBitConnectionShowAsTheCatalogueHoldsThem) {
    const QString index = QStringLiteral("IX_\u20AC_\u0160\u0153"); // IX_€_Šœ
    destination.execute("CREATE INDEX \"" + index.toStdString() + "\" ON T1 (NAME)");
    std::string profile = destination.profileText();
    profile.replace(profile.find("CharacterSet=UTF8"), 17, "CharacterSet=WIN1252");
    dir.write("Connection_Destino.conf", profile);

    EXPECT_TRUE(press().empty()) << "an error box was shown";

    // The index phase in catalogue order, then the later phases as ever.
    QStringList expected{"Inativar INDEX"};
    const std::vector<std::string> order =
        destination.column(std::string(vessora::prep::phaseTable()[0].catalogueQuery));
    for (std::size_t n = 0; n < order.size(); ++n)
        expected << QString::number(n) + " - ALTER INDEX \"" + QString::fromStdString(order[n]) +
                        "\" INACTIVE";
    expected << "Comitar - Inativar INDEX" << laterPhases;
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(paneText(), writtenText(expected));
}

TEST_F(RunTest, SecondPressClosesAndReopensBothConnections) {
    ASSERT_TRUE(press().empty());
    const auto originBefore = attachments(origin);
    const auto destinationBefore = attachments(destination);
    ASSERT_EQ(originBefore.size(), 1u);
    ASSERT_EQ(destinationBefore.size(), 1u);

    EXPECT_TRUE(press().empty());

    // The lines of both runs, the second below the first; already inactive objects are
    // selected and set inactive again.
    EXPECT_EQ(paneText(), writtenText(runLines + runLines));
    const auto originAfter = attachments(origin);
    const auto destinationAfter = attachments(destination);
    ASSERT_EQ(originAfter.size(), 1u) << "the first attachment was not closed";
    ASSERT_EQ(destinationAfter.size(), 1u) << "the first attachment was not closed";
    EXPECT_NE(originAfter, originBefore);
    EXPECT_NE(destinationAfter, destinationBefore);
    EXPECT_EQ(form->btn_origem->text(), "Conectado");
    EXPECT_EQ(form->btn_destino->text(), "Conectado");
}

TEST_F(RunTest, EachStatusButtonFollowsItsOwnConnection) {
    ASSERT_TRUE(press().empty());

    // Without the destination's file the origin is reloaded (and so closed), the destination
    // is left as it was, and the run ends before opening anything.
    std::filesystem::remove(dir.path() / "Connection_Destino.conf");
    auto boxes = press();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(form->btn_origem->text(), "Desconectado");
    EXPECT_EQ(form->btn_destino->text(), "Conectado");

    // A destination whose login is refused: the origin opens again, the destination is
    // reloaded (closed) and fails to open.
    dir.write("Connection_Destino.conf",
              destination.profileText("").replace(destination.profileText("").find("Password="), 9,
                                                  "Password=wrong"));
    boxes = press();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(form->btn_origem->text(), "Conectado");
    EXPECT_EQ(form->btn_destino->text(), "Desconectado");
    EXPECT_EQ(paneText(), writtenText(runLines)) << "a failed run wrote lines";
}

TEST_F(RunTest, RunStartsBelowTextTypedWithoutALineBreak) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_EQ(QApplication::focusWidget(), form->Memo1);
    QTest::keyClicks(form->Memo1, "nota do DBA");

    ASSERT_TRUE(press().empty());

    // The first line goes on a line of its own; as the text then never ends with a break,
    // each further line is put after a break of its own.
    EXPECT_EQ(paneText(), "nota do DBA\n" + runLines.join('\n'));
    EXPECT_TRUE(form->Memo1->textCursor().atEnd());

    // The next run still starts on a line of its own.
    ASSERT_TRUE(press().empty());
    EXPECT_EQ(paneText(), "nota do DBA\n" + (runLines + runLines).join('\n'));
}

TEST_F(RunTest, FailureIsShownInTheErrorBoxAndTheWindowStaysUsable) {
    const std::string password = vessora::test::server().password;
    const struct {
        const char* what;
        std::function<void()> breakProfiles;
        std::function<QString()> expectedText;
    } cases[] = {
        {"missing file", [&] { std::filesystem::remove(dir.path() / "Connection_Origem.conf"); },
         [&] {
             return QString::fromStdString("Cannot open file \"" +
                                           (dir.path() / "Connection_Origem.conf").string() +
                                           "\". No such file or directory.");
         }},
        {"refused login",
         [&] {
             std::string text = origin.profileText();
             text.replace(text.find("Password=" + password), 9 + password.size(),
                          "Password=not-" + password);
             dir.write("Connection_Origem.conf", text);
         },
         [] {
             return QStringLiteral(
                 "[FireDAC][Phys][FB]Your user name and password are not defined. Ask your "
                 "database administrator to set up a Firebird login.\n"
                 "Unsuccessful execution caused by a system error that precludes successful "
                 "execution of subsequent statements.");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vessora::test::writeProfiles(dir, origin, destination);
        const QString before = paneText();
        c.breakProfiles();

        const auto boxes = press();
        ASSERT_EQ(boxes.size(), 1u);
        const SeenBox& box = boxes.front();
        EXPECT_EQ(box.title, boxTitle);
        EXPECT_EQ(box.text, c.expectedText());
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box.owner, form.get());
        EXPECT_TRUE(box.modal);
        EXPECT_EQ(paneText(), before) << "the failed run wrote lines";
        EXPECT_EQ(form->btn_origem->text(), "Desconectado");

        // After OK the window is usable: a press with good profiles runs to its end.
        vessora::test::writeProfiles(dir, origin, destination);
        EXPECT_TRUE(press().empty());
        EXPECT_EQ(paneText(), before + writtenText(runLines));
        EXPECT_EQ(form->btn_origem->text(), "Conectado");
        EXPECT_TRUE(form->isVisible());
        // Leave the connections closed for the next case.
        form->dataModule().Connection_Origem.close();
        form->dataModule().Connection_Destino.close();
    }
}

TEST_F(RunTest, BusyPointerShowsDuringTheRunAndReturnsAfterIt) {
    std::vector<bool> waitAtLine;
    QObject::connect(form->Memo1, &QPlainTextEdit::textChanged, [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        waitAtLine.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
    });
    ASSERT_TRUE(press().empty());
    ASSERT_FALSE(waitAtLine.empty());
    EXPECT_EQ(std::count(waitAtLine.begin(), waitAtLine.end(), false), 0)
        << "the normal pointer came back during the run";

    EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::overrideCursor() == nullptr; }, 1000))
        << "the wait pointer stayed after the run";
}

TEST_F(RunTest, CloseRequestDuringAPhaseIsHandledAtItsPumpAndEndsAfterTheRun) {
    QString lastLineAtClose;
    struct CloseSpy : QObject {
        std::function<void()> onClose;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Close)
                onClose();
            return false;
        }
    } spy;
    spy.onClose = [&] { lastLineAtClose = lastLine(*form->Memo1); };
    form->installEventFilter(&spy);
    LineWatcher watcher(*form->Memo1, "Inativar INDEX", [&] {
        QCoreApplication::postEvent(form->windowHandle(), new QCloseEvent);
    });

    ASSERT_TRUE(press().empty());
    form->removeEventFilter(&spy);

    EXPECT_EQ(lastLineAtClose, "Comitar - Inativar INDEX") << "not handled at the phase's pump";
    EXPECT_EQ(paneText(), writtenText(runLines)) << "the remaining phases did not run";
    EXPECT_TRUE(form->isVisible()) << "closed before the run had returned";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 1000))
        << "the remembered close request was lost";
}

TEST_F(RunTest, PressDuringAPhaseStartsANestedRunAtItsPump) {
    LineWatcher watcher(*form->Memo1, "Inativar INDEX", [&] {
        if (watcher.seen() == 1)
            queuePress();
    });

    ASSERT_TRUE(press().empty());

    EXPECT_EQ(paneText(), writtenText(indexPhase + runLines + laterPhases));
    EXPECT_EQ(form->btn_origem->text(), "Conectado");
    EXPECT_EQ(form->btn_destino->text(), "Conectado");
    EXPECT_TRUE(form->isVisible());
}

TEST_F(RunTest, OuterRunGoesOnAfterTheNestedRunsErrorBox) {
    LineWatcher watcher(*form->Memo1, "Inativar INDEX", [&] {
        std::filesystem::remove(dir.path() / "Connection_Origem.conf");
        queuePress();
    });

    const auto boxes = press();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes.front().text.startsWith("Cannot open file \""))
        << boxes.front().text.toStdString();
    EXPECT_EQ(paneText(), writtenText(runLines));
}

TEST_F(RunTest, ClosingAfterARunClosesBothConnections) {
    ASSERT_TRUE(press().empty());
    ASSERT_EQ(attachments(origin).size(), 1u);
    ASSERT_EQ(attachments(destination).size(), 1u);
    QPointer<QPushButton> origem = form->btn_origem;

    ASSERT_TRUE(form->close());
    form.reset(); // the controls go first; the disconnect notifications then touch nothing

    EXPECT_TRUE(origem.isNull());
    EXPECT_TRUE(attachments(origin).empty());
    EXPECT_TRUE(attachments(destination).empty());
}

} // namespace
