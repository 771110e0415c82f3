#pragma once

// Shapes drawn with anti-aliasing, as a drawing program draws a logo over a coloured
// background: each pixel is the subject colour mixed with the background by the share of the
// pixel that the shape covers. The shares are kept, so that a test knows what each edge pixel
// should become.

#include <cstdint>
#include <functional>
#include <vector>

#include "frames/frame.h"
#include "tests/support/pictures.h"

namespace test_support {

// Whether a point (in pixels, (0, 0) the top-left corner of the picture) lies in the shape.
using Shape = std::function<bool(double x, double y)>;

Shape Disc(double centreX, double centreY, double radius);
// A disc with a hole in its middle.
Shape Ring(double centreX, double centreY, double outerRadius, double innerRadius);
// A rectangle around a centre, turned by `degrees`.
Shape Bar(double centreX, double centreY, double halfLength, double halfWidth, double degrees);

struct AntiAliased {
  frames::Frame frame;           // opaque
  std::vector<double> coverage;  // per pixel, row by row: the share of the subject, 0 to 1
};

// width x height with `shape` in `subject` over `background` (colour values), every pixel
// sampled 8 x 8 times and rounded to the nearest colour.
AntiAliased DrawAntiAliased(std::int32_t width, std::int32_t height, const Shape& shape,
                            std::uint32_t subject, std::uint32_t background);

// An 8-bit RGBA PNG of width x height: `shape` in `colour` (a colour value) over a fully
// transparent background, the shape's edge pixels' alpha its share of each pixel (rounded).
// Its alpha per pixel is every fourth of the PngSpec's samples, from the fourth on.
PngSpec ShapeOverTransparency(std::int32_t width, std::int32_t height, const Shape& shape,
                              std::uint32_t colour);

}  // namespace test_support
