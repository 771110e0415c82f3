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

#include "tools/mascot.h"

namespace {

constexpr int kScreenWidth = 887;
constexpr int kScreenHeight = 928;
constexpr int kFrameCount = 4;
constexpr int kTransparentIndex = 253;
constexpr int kDelayCs = 100;
constexpr int kIconSide = 64;
constexpr int kIconColours = 16;

using mascot::Clamp01;
using mascot::DrawMascot;
using mascot::Paint;
using mascot::Pose;
using mascot::Vec;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;    // 0xRRGGBB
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
        return static_cast<std::uint32_t>(
            std::lround(std::clamp(premultiplied + 255 * (1 - a), 0.0, 255.0)));
      };
      const auto i = static_cast<std::size_t>(y) * width + x;
      image.rgb[i] =
          channel(paint.colour.r) << 16 | channel(paint.colour.g) << 8 | channel(paint.colour.b);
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
std::vector<std::uint8_t> MapToPalette(const Image& image,
                                       const std::vector<std::uint32_t>& palette,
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
  if (!gif)
    throw std::runtime_error(std::string("cannot create ") + path + ": " + GifErrorString(error));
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
    if (frame > 0)
      local = MakeTable(MedianCut(images[static_cast<std::size_t>(frame)], 254), palette, usable);
    const std::vector<std::uint8_t> indices =
        MapToPalette(images[static_cast<std::size_t>(frame)], palette, usable, kTransparentIndex);

    // GIF89a section 23: packed = disposal 2 << 2 | transparency flag; delay; index.
    const unsigned char control[4] = {2 << 2 | 1, kDelayCs & 0xFF, kDelayCs >> 8,
                                      kTransparentIndex};
    Check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, control), gif.get(), "control");

    // A private block that players pass over, as players must for unknown applications.
    char note[15];
    std::snprintf(note, sizeof note, "frame %d of %d  ", frame + 1, kFrameCount);
    Check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE), gif.get(), "note");
    Check(EGifPutExtensionBlock(gif.get(), 11, "PELLIMO 1.0"), gif.get(), "note");
    Check(EGifPutExtensionBlock(gif.get(), 14, note), gif.get(), "note");
    Check(EGifPutExtensionTrailer(gif.get()), gif.get(), "note");

    Check(EGifPutImageDesc(gif.get(), 0, 0, kScreenWidth, kScreenHeight, false, local.get()),
          gif.get(), "image descriptor");
    std::vector<GifPixelType> row(kScreenWidth);
    for (int y = 0; y < kScreenHeight; ++y) {
      std::memcpy(row.data(), indices.data() + static_cast<std::size_t>(y) * kScreenWidth,
                  kScreenWidth);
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

  const unsigned colourRow = kIconSide / 2;  // 4 bits per pixel, a multiple of 4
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
