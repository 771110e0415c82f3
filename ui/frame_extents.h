#pragma once

#include <QMargins>

#include <optional>

class QWidget;

namespace ui {

// The frame (left, top, right, bottom, in the window's pixels) that the window manager will
// put around `window`, a top-level window whose native window exists but is not shown yet.
// Qt learns the frame only once the window manager has taken the window in, after the first
// show; this asks an X11 window manager beforehand (_NET_REQUEST_FRAME_EXTENTS). Nothing on
// other platforms, without a window manager that supports the request, or when it does not
// answer within a fifth of a second.
std::optional<QMargins> FrameExtentsBeforeShow(QWidget& window);

}  // namespace ui
