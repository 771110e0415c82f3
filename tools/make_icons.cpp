// Draws the application's icons for the desktop's icon theme: the mascot standing, as a
// PNG for each size of the hicolor theme and as one scalable SVG.
//
//   make_icons <icons dir> <application id>
//
// writes <icons dir>/<N>x<N>/apps/<application id>.png and
// <icons dir>/scalable/apps/<application id>.svg. The output is committed under
// data/icons/; run this only to redraw it.
//
// Each size is drawn from the shapes, not scaled down from a large picture: below 64 pixels
// the outlines, eyes and smile are held to whole pixels and details that cannot show are
// left out, so the mascot still reads at 16 x 16 in a menu.

#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/mascot.h"

namespace {

struct IconSize {
  int side;
  double marginPx;     // room under the feet and, with no width given, above the leaves
  double halfWidthPx;  // body half width with its outline; 0: as the height allows
  double centreX;      // where the body's middle falls
  mascot::Hinting hinting;
};

// Figures and hinting chosen by looking at each size at 1:1 and enlarged. At 16 and 24 the
// body's width is picked so its sides fall on pixel edges instead of across two pixels.
const IconSize kSizes[] = {
    {16, 0.25, 6.5, 7.5, {1.0, 1.0, 1.45, false, false, false, false, false}},
    {24, 0.25, 10, 12, {1.0, 1.0, 1.3, false, false, false, true, true}},
    {32, 1.0, 0, 16, {1.0, 1.0, 1.15, true, true, false, true, true}},
    {48, 1.5, 0, 24, {1.2, 1.0, 1.05, true, true, false, true, true}},
    {64, 2.0, 0, 32, {}},
    {128, 4.0, 0, 64, {}},
    {256, 8.0, 0, 128, {}},
    {512, 16.0, 0, 256, {}},
};
constexpr double kSvgMargin = 16;  // mascot units, about the 512 pixel icon's margin

// Straight (not premultiplied) RGBA rows, top to bottom.
std::vector<std::uint8_t> Render(const IconSize& size) {
  const double scale = size.halfWidthPx > 0
                           ? size.halfWidthPx / mascot::kRight
                           : (size.side - 2 * size.marginPx) / (mascot::kBottom - mascot::kTop);
  mascot::Pose pose;
  pose.ground = {size.centreX,
                 size.side - size.marginPx - (mascot::kBottom - mascot::kGroundY) * scale};
  pose.scale = scale;
  pose.shadow = false;

  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.side) * size.side * 4);
  std::size_t i = 0;
  for (int y = 0; y < size.side; ++y) {
    for (int x = 0; x < size.side; ++x) {
      const mascot::Paint paint = mascot::DrawMascot(pose, {x + 0.5, y + 0.5}, size.hinting);
      const double a = mascot::Clamp01(paint.alpha);
      const auto channel = [&](double premultiplied) {
        const double straight = a > 0 ? premultiplied / a : 0;
        return static_cast<std::uint8_t>(std::lround(std::clamp(straight, 0.0, 255.0)));
      };
      pixels[i++] = channel(paint.colour.r);
      pixels[i++] = channel(paint.colour.g);
      pixels[i++] = channel(paint.colour.b);
      pixels[i++] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
  }
  return pixels;
}

void WritePng(const std::filesystem::path& path, int side, const std::vector<std::uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(side);
  image.height = static_cast<png_uint_32>(side);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    throw std::runtime_error("cannot write " + path.string() + ": " + image.message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <icons dir> <application id>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::string id = argv[2];
  try {
    for (const IconSize& size : kSizes) {
      const std::string name = std::to_string(size.side) + "x" + std::to_string(size.side);
      const std::filesystem::path folder = root / name / "apps";
      std::filesystem::create_directories(folder);
      WritePng(folder / (id + ".png"), size.side, Render(size));
    }
    const std::filesystem::path folder = root / "scalable" / "apps";
    std::filesystem::create_directories(folder);
    std::ofstream svg(folder / (id + ".svg"), std::ios::binary);
    svg << mascot::StandingSvg(kSvgMargin);
    if (!svg.flush()) throw std::runtime_error("cannot write the SVG icon");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
