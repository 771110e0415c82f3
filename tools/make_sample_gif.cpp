// Draws the program's built-in sample animation and its application icon.
//
//   make_sample_gif <sample.gif> <icon.ico>
//
// The sample is the mascot "Pellimo" swaying and hopping over four frames on a transparent
// background. The file layout is fixed on purpose, block by block, because the program and
// its tests rely on it: GIF89a, 887 x 928 logical screen, a 256-entry global colour table
// (colour resolution 8, not sorted, background index 0), the NETSCAPE2.0 looping extension
// (loop count 0) directly after the global table, then per frame a graphic control extension
// (disposal 2, transparent index 253, delay 100), one private application extension, and a
// full-screen, non-interlaced image; frames 2 to 4 carry a 256-entry local colour table.
// The icon is a 64 x 64, 16-colour Windows icon of the mascot's face.
//
// The output is committed under resources/; run this only to redraw it.

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kScreenWidth = 887;
constexpr int kScreenHeight = 928;
constexpr int kFrameCount = 4;
constexpr int kTransparentIndex = 253;
constexpr int kDelayCs = 100;
constexpr int kIconSide = 64;
constexpr int kIconColours = 16;

struct Vec {
  double x = 0;
  double y = 0;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
double Length(Vec v) { return std::hypot(v.x, v.y); }

Vec Rotate(Vec v, double radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

struct Rgb {
  double r = 0;
  double g = 0;
  double b = 0;
};

Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb Scale(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }

// Premultiplied colour with coverage; layers are put over it back to front.
struct Paint {
  Rgb colour;
  double alpha = 0;

  void Over(Rgb c, double a) {
    if (a <= 0) return;
    a = std::min(a, 1.0);
    colour = {c.r * a + colour.r * (1 - a), c.g * a + colour.g * (1 - a),
              c.b * a + colour.b * (1 - a)};
    alpha = a + alpha * (1 - a);
  }
};

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Coverage of a pixel by a shape whose signed distance (pixels, negative inside) is d: a
// one-pixel ramp gives antialiased edges without supersampling.
double Coverage(double d) { return Clamp01(0.5 - d); }

double SoftCoverage(double d, double width) { return Clamp01(0.5 - d / width); }

// Distance to an ellipse, close to exact near its outline (which is all the ramp needs).
double EllipseDistance(Vec p, Vec centre, Vec radii) {
  const Vec q = p - centre;
  const double k0 = std::hypot(q.x / radii.x, q.y / radii.y);
  const double k1 = std::hypot(q.x / (radii.x * radii.x), q.y / (radii.y * radii.y));
  if (k1 == 0) return -std::min(radii.x, radii.y);
  return k0 * (k0 - 1) / k1;
}

double CapsuleDistance(Vec p, Vec a, Vec b, double radius) {
  const Vec pa = p - a;
  const Vec ba = b - a;
  const double h = Clamp01((pa.x * ba.x + pa.y * ba.y) / (ba.x * ba.x + ba.y * ba.y));
  return Length(pa - Vec{ba.x * h, ba.y * h}) - radius;
}

// A stroke along the lower part of a circle (a smile), with round ends.
double SmileDistance(Vec p, Vec centre, double radius, double halfAngle, double width) {
  const Vec q = p - centre;
  const double angle = std::atan2(q.x, q.y);  // 0 straight down
  if (std::abs(angle) <= halfAngle) return std::abs(Length(q) - radius) - width / 2;
  const double side = angle < 0 ? -1.0 : 1.0;
  const Vec end{centre.x + side * radius * std::sin(halfAngle),
                centre.y + radius * std::cos(halfAngle)};
  return Length(p - end) - width / 2;
}

// A lit sphere-like shading for an ellipse: light from the upper left, a soft highlight.
Rgb ShadeBall(Rgb base, Vec p, Vec centre, Vec radii, double highlight) {
  const double qx = (p.x - centre.x) / radii.x;
  const double qy = (p.y - centre.y) / radii.y;
  const double z = std::sqrt(std::max(0.0, 1 - qx * qx - qy * qy));
  const double n = std::sqrt(qx * qx + qy * qy + z * z) + 1e-9;
  const double lx = -0.45;
  const double ly = -0.62;
  const double lz = 0.64;
  const double diffuse = std::max(0.0, (qx * lx + qy * ly + z * lz) / n);
  // Blinn half vector between the light and a viewer straight in front.
  const double hx = lx;
  const double hy = ly;
  const double hz = lz + 1;
  const double hn = std::sqrt(hx * hx + hy * hy + hz * hz);
  const double specular = std::pow(std::max(0.0, (qx * hx + qy * hy + z * hz) / (n * hn)), 48);
  Rgb c = Scale(base, 0.58 + 0.52 * diffuse);
  c = Mix(c, Rgb{255, 255, 255}, specular * highlight);
  return {std::min(c.r, 255.0), std::min(c.g, 255.0), std::min(c.b, 255.0)};
}

struct Pose {
  Vec ground;         // world point under the middle of the feet
  double tilt = 0;    // radians, positive leans right
  double hop = 0;     // world pixels above the ground
  double stretchX = 1;
  double stretchY = 1;
  double scale = 1;   // world pixels per mascot unit
  bool blink = false;
  bool shadow = true;
};

const Rgb kOutline{84, 44, 30};
const Rgb kBody{255, 148, 72};
const Rgb kFeet{232, 112, 52};
const Rgb kBelly{255, 226, 178};
const Rgb kEye{44, 28, 24};
const Rgb kWhite{255, 255, 255};
const Rgb kCheek{255, 104, 122};
const Rgb kStem{78, 136, 54};
const Rgb kLeaf{112, 196, 78};

// The mascot in its own units: body centre at the origin, y down, feet touching y = 212.
Paint DrawMascot(const Pose& pose, Vec world) {
  Paint paint;
  const double unit = pose.scale;

  if (pose.shadow) {
    const double shrink = 1 - pose.hop / 420;
    const Vec radii{170 * unit * shrink, 24 * unit * shrink};
    const double d = EllipseDistance(world, pose.ground + Vec{0, 4 * unit}, radii);
    paint.Over(Rgb{120, 120, 130}, 0.32 * SoftCoverage(d, 22 * unit) * shrink);
  }

  // World to mascot units: undo the hop, the lean about the feet, and the squash.
  Vec p = world - (pose.ground - Vec{0, pose.hop});
  p = Rotate(p, -pose.tilt);
  p = {p.x / (unit * pose.stretchX), p.y / (unit * pose.stretchY)};
  p = p + Vec{0, 212};
  // Distances below are in mascot units; this turns them back into pixels for the ramps.
  const double px = unit * std::min(pose.stretchX, pose.stretchY);
  auto fill = [&](double d, Rgb colour) { paint.Over(colour, Coverage(d * px)); };
  auto outlined = [&](double d, double width, Rgb colour) {
    paint.Over(kOutline, Coverage((d - width) * px));
    paint.Over(colour, Coverage(d * px));
  };

  // Sprout behind the body.
  outlined(CapsuleDistance(p, {0, -170}, {8, -236}, 8), 5, kStem);
  for (const double side : {-1.0, 1.0}) {
    const Vec centre{8 + side * 40, side > 0 ? -244.0 : -250.0};
    const Vec local = Rotate(p - centre, side * 0.55);
    const Vec radii{44, 19};
    const double d = EllipseDistance(local, {0, 0}, radii);
    paint.Over(kOutline, Coverage((d - 5) * px));
    paint.Over(ShadeBall(kLeaf, local, {0, 0}, radii, 0.35), Coverage(d * px));
    // The leaf's middle vein.
    if (std::abs(local.y) < 2.2 && std::abs(local.x) < 34) {
      paint.Over(Mix(kLeaf, kStem, 0.7), Coverage((std::abs(local.y) - 1.6) * px));
    }
  }

  for (const double side : {-1.0, 1.0}) {
    const Vec centre{side * 96, 184};
    const Vec radii{62, 30};
    const double d = EllipseDistance(p, centre, radii);
    paint.Over(kOutline, Coverage((d - 6) * px));
    paint.Over(ShadeBall(kFeet, p, centre, radii, 0.2), Coverage(d * px));
  }

  const Vec bodyRadii{204, 184};
  const double body = EllipseDistance(p, {0, 0}, bodyRadii);
  paint.Over(kOutline, Coverage((body - 7) * px));
  if (body < 1 / px) {
    // The belly is a softer, lighter patch inside the body, shaded with it.
    const double belly = EllipseDistance(p, {0, 74}, {124, 88});
    const Rgb skin = ShadeBall(kBody, p, {0, 0}, bodyRadii, 0.55);
    const Rgb bellySkin = Mix(ShadeBall(kBelly, p, {0, 0}, bodyRadii, 0.55), kBelly, 0.45);
    paint.Over(Mix(skin, bellySkin, SoftCoverage(belly, 10)), Coverage(body * px));

    for (const double side : {-1.0, 1.0}) {
      const double cheek = EllipseDistance(p, {side * 124, 34}, {34, 20});
      paint.Over(kCheek, 0.55 * SoftCoverage(cheek, 12));
    }

    for (const double side : {-1.0, 1.0}) {
      const Vec eye{side * 72, -20};
      if (pose.blink) {
        fill(SmileDistance(p, eye - Vec{0, 14}, 24, 1.1, 8), kEye);
      } else {
        fill(EllipseDistance(p, eye, {25, 36}), kEye);
        fill(Length(p - (eye + Vec{-8, -14})) - 10, kWhite);
        fill(Length(p - (eye + Vec{7, 12})) - 4.5, kWhite);
      }
    }
    fill(SmileDistance(p, {0, 16}, 32, 0.95, 8), kEye);
  }
  return paint;
}

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;   // 0xRRGGBB
  std::vector<std::uint8_t> opaque;  // 1 where the mascot or its shadow is
};

// Pixels are blended over white, the colour that transparent areas of the sample show
// (entry 0 of its global table); a faint edge pixel is therefore kept as an opaque,
// nearly white pixel rather than dropped, so no outline of another colour appears.
Image Render(const Pose& pose, int width, int height, double keepAlpha) {
  Image image{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height),
              std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Paint paint = DrawMascot(pose, {x + 0.5, y + 0.5});
      const double a = Clamp01(paint.alpha);
      auto channel = [&](double premultiplied) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(premultiplied + 255 * (1 - a), 0.0, 255.0)));
      };
      const auto i = static_cast<std::size_t>(y) * width + x;
      image.rgb[i] = channel(paint.colour.r) << 16 | channel(paint.colour.g) << 8 | channel(paint.colour.b);
      image.opaque[i] = a > keepAlpha ? 1 : 0;
    }
  }
  return image;
}

