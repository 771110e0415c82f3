/*
 * Test helpers that write, read and compare the 4-byte pixels of frames::Frame. SetPixel and
 * ClearPixel write a pixel's bytes straight into Row(y), while DrawFrame, Render and Psnr handle
 * whole pictures through SetPixel and the frame's Pixel colour value. A cleared pixel is all four
 * bytes zero: ClearPixel makes it, IsCleared tests it, and Psnr leaves it out.
 */
#include "tests/support/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

namespace test_support {

// Bytes 0 to 2 take the colour value's third, second and lowest byte in that order, and byte 3
// becomes 255; x and y must lie inside the frame.
void SetPixel(frames::Frame& frame, std::int32_t x, std::int32_t y, std::uint32_t colour) {
  std::uint8_t* p = frame.Row(y).data() + static_cast<std::size_t>(x) * 4;
  p[0] = static_cast<std::uint8_t>(colour >> 16);
  p[1] = static_cast<std::uint8_t>(colour >> 8);
  p[2] = static_cast<std::uint8_t>(colour);
  p[3] = 255;
}

void ClearPixel(frames::Frame& frame, std::int32_t x, std::int32_t y) {
  std::memset(frame.Row(y).data() + static_cast<std::size_t>(x) * 4, 0, 4);
}

bool IsCleared(const frames::Frame& frame, std::int32_t x, std::int32_t y) {
  const auto bytes = frame.Row(y).subspan(static_cast<std::size_t>(x) * 4, 4);
  return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
}

frames::Frame DrawFrame(const std::vector<std::string>& rows,
                        const std::map<char, std::uint32_t>& legend) {
  const auto height = static_cast<std::int32_t>(rows.size());
  // Width is the length of the first string, and every row is read to that width: two strings of
  // three letters give a 3 x 2 frame.
  const auto width = static_cast<std::int32_t>(rows.front().size());
  frames::Frame frame(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const auto it = legend.find(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
      if (it == legend.end()) throw std::invalid_argument("a letter not in the legend");
      SetPixel(frame, x, y, it->second);
    }
  }
  return frame;
}

std::vector<std::string> Render(const frames::Frame& frame,
                                const std::map<std::uint32_t, char>& legend) {
  std::vector<std::string> rows;
  for (std::int32_t y = 0; y < frame.Height(); ++y) {
    std::string row;
    for (std::int32_t x = 0; x < frame.Width(); ++x) {
      const auto it = legend.find(frame.Pixel(x, y));
      row += it == legend.end() ? '?' : it->second;
    }
    rows.push_back(row);
  }
  return rows;
}

bool AllOpaque(const frames::Frame& frame) {
  const auto bytes = frame.Bytes();
  // Index 3 and every fourth byte after it is an alpha byte; a frame with no bytes counts as
  // opaque.
  for (std::size_t i = 3; i < bytes.size(); i += 4) {
    if (bytes[i] != 255) return false;
  }
  return true;
}

double Psnr(const frames::Frame& original, const frames::Frame& approximation) {
  if (original.Width() != approximation.Width() || original.Height() != approximation.Height()) {
    throw std::invalid_argument("PSNR of frames of different sizes");
  }
  double squared = 0;
  std::size_t pixels = 0;
  for (std::int32_t y = 0; y < original.Height(); ++y) {
    for (std::int32_t x = 0; x < original.Width(); ++x) {
      if (IsCleared(original, x, y)) continue;
      const std::uint32_t a = original.Pixel(x, y);
      const std::uint32_t b = approximation.Pixel(x, y);
      for (int shift = 0; shift < 24; shift += 8) {
        const double d =
            static_cast<double>((a >> shift) & 0xFF) - static_cast<double>((b >> shift) & 0xFF);
        squared += d * d;
      }
      ++pixels;
    }
  }
  // One counted pixel off by 1 in one channel gives squared 1, pixels 1 and 10 * log10(195075),
  // about 52.9 dB; equal frames make squared 0 and the result +infinity.
  return 10 * std::log10(255.0 * 255.0 * 3.0 * static_cast<double>(pixels) / squared);
}

frames::Frame PhotoLike(std::int32_t width, std::int32_t height, unsigned seed, double shift) {
  frames::Frame frame(width, height);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-3, 3);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // Each call draws new noise from -3 to 3 after truncating the base, so a base of 127.5
      // becomes 127 plus the noise, clamped to 0..255.
      const auto channel = [&](double base) {
        return static_cast<std::uint8_t>(
            std::clamp(static_cast<int>(base) + noise(random), 0, 255));
      };
      SetPixel(frame, x, y,
               frames::ColourValue(channel(std::fmod(255.0 * x / width + shift, 256.0)),
                                   channel(128 + 100 * std::sin(y * 0.05 + shift)),
                                   channel(255.0 * (x + y) / (width + height))));
    }
  }
  return frame;
}

}  // namespace test_support
