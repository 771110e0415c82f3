#pragma once

#include <QColor>

#include <string>
#include <vector>

#include "frames/frame.h"

namespace uitest {

// An opaque frame drawn from letters, one string per row: W white, K dark grey (30, 30, 30),
// R red, G green, B blue, Y yellow.
frames::Frame PatternFrame(const std::vector<std::string>& rows);

// The colour of a frame pixel as Qt sees it (alpha dropped).
QColor FrameColour(const frames::Frame& frame, int x, int y);

inline const QColor kWindowColour(222, 255, 222);

}  // namespace uitest