std::uint8_t Red(std::uint32_t c) { return static_cast<std::uint8_t>(c >> 16); }
std::uint8_t Green(std::uint32_t c) { return static_cast<std::uint8_t>(c >> 8); }
std::uint8_t Blue(std::uint32_t c) { return static_cast<std::uint8_t>(c); }

// Median cut over the opaque pixels' colours: good enough for a few smooth materials, and
// deterministic, so redrawing gives the same files.
std::vector<std::uint32_t> MedianCut(const Image& image, std::size_t colours) {
  std::unordered_map<std::uint32_t, std::uint32_t> histogram;
  for (std::size_t i = 0; i < image.rgb.size(); ++i) {
    if (image.opaque[i]) ++histogram[image.rgb[i]];
  }
  struct Entry {
    std::uint32_t colour;
    std::uint32_t count;
  };
  std::vector<Entry> entries;
  entries.reserve(histogram.size());
  for (const auto& [colour, count] : histogram) entries.push_back({colour, count});
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.colour < b.colour; });

  struct Box {
    std::size_t begin;
    std::size_t end;
  };
  auto channelOf = [](std::uint32_t c, int ch) {
    return ch == 0 ? Red(c) : ch == 1 ? Green(c) : Blue(c);
  };
  auto widest = [&](const Box& box, int& channel) {
    int best = -1;
    for (int ch = 0; ch < 3; ++ch) {
      int lo = 255;
      int hi = 0;
      for (std::size_t i = box.begin; i < box.end; ++i) {
        lo = std::min<int>(lo, channelOf(entries[i].colour, ch));
        hi = std::max<int>(hi, channelOf(entries[i].colour, ch));
      }
      if (hi - lo > best) {
        best = hi - lo;
        channel = ch;
      }
    }
    return best;
  };

  std::vector<Box> boxes{{0, entries.size()}};
  while (boxes.size() < colours) {
    // Split the box whose colours spread widest, weighted by how many pixels it holds.
    double bestScore = 0;
    std::size_t bestBox = boxes.size();
    int bestChannel = 0;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].end - boxes[b].begin < 2) continue;
      int channel = 0;
      const int spread = widest(boxes[b], channel);
      std::uint64_t pixels = 0;
      for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) pixels += entries[i].count;
      const double score = spread * std::sqrt(static_cast<double>(pixels));
      if (score > bestScore) {
        bestScore = score;
        bestBox = b;
        bestChannel = channel;
      }
    }
    if (bestBox == boxes.size()) break;
    Box& box = boxes[bestBox];
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(box.begin),
              entries.begin() + static_cast<std::ptrdiff_t>(box.end),
              [&](const Entry& a, const Entry& b) {
                return channelOf(a.colour, bestChannel) < channelOf(b.colour, bestChannel);
              });
    std::uint64_t total = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) total += entries[i].count;
    std::uint64_t running = 0;
    std::size_t split = box.begin + 1;
    for (std::size_t i = box.begin; i < box.end - 1; ++i) {
      running += entries[i].count;
      split = i + 1;
      if (running * 2 >= total) break;
    }
    const Box upper{split, box.end};
    box.end = split;
    boxes.push_back(upper);
  }

  std::vector<std::uint32_t> palette;
  for (const Box& box : boxes) {
    double r = 0;
    double g = 0;
    double b = 0;
    double n = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
      r += Red(entries[i].colour) * double(entries[i].count);
      g += Green(entries[i].colour) * double(entries[i].count);
      b += Blue(entries[i].colour) * double(entries[i].count);
      n += entries[i].count;
    }
    if (n == 0) continue;
    palette.push_back(static_cast<std::uint32_t>(std::lround(r / n)) << 16 |
                      static_cast<std::uint32_t>(std::lround(g / n)) << 8 |
                      static_cast<std::uint32_t>(std::lround(b / n)));
  }
  return palette;
}

