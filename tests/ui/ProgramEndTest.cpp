// The end of the window program after a failed run whose statements are still uncommitted,
// with the server gone: closing the destination fails, and the program still ends and says
// why on standard error.

#include "ModalBox.h"
#include "prep/PhaseTable.h"
#include "support/Fixtures.h"
#include "support/TestServer.h"
#include "ui/TForm1.h"

#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace vessora::test;
using namespace std::chrono_literals;
using vessora::ui::TForm1;
using Clock = std::chrono::steady_clock;

/// Standard error of this process sent to a file while it lives.
class CapturedStandardError {
public:
    explicit CapturedStandardError(std::filesystem::path file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~CapturedStandardError() { restore(); }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    /// Puts standard error back and returns what was written meanwhile.
    std::string text() {
        restore();
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::filesystem::path file_;
    int saved_ = -1;
};

TEST(ProgramEnd, FailedRunWhoseClosingCommitFailsStillEndsAndSaysWhy) {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination(manyIndexes(10));
    writeProfiles(dir, origin, destination);

    // Another attachment holds a change to the fifth index the run reaches, so the run fails
    // there under NO WAIT with four statements executed and uncommitted.
    const std::string held =
        destination.column(std::string(vessora::prep::phaseTable()[0].catalogueQuery))[4];
    vessora::db::DataModule rival;
    rival.Connection_Destino.loadProfile("Connection_Destino.conf");
    rival.Transaction_Destino2.start();
    rival.Query_Destino2.setText("COMMENT ON INDEX " + held + " IS 'held'");
    rival.Query_Destino2.execute();

    auto form = std::make_unique<TForm1>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const auto boxes = vessora::uitest::answerBoxesDuring(
        [&] { QTest::mouseClick(form->Iniciar, Qt::LeftButton); });
    ASSERT_EQ(boxes.size(), 1u) << "the run did not fail";
    ASSERT_TRUE(form->dataModule().Transaction_Destino2.active());
    rival.Connection_Destino.close();

    killServer();
    CapturedStandardError err(dir.path() / "stderr.txt");
    const auto started = Clock::now();
    form.reset();
    const auto took = Clock::now() - started;
    const std::string text = err.text();
    restartServer();

    EXPECT_LT(took, 30s) << "the program did not end";
    const std::string notClosed =
        "vessora: Connection_Destino: the connection could not be closed cleanly: "
        "[FireDAC][Phys][FB]Error ";
    EXPECT_EQ(text.rfind(notClosed, 0), 0u) << text;
    EXPECT_TRUE(text.ends_with("Unsuccessful execution caused by a system error that precludes "
                               "successful execution of subsequent statements.\n"))
        << text;
    // Nothing of it was committed: the statements went with the server.
    EXPECT_EQ(inactiveIndexes(destination), std::vector<std::string>{});
}

} // namespace
