/*
 * Builds point-in-shape tests for discs, rings and turned bars, and renders them by sampling each
 * pixel on an 8 x 8 grid. DrawAntiAliased returns the blended opaque frame together with the
 * covered share of every pixel. ShapeOverTransparency reuses those shares as PNG alpha, so a test
 * can compare decoded edge pixels against exact coverage.
 */
#include "tests/support/anti_aliased.h"

#include <cmath>
#include <numbers>

namespace test_support {

Shape Disc(double centreX, double centreY, double radius) {
  return [=](double x, double y) {
    // Squared distances are compared, so no square root is taken; a point exactly on the rim
    // counts as inside.
    return (x - centreX) * (x - centreX) + (y - centreY) * (y - centreY) <= radius * radius;
  };
}

Shape Ring(double centreX, double centreY, double outerRadius, double innerRadius) {
  return [=](double x, double y) {
    const double d = (x - centreX) * (x - centreX) + (y - centreY) * (y - centreY);
    // Both bounds are inclusive, so equal radii leave only the circle itself, and an inner radius
    // above the outer gives an empty shape.
    return d <= outerRadius * outerRadius && d >= innerRadius * innerRadius;
  };
}

Shape Bar(double centreX, double centreY, double halfLength, double halfWidth, double degrees) {
  // The angle and its sine and cosine are computed once here, so each sample only multiplies.
  const double angle = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return [=](double x, double y) {
    // Rotates the offset by minus the angle into the bar's own axes; at 90 degrees c is 0 and s is
    // 1, so along is the y offset and the bar stands upright.
    const double along = (x - centreX) * c + (y - centreY) * s;
    const double across = -(x - centreX) * s + (y - centreY) * c;
    return std::abs(along) <= halfLength && std::abs(across) <= halfWidth;
  };
}

AntiAliased DrawAntiAliased(std::int32_t width, std::int32_t height, const Shape& shape,
                            std::uint32_t subject, std::uint32_t background) {
  constexpr int kSamples = 8;
  AntiAliased drawn{frames::Frame(width, height), {}};
  drawn.coverage.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      int inside = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of the 64 sub-cells (the first at x + 0.0625), never on a
          // pixel edge, so a boundary on a whole pixel line splits the samples evenly.
          if (shape(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples)) ++inside;
        }
      }
      // inside runs from 0 to 64, so share is a multiple of 1/64; 32 samples inside gives 0.5.
      const double share = inside / double{kSamples * kSamples};
      drawn.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] = share;
      std::uint8_t* pixel = drawn.frame.Row(y).data() + static_cast<std::size_t>(x) * 4;
      for (int channel = 0; channel < 3; ++channel) {
        // Blue, green, red in the frame; red in the low byte of a colour value.
        const int shift = 8 * (2 - channel);
        const double s = static_cast<double>((subject >> shift) & 0xFF);
        const double b = static_cast<double>((background >> shift) & 0xFF);
        // A linear mix rounded to nearest: share 0.5 of 200 over 100 gives 150.
        pixel[channel] = static_cast<std::uint8_t>(std::lround(share * s + (1 - share) * b));
      }
      // Alpha is always 255, so the coverage lives only in the colour mix and in the coverage
      // vector.
      pixel[3] = 255;
    }
  }
  return drawn;
}

PngSpec ShapeOverTransparency(std::int32_t width, std::int32_t height, const Shape& shape,
                              std::uint32_t colour) {
  constexpr int kRgbaColourType = 6;  // PNG_COLOR_TYPE_RGB_ALPHA
  // With subject and background the same colour the frame carries no coverage; only the shares are
  // used below.
  const AntiAliased drawn = DrawAntiAliased(width, height, shape, colour, colour);
  PngSpec spec;
  spec.width = static_cast<std::uint32_t>(width);
  spec.height = static_cast<std::uint32_t>(height);
  spec.colourType = kRgbaColourType;
  for (const double share : drawn.coverage) {
    // A colour value holds red in its low byte, so the PNG's red, green, blue come from the low
    // byte upward.
    spec.samples.push_back(static_cast<std::uint16_t>(colour & 0xFF));
    spec.samples.push_back(static_cast<std::uint16_t>((colour >> 8) & 0xFF));
    spec.samples.push_back(static_cast<std::uint16_t>((colour >> 16) & 0xFF));
    // The share is scaled to 255 and rounded, halves away from zero: share 0.5 gives 127.5, stored
    // as 128.
    spec.samples.push_back(static_cast<std::uint16_t>(std::lround(share * 255)));
  }
  return spec;
}

}  // namespace test_support