// Maps every opaque pixel to its nearest palette entry among `usable`; transparent pixels
// get `transparent`.
std::vector<std::uint8_t> MapToPalette(const Image& image, const std::vector<std::uint32_t>& palette,
                                       const std::vector<int>& usable, std::uint8_t transparent) {
  std::unordered_map<std::uint32_t, std::uint8_t> cache;
  std::vector<std::uint8_t> indices(image.rgb.size(), transparent);
  for (std::size_t i = 0; i < image.rgb.size(); ++i) {
    if (!image.opaque[i]) continue;
    const std::uint32_t c = image.rgb[i];
    auto found = cache.find(c);
    if (found == cache.end()) {
      int best = usable.front();
      int bestDistance = 1 << 30;
      for (const int index : usable) {
        const std::uint32_t p = palette[static_cast<std::size_t>(index)];
        const int dr = Red(c) - Red(p);
        const int dg = Green(c) - Green(p);
        const int db = Blue(c) - Blue(p);
        const int distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (distance < bestDistance) {
          bestDistance = distance;
          best = index;
        }
      }
      found = cache.emplace(c, static_cast<std::uint8_t>(best)).first;
    }
    indices[i] = found->second;
  }
  return indices;
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};
struct MapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

void Check(int status, GifFileType* gif, const char* step) {
  if (status != GIF_OK) {
    throw std::runtime_error(std::string(step) + ": " + GifErrorString(gif->Error));
  }
}

