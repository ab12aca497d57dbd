#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace vessora::ui {

/// Top-left corner of a window of outer size `frame` centred in `workArea` (the primary
/// screen without its panels), the halved difference truncated towards zero, then raised to
/// at least the top-left corner of `virtualDesktop` so that the caption of a window larger
/// than the work area stays reachable.
QPoint centredTopLeft(const QRect& workArea, const QRect& virtualDesktop, const QSize& frame);

} // namespace vessora::ui
