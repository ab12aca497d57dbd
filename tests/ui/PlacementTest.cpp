/*
 * Checks three helpers of the window program: the top-left corner centredTopLeft gives a frame
 * from a work area and a desktop, the title applicationTitle takes from a program path, and the
 * text failureText takes from an exception. Each table case carries its name into the failure
 * message.
 */
#include "ui/Placement.h"

#include "QtPrinters.h"
#include "db/Failure.h"
#include "ui/ErrorBox.h"

#include <exception>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using vessora::ui::applicationTitle;
using vessora::ui::centredTopLeft;

struct PlacementCase {
    const char* what;
    QRect workArea;
    QRect desktop;
    QSize frame;
    QPoint expected;
};

TEST(Placement, CentresInTheWorkAreaAndStaysOnTheDesktop) {
    // Expected corners are the work area origin plus (work size minus frame) / 2, truncated
    // towards zero: 315,282 from (1280-650)/2 and (1024-460)/2, and 40 + (1040-460)/2 = 330 with a
    // top panel. A frame larger than the work area is held inside the desktop: the centred -50,-30
    // becomes 0,0, while -100,-100 stays where the desktop starts at -1024,-100.
    const PlacementCase cases[] = {
        {"plain screen", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, {650, 460}, {315, 282}},
        {"odd difference truncated",
         {0, 0, 1280, 1024},
         {0, 0, 1280, 1024},
         {651, 461},
         {314, 281}},
        {"panel at the top", {0, 40, 1920, 1040}, {0, 0, 1920, 1080}, {650, 460}, {635, 330}},
        {"panel at the left", {64, 0, 1856, 1080}, {0, 0, 1920, 1080}, {650, 460}, {667, 310}},
        {"primary right of a second screen",
         {0, 0, 1280, 1024},
         {-1920, 0, 3200, 1080},
         {650, 460},
         {315, 282}},
        {"larger than the work area", {0, 40, 800, 560}, {0, 0, 800, 600}, {900, 700}, {0, 0}},
        {"larger, desktop starts left of it",
         {0, 0, 800, 600},
         {-1024, -100, 1824, 768},
         {1000, 800},
         {-100, -100}},
        {"larger, odd difference truncated towards zero",
         {0, 0, 800, 600},
         {-1024, -200, 1824, 868},
         {1001, 801},
         {-100, -100}},
    };
    for (const PlacementCase& c : cases)
        EXPECT_EQ(centredTopLeft(c.workArea, c.desktop, c.frame), c.expected) << c.what;
}

TEST(ApplicationTitle, FileNameUpToItsFirstDotWithTheRestLowerCase) {
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/opt/vessora/bin/ProjectVessora", "Projectvessora"},
        {"ProjectVessora.exe", "Projectvessora"},
        {"/x/y/ProjectVessora.Release.exe", "Projectvessora"},
        {"/x.y/tool", "tool"},
        {"/x/aBC", "abc"},
        {"/x/ÁÉÍ.bin", "Áéí"},
        {"/x/.hidden", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applicationTitle(QString::fromUtf8(c.path)), QString::fromUtf8(c.title))
            << c.path;
}

TEST(FailureText, InnermostMessageWithItsLineBreaksAndTheDotRule) {
    using vessora::db::Failure;
    // A Failure nested under a runtime_error: the innermost message is used, its CRLF becomes a
    // line break and a final dot is added.
    try {
        try {
            throw Failure("[FireDAC][Phys][FB]first part\r\nsecond part");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (const std::exception& e) {
        EXPECT_EQ(vessora::ui::failureText(e), QStringLiteral("[FireDAC][Phys][FB]first part\n"
                                                              "second part."));
    }
    EXPECT_EQ(vessora::ui::failureText(Failure("ends with a dot.")), "ends with a dot.");
    EXPECT_EQ(vessora::ui::failureText(Failure("")), "");
}

} // namespace