// A 256-entry table: index 0 holds white (the background colour) and 253 is reserved for
// transparency (also white); the median-cut colours fill the rest.
std::unique_ptr<ColorMapObject, MapFreer> MakeTable(const std::vector<std::uint32_t>& colours,
                                                    std::vector<std::uint32_t>& palette,
                                                    std::vector<int>& usable) {
  palette.assign(256, 0xFFFFFF);
  usable.clear();
  usable.push_back(0);
  int next = 1;
  for (const std::uint32_t c : colours) {
    if (next == kTransparentIndex) ++next;
    if (next > 255) break;
    palette[static_cast<std::size_t>(next)] = c;
    usable.push_back(next);
    ++next;
  }
  std::array<GifColorType, 256> entries{};
  for (std::size_t i = 0; i < 256; ++i) {
    entries[i] = {Red(palette[i]), Green(palette[i]), Blue(palette[i])};
  }
  std::unique_ptr<ColorMapObject, MapFreer> map(GifMakeMapObject(256, entries.data()));
  if (!map) throw std::runtime_error("out of memory for a colour table");
  return map;
}

Pose FramePose(int frame) {
  // Sway left, hop, sway right, hop with a blink: frame 4 leads back into frame 1.
  const double centre = kScreenWidth / 2.0;
  const double ground = 780;
  const double lean = 9 * std::numbers::pi / 180;
  switch (frame) {
    case 0:
      return {{centre - 120, ground}, -lean, 0, 1.05, 0.95};
    case 1:
      return {{centre, ground}, 0, 120, 0.96, 1.05};
    case 2:
      return {{centre + 120, ground}, lean, 0, 1.05, 0.95};
    default: {
      Pose pose{{centre, ground}, 0, 120, 0.96, 1.05};
      pose.blink = true;
      return pose;
    }
  }
}

