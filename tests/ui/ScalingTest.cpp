// The main window on a 144 dpi screen: its description stays in logical pixels and every part
// of it, text included, comes out one and a half times as large in device pixels. The binary
// starts Qt with the scale factor 1.5 (ScalingMain.cpp).

#include "QtPrinters.h"
#include "ui/TForm1.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using vessora::ui::TForm1;

constexpr double scale = 1.5; // 144 / 96

/// Rows of `image` that hold a pixel clearly darker than its top-left corner (the background).
int inkHeight(const QImage& image) {
    const int background = qGray(image.pixel(0, 0));
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (background - qGray(image.pixel(x, y)) > 96) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

/// `text` in `font` on white, at one device pixel per logical pixel.
QImage unscaledText(const QFont& font, const QString& text) {
    QImage image(200, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

/// Halves away from zero, as sizes are rounded when a window is scaled.
QSize scaled(const QSize& logical) {
    return {static_cast<int>(std::lround(logical.width() * scale)),
            static_cast<int>(std::lround(logical.height() * scale))};
}

TEST(Scaling, At144DpiWindowControlsAndTextAreOneAndAHalfTimesAsLarge) {
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_DOUBLE_EQ(form.devicePixelRatioF(), scale) << "Qt did not take the scale factor 1.5";

    // The description is unchanged in logical pixels...
    EXPECT_EQ(form.size(), QSize(642, 432));
    EXPECT_EQ(form.Memo1->geometry(), QRect(24, 48, 596, 361));
    EXPECT_EQ(form.Iniciar->font().pixelSize(), 11);

    // ...and every part of it is drawn one and a half times as large.
    EXPECT_EQ(form.grab().size(), QSize(963, 648)) << "client area";
    QWidget* const controls[] = {form.Memo1, form.Iniciar, form.btn_origem, form.btn_destino};
    for (QWidget* control : controls) {
        EXPECT_EQ(control->grab().size(), scaled(control->size()))
            << control->objectName().toStdString();
    }

    // A caption's letters: measured on the button as drawn, against the same text in the same
    // font at one device pixel per logical pixel.
    for (QPushButton* button : {form.Iniciar, form.btn_origem}) {
        const int drawn = inkHeight(button->grab().toImage());
        const int unscaled = inkHeight(unscaledText(button->font(), button->text()));
        ASSERT_GT(unscaled, 4) << button->objectName().toStdString();
        EXPECT_NEAR(static_cast<double>(drawn) / unscaled, scale, 0.2)
            << button->objectName().toStdString() << ": " << drawn << " device pixels against "
            << unscaled;
    }
}

} // namespace
