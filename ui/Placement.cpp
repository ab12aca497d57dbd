/*
 * Centres a window's frame in the work area, never left of or above the virtual desktop.
 */
#include "Placement.h"

#include <algorithm>

namespace vessora::ui {

QPoint centredTopLeft(const QRect& workArea, const QRect& virtualDesktop, const QSize& frame) {
    // For example, a frame 700 wide in a work area at x 0 and 1920 wide gives left 610.
    const int left = workArea.left() + (workArea.width() - frame.width()) / 2;
    const int top = workArea.top() + (workArea.height() - frame.height()) / 2;
    return {std::max(left, virtualDesktop.left()), std::max(top, virtualDesktop.top())};
}

} // namespace vessora::ui
