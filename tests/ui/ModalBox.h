#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <vector>

namespace vessora::uitest {

/// What a message box looked like when it was found on screen.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    const QWidget* owner = nullptr;
    bool modal = false;
};

/// Runs `action`; every message box it shows modally meanwhile is recorded and answered by
/// clicking its OK button. Returns the boxes in the order they appeared.
std::vector<SeenBox> answerBoxesDuring(const std::function<void()>& action);

} // namespace vessora::uitest