void WriteSample(const char* path) {
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(EGifOpenFileName(path, false, &error));
  if (!gif) throw std::runtime_error(std::string("cannot create ") + path + ": " + GifErrorString(error));
  EGifSetGifVersion(gif.get(), true);

  std::vector<Image> images;
  for (int frame = 0; frame < kFrameCount; ++frame) {
    Pose pose = FramePose(frame);
    pose.scale = 1.0;
    images.push_back(Render(pose, kScreenWidth, kScreenHeight, 0.01));
  }

  std::vector<std::uint32_t> palette;
  std::vector<int> usable;
  auto global = MakeTable(MedianCut(images[0], 254), palette, usable);
  Check(EGifPutScreenDesc(gif.get(), kScreenWidth, kScreenHeight, 8, 0, global.get()), gif.get(),
        "screen descriptor");

  // GIF89a appendix: the NETSCAPE2.0 block, sub-block 1 with a 16-bit little-endian loop count.
  const unsigned char loop[3] = {1, 0, 0};
  Check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE), gif.get(), "loop extension");
  Check(EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0"), gif.get(), "loop extension");
  Check(EGifPutExtensionBlock(gif.get(), 3, loop), gif.get(), "loop extension");
  Check(EGifPutExtensionTrailer(gif.get()), gif.get(), "loop extension");

  for (int frame = 0; frame < kFrameCount; ++frame) {
    std::unique_ptr<ColorMapObject, MapFreer> local;
    if (frame > 0) local = MakeTable(MedianCut(images[static_cast<std::size_t>(frame)], 254), palette, usable);
    const std::vector<std::uint8_t> indices =
        MapToPalette(images[static_cast<std::size_t>(frame)], palette, usable, kTransparentIndex);

    // GIF89a section 23: packed = disposal 2 << 2 | transparency flag; delay; index.
    const unsigned char control[4] = {2 << 2 | 1, kDelayCs & 0xFF, kDelayCs >> 8, kTransparentIndex};
    Check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, control), gif.get(), "control");

    // A private block that players pass over, as players must for unknown applications.
    char note[15];
    std::snprintf(note, sizeof note, "frame %d of %d  ", frame + 1, kFrameCount);
    Check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE), gif.get(), "note");
    Check(EGifPutExtensionBlock(gif.get(), 11, "PELLIMO 1.0"), gif.get(), "note");
    Check(EGifPutExtensionBlock(gif.get(), 14, note), gif.get(), "note");
    Check(EGifPutExtensionTrailer(gif.get()), gif.get(), "note");

    Check(EGifPutImageDesc(gif.get(), 0, 0, kScreenWidth, kScreenHeight, false, local.get()), gif.get(),
          "image descriptor");
    std::vector<GifPixelType> row(kScreenWidth);
    for (int y = 0; y < kScreenHeight; ++y) {
      std::memcpy(row.data(), indices.data() + static_cast<std::size_t>(y) * kScreenWidth, kScreenWidth);
      Check(EGifPutLine(gif.get(), row.data(), kScreenWidth), gif.get(), "image data");
    }
  }
  GifFileType* raw = gif.release();
  if (EGifCloseFile(raw, &error) != GIF_OK) {
    throw std::runtime_error(std::string("cannot finish ") + path + ": " + GifErrorString(error));
  }
}

