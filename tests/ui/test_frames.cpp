/*
 * Builds opaque test frames from rows of colour letters and reads a frame pixel back as a QColor,
 * so tests can draw their inputs and check the results in the same terms.
 */
#include "tests/ui/test_frames.h"

#include <stdexcept>

namespace uitest {

frames::Frame PatternFrame(const std::vector<std::string>& rows) {
  const auto height = static_cast<std::int32_t>(rows.size());
  // The width comes from the first row, so rows must not be empty and every row needs at least
  // that many letters.
  const auto width = static_cast<std::int32_t>(rows.front().size());
  frames::Frame frame(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    auto row = frame.Row(y);
    for (std::int32_t x = 0; x < width; ++x) {
      QColor colour;
      switch (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) {
        case 'W': colour = QColor(255, 255, 255); break;
        case 'K': colour = QColor(30, 30, 30); break;
        case 'R': colour = QColor(255, 0, 0); break;
        case 'G': colour = QColor(0, 255, 0); break;
        case 'B': colour = QColor(0, 0, 255); break;
        case 'Y': colour = QColor(255, 255, 0); break;
        default: throw std::invalid_argument("unknown pattern letter");
      }
      // Each pixel takes four bytes, stored blue, green, red, then alpha; for example, x = 2
      // starts at byte 8.
      const auto at = static_cast<std::size_t>(x) * 4;
      row[at] = static_cast<std::uint8_t>(colour.blue());
      row[at + 1] = static_cast<std::uint8_t>(colour.green());
      row[at + 2] = static_cast<std::uint8_t>(colour.red());
      row[at + 3] = 255;
    }
  }
  return frame;
}

QColor FrameColour(const frames::Frame& frame, int x, int y) {
  // The low byte becomes red, the next byte green and the third blue; the top byte is dropped.
  const std::uint32_t value = frame.Pixel(x, y);
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace uitest