void PutLe16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutLe32(std::vector<std::uint8_t>& out, unsigned v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

// A Windows icon file with one 4-bit image: directory, BITMAPINFOHEADER (height doubled for
// the mask), 16 palette entries, the colour rows bottom-up, then the 1-bit transparency mask.
void WriteIcon(const char* path) {
  Pose pose{{kIconSide / 2.0, kIconSide - 4.0}, 0, 0, 1, 1};
  pose.scale = 0.118;
  pose.shadow = false;
  const Image image = Render(pose, kIconSide, kIconSide, 0.45);
  std::vector<std::uint32_t> palette = MedianCut(image, kIconColours);
  palette.resize(kIconColours, 0);
  std::vector<int> usable;
  for (int i = 0; i < kIconColours; ++i) usable.push_back(i);
  const std::vector<std::uint8_t> indices = MapToPalette(image, palette, usable, 0);

  const unsigned colourRow = kIconSide / 2;                // 4 bits per pixel, a multiple of 4
  const unsigned maskRow = ((kIconSide + 31) / 32) * 4;
  const unsigned imageBytes = 40 + kIconColours * 4 + (colourRow + maskRow) * kIconSide;
  std::vector<std::uint8_t> out;
  PutLe16(out, 0);
  PutLe16(out, 1);  // icon
  PutLe16(out, 1);  // one image
  out.push_back(kIconSide);
  out.push_back(kIconSide);
  out.push_back(kIconColours);
  out.push_back(0);
  PutLe16(out, 1);  // planes
  PutLe16(out, 4);  // bits per pixel
  PutLe32(out, imageBytes);
  PutLe32(out, 6 + 16);

  PutLe32(out, 40);
  PutLe32(out, kIconSide);
  PutLe32(out, kIconSide * 2);
  PutLe16(out, 1);
  PutLe16(out, 4);
  PutLe32(out, 0);  // BI_RGB
  PutLe32(out, (colourRow + maskRow) * kIconSide);
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, kIconColours);
  PutLe32(out, 0);
  for (const std::uint32_t c : palette) {
    out.push_back(Blue(c));
    out.push_back(Green(c));
    out.push_back(Red(c));
    out.push_back(0);
  }
  for (int y = kIconSide - 1; y >= 0; --y) {
    for (int x = 0; x < kIconSide; x += 2) {
      const auto i = static_cast<std::size_t>(y) * kIconSide + x;
      const std::uint8_t hi = image.opaque[i] ? indices[i] : 0;
      const std::uint8_t lo = image.opaque[i + 1] ? indices[i + 1] : 0;
      out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
  }
  for (int y = kIconSide - 1; y >= 0; --y) {
    for (unsigned byte = 0; byte < maskRow; ++byte) {
      std::uint8_t bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = static_cast<int>(byte) * 8 + bit;
        if (x >= kIconSide || !image.opaque[static_cast<std::size_t>(y) * kIconSide + x]) {
          bits = static_cast<std::uint8_t>(bits | (0x80 >> bit));
        }
      }
      out.push_back(bits);
    }
  }
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file.flush()) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <sample.gif> <icon.ico>\n", argv[0]);
    return 2;
  }
  try {
    WriteSample(argv[1]);
    WriteIcon(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
