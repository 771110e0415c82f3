#include "frames/write/optimize_gif.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "frames/colour.h"
#include "frames/gif_format.h"
#include "frames/limits.h"
#include "frames/write/detail/frame_checks.h"
#include "frames/write/detail/gif_blocks.h"
#include "frames/write/detail/nearest_colour.h"
#include "frames/write/lzw.h"
#include "frames/write/quantize.h"
#include "frames/write/safe_file.h"
#include "frames/write/writer_messages.h"

namespace frames {
namespace {

// What the screen shows at one pixel: 0 for the background (nothing drawn, or restored by
// disposal 2), else 0xFF000000 with the colour value below it.
constexpr std::uint32_t kShown = 0xFF000000u;

constexpr std::uint32_t ShownColour(const RgbColour& c) {
  return kShown | ColourValue(c.red, c.green, c.blue);
}

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool Empty() const { return width <= 0 || height <= 0; }
  std::int32_t Right() const { return left + width; }
  std::int32_t Bottom() const { return top + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The smallest rectangle around the points added.
class BoundingBox {
 public:
  void Add(std::int32_t x, std::int32_t y) {
    left_ = std::min(left_, x);
    top_ = std::min(top_, y);
    right_ = std::max(right_, x + 1);
    bottom_ = std::max(bottom_, y + 1);
  }
  void Add(const Rect& rect) {
    if (rect.Empty()) return;
    Add(rect.left, rect.top);
    Add(rect.Right() - 1, rect.Bottom() - 1);
  }
  Rect Box() const {
    if (right_ < 0) return {};
    return {left_, top_, right_ - left_, bottom_ - top_};
  }

 private:
  std::int32_t left_ = std::numeric_limits<std::int32_t>::max();
  std::int32_t top_ = std::numeric_limits<std::int32_t>::max();
  std::int32_t right_ = -1;
  std::int32_t bottom_ = -1;
};

// A pixel's four bytes as one number, so that equal pixels compare in one go.
std::uint32_t LoadPixel(const std::uint8_t* bgra) {
  std::uint32_t value = 0;
  std::memcpy(&value, bgra, 4);
  return value;
}

// How far a source colour may move (in any of red, green and blue) before its pixel is drawn
// again. Noise of this size in photographs and video stills would otherwise redraw every
// pixel of every frame, and it is well below the error of the colour reduction. It is measured
// from the colour the pixel was last drawn for, not from the previous frame, so a slow fade
// cannot creep away from what is shown.
constexpr int kStillTolerance = 3;

// Whether a source pixel (BGRA) has moved more than kStillTolerance from the colour it was
// drawn for.
bool Moved(const std::uint8_t* now, const std::uint8_t* drawn) {
  if (LoadPixel(now) == LoadPixel(drawn)) return false;
  for (int c = 0; c < 3; ++c) {
    if (now[c] > drawn[c] + kStillTolerance || drawn[c] > now[c] + kStillTolerance) return true;
  }
  return false;
}

// Squared distance in red, green and blue between a source pixel (BGRA) and the colour a
// pixel is shown in.
std::int32_t ShownError(const std::uint8_t* bgra, std::uint32_t shown) {
  const auto d = [](std::int32_t a, std::int32_t b) { return (a - b) * (a - b); };
  return d(bgra[2], static_cast<std::int32_t>(shown & 0xFF)) +
         d(bgra[1], static_cast<std::int32_t>((shown >> 8) & 0xFF)) +
         d(bgra[0], static_cast<std::int32_t>((shown >> 16) & 0xFF));
}

// Refinement of what stands still. A frame reduced to 256 colours shows a photograph with
// visible grain and bands, and a still background keeps that first reduction for good: no
// later frame redraws it. Yet every later frame may redraw any part of the screen with a table
// of its own, so each one also takes a tile whose still pixels are shown far from their
// colours, builds its table for the changed pixels and those, and redraws the tile's pixels
// that its colours bring closer. The tiles go from coarse to fine (the screen in 2 x 2, then
// 4 x 4, then 8 x 8), the worst first at each level, so that the whole background gains soon
// and then part by part: a few frames on, each part of it has had a table of its own, many
// more colours than 256 in all, each pixel nearer its source than its first reduction showed
// it and never farther.
constexpr std::array<std::int32_t, 3> kTileLevels = {2, 4, 8};
constexpr std::int32_t kFineTiles = kTileLevels.back();
// A tile is refined while its pixels are shown, on average, at least this far (squared
// distance) from their colours: about 3 units in each channel.
constexpr std::uint64_t kRefineMean = 12;
// Tiles smaller than this are not refined: the table of their own (up to 768 bytes) would
// cost more than the colours gain.
constexpr std::uint64_t kLeastTileArea = 64 * 64;
// Pixels shown closer than this to their colours take no part in a tile's table: they could
// hardly come closer, and would take entries from those that can.
constexpr std::int32_t kWorthRefining = 12;

// One frame as it will be written, but for its disposal method.
struct PendingFrame {
  Rect rect;
  std::vector<std::uint8_t> indices;  // rect.width x rect.height
  std::array<RgbColour, 256> table{};
  std::int32_t tableEntries = 0;  // entries in use, the transparent one included
  std::int32_t transparentIndex = -1;
  std::int32_t delayCs = 0;
  std::vector<std::uint8_t> codes;  // LZW of indices
};

// Hands what `out` holds to the sink and empties it for the next piece.
void Put(const GifSink& sink, std::vector<std::byte>& out) {
  sink(out);
  out.clear();
}

// Header, logical screen descriptor and looping extension (sections 17, 18, 26), as the plain
// writer has them: no global colour table. A global table would serve the frames that share
// a palette, but a player that honours the background colour index (ours among them) would
// then restore cleared pixels to that table entry, not to the window's background, and the
// file would not look like the plain one; the small local tables below cost little.
void PutHead(std::vector<std::byte>& out, std::int32_t width, std::int32_t height,
             std::optional<std::uint16_t> loopCount) {
  detail::PutHeader(out, width, height);
  if (loopCount) detail::PutLoopExtension(out, *loopCount);
}

// The LZW minimum code size of a frame: with the default settings always 8, which any table
// size allows; otherwise the least that the entries in use fit.
int CodeSizeOf(const PendingFrame& frame, const GifSettings& settings) {
  return settings.Exact() ? kLzwMinimumCodeSize : LzwCodeSizeFor(frame.tableEntries);
}

// Graphic control extension, image descriptor, local colour table and image data (sections
// 23, 20, 21, 22). The table has the least power of two entries (2 .. 256) that holds the
// ones in use.
void PutFrame(std::vector<std::byte>& out, const PendingFrame& frame, gif::Disposal disposal,
              const GifSettings& settings) {
  detail::PutGraphicControl(out, disposal, frame.delayCs, frame.transparentIndex);
  std::size_t entries = 2;
  while (entries < static_cast<std::size_t>(frame.tableEntries)) entries *= 2;
  detail::PutImage(out, frame.rect.left, frame.rect.top, frame.rect.width, frame.rect.height,
                   std::span(frame.table).first(entries), frame.codes, CodeSizeOf(frame, settings));
}

// Squared distance in red, green and blue between two table entries.
std::int32_t Distance(const RgbColour& a, const RgbColour& b) {
  const auto d = [](std::uint8_t x, std::uint8_t y) {
    return (std::int32_t{x} - std::int32_t{y}) * (std::int32_t{x} - std::int32_t{y});
  };
  return d(a.red, b.red) + d(a.green, b.green) + d(a.blue, b.blue);
}

// Frees one table entry for the transparent index of a frame that has none. Only needed for a
// frame that is about to be restored to the background as a whole, so the few pixels moved to
// their next-nearest entry show for that frame alone.
void MakeTransparentIndex(PendingFrame& frame, std::int32_t mostEntries) {
  if (frame.transparentIndex >= 0) return;
  if (frame.tableEntries < mostEntries) {
    frame.transparentIndex = frame.tableEntries++;
    frame.table[static_cast<std::size_t>(frame.transparentIndex)] = RgbColour{};
    return;
  }
  const auto entries = static_cast<std::size_t>(frame.tableEntries);
  std::array<std::size_t, 256> uses{};
  for (const std::uint8_t index : frame.indices) ++uses[index];
  const auto freed = static_cast<std::size_t>(
      std::min_element(uses.begin(), uses.begin() + static_cast<std::ptrdiff_t>(entries)) -
      uses.begin());
  std::size_t nearest = freed == 0 ? 1 : 0;
  for (std::size_t i = 0; i < entries; ++i) {
    if (i != freed && Distance(frame.table[i], frame.table[freed]) <
                          Distance(frame.table[nearest], frame.table[freed])) {
      nearest = i;
    }
  }
  for (std::uint8_t& index : frame.indices) {
    if (index == freed) index = static_cast<std::uint8_t>(nearest);
  }
  frame.table[freed] = RgbColour{};
  frame.transparentIndex = static_cast<std::int32_t>(freed);
}

}  // namespace

struct OptimizedGifEncoder::State {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::optional<std::uint16_t> loopCount;
  GifSink sink;
  GifSettings settings;
  std::size_t framesAdded = 0;
  // For every pixel shown, the source colour (BGRA) it was drawn for: while the source stays
  // within kStillTolerance of that colour, the pixel needs no new one.
  std::vector<std::uint8_t> drawn;
  // What the screen shows: after the pending frame has been drawn, before its disposal.
  std::vector<std::uint32_t> shown;
  // The first frame's cleared pixels, which a player that does not clear the screen when the
  // animation starts over would otherwise fill with the last frame's.
  std::vector<std::uint8_t> firstCleared;
  PendingFrame pending;
  std::vector<std::byte> out;
  // Refinement: the finest tiles' size; for each of them this frame's summed error of the
  // still pixels and count of changed ones; for each tile of each level whether it has been
  // refined since it last changed; which pixels of the rectangle being redrawn are there to be
  // refined.
  std::int32_t tileWidth = 1;
  std::int32_t tileHeight = 1;
  std::array<std::uint64_t, kFineTiles * kFineTiles> tileError{};
  std::array<std::uint64_t, kFineTiles * kFineTiles> tileChanged{};
  std::array<std::array<bool, kFineTiles * kFineTiles>, kTileLevels.size()> refined{};
  std::vector<std::uint8_t> refining;

  std::size_t At(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  }

  // The LZW codes of `indices` (rows of rowLength) with `frame`'s table, lossy where the
  // settings and mayLose allow; a lossy code rewrites the indices to what a player shows.
  std::vector<std::uint8_t> Compress(const PendingFrame& frame, std::span<std::uint8_t> indices,
                                     std::int32_t rowLength, bool mayLose) const {
    const int codeSize = CodeSizeOf(frame, settings);
    if (!mayLose || settings.lossy == 0) return EncodeLzw(indices, codeSize);
    return EncodeLzwLossy(
        indices, static_cast<std::size_t>(rowLength),
        std::span(frame.table).first(static_cast<std::size_t>(frame.tableEntries)),
        frame.transparentIndex, settings.lossy, codeSize);
  }

  void AddFirst(const Frame& frame, std::int32_t delayCs);
  void AddNext(const Frame& frame, std::int32_t delayCs);
  // The steps of AddNext after WritePending, in order; Refine is part of PendCrop.
  Rect ClearedOverShown(const Frame& frame) const;
  BoundingBox ScanChanges(const Frame& frame);
  Rect TileToRefine();
  void PendNothing();
  bool CropToRedraw(const Frame& frame, const Rect& box, const Rect& refine, Frame& crop);
  void PendCrop(const Frame& frame, const Frame& crop, const Rect& box, bool anyRefining);
  void Refine(const Frame& frame, std::int32_t colourCount);
  void TrimMatched();
  void Draw(const PendingFrame& frame);
  // Writes the pending frame with the disposal that lets the pixels in `mustClear` show the
  // background in the next frame.
  void WritePending(const Rect& mustClear);
};

// What the screen shows once the frame is drawn: its colours where it is not transparent.
void OptimizedGifEncoder::State::Draw(const PendingFrame& frame) {
  for (std::int32_t y = 0; y < frame.rect.height; ++y) {
    const std::uint8_t* row = frame.indices.data() + static_cast<std::size_t>(y) *
                                                         static_cast<std::size_t>(frame.rect.width);
    std::uint32_t* screen = shown.data() + At(frame.rect.left, frame.rect.top + y);
    for (std::int32_t x = 0; x < frame.rect.width; ++x) {
      if (row[x] != frame.transparentIndex) screen[x] = ShownColour(frame.table[row[x]]);
    }
  }
}

namespace {

// The pending frame's table and indices from a frame the quantizer reduced.
void TakeIndexed(PendingFrame& pending, IndexedFrame& indexed) {
  pending.table = indexed.table;
  pending.transparentIndex = indexed.transparentIndex;
  pending.tableEntries = indexed.colourCount + (indexed.transparentIndex >= 0 ? 1 : 0);
  pending.indices = std::move(indexed.indices);
}

}  // namespace

// The first frame is written whole, exactly as the plain writer converts it: every player
// starts from it, whatever it does with the screen when the animation starts over.
void OptimizedGifEncoder::State::AddFirst(const Frame& frame, std::int32_t delayCs) {
  PutHead(out, width, height, loopCount);
  Put(sink, out);

  IndexedFrame indexed = QuantizeFrame(frame, settings.colours);
  shown.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  pending = PendingFrame{};
  pending.rect = {0, 0, width, height};
  pending.delayCs = delayCs;
  TakeIndexed(pending, indexed);
  pending.codes = Compress(pending, pending.indices, width, true);
  Draw(pending);
  drawn.assign(frame.Bytes().begin(), frame.Bytes().end());
  if (pending.transparentIndex >= 0) {
    firstCleared.resize(shown.size());
    const std::span<const std::uint8_t> bytes = frame.Bytes();
    for (std::size_t i = 0; i < firstCleared.size(); ++i) {
      firstCleared[i] = bytes[4 * i + 3] == 0 ? 1 : 0;
    }
  }
}

// Each frame after the first: the previous frame goes out with the disposal this one needs,
// then this one becomes the rectangle of what changed (and of a tile to refine), reduced,
// compressed, trimmed and drawn on the screen.
void OptimizedGifEncoder::State::AddNext(const Frame& frame, std::int32_t delayCs) {
  WritePending(ClearedOverShown(frame));
  BoundingBox redrawn = ScanChanges(frame);
  const Rect refine = TileToRefine();

  pending = PendingFrame{};
  pending.delayCs = delayCs;
  redrawn.Add(refine);
  const Rect box = redrawn.Box();
  if (box.Empty()) {
    PendNothing();
    return;
  }
  Frame crop(box.width, box.height);
  const bool anyRefining = CropToRedraw(frame, box, refine, crop);
  PendCrop(frame, crop, box, anyRefining);
  if (pending.transparentIndex >= 0) TrimMatched();
  Draw(pending);
}

// A pixel cleared in this frame must show the background whatever the screen holds there
// now. Disposal 2 on the previous frame, with its rectangle grown to cover every such pixel,
// gives exactly that in every player; the alternative, drawing the background colour, does
// not exist in GIF, and keeping disposal 2 on every frame would cost the unchanged pixels.
Rect OptimizedGifEncoder::State::ClearedOverShown(const Frame& frame) const {
  BoundingBox mustClear;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = frame.Row(y).data();
    const std::uint32_t* screen = shown.data() + At(0, y);
    for (std::int32_t x = 0; x < width; ++x) {
      if (row[4 * x + 3] == 0 && screen[x] != 0) mustClear.Add(x, y);
    }
  }
  return mustClear.Box();
}

// What must be drawn: every opaque pixel whose source colour moved away from the one it was
// drawn for, or that shows the background now. The others already show this frame's colour,
// reduced from (nearly) the same source colour, and stay as they are: that is what keeps a
// still background still. Meanwhile each tile adds up how far its still pixels are shown
// from their source colours, for TileToRefine.
BoundingBox OptimizedGifEncoder::State::ScanChanges(const Frame& frame) {
  BoundingBox changed;
  tileError.fill(0);
  tileChanged.fill(0);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = frame.Row(y).data();
    const std::uint8_t* before = drawn.data() + 4 * At(0, y);
    const std::uint32_t* screen = shown.data() + At(0, y);
    const std::size_t tileRow = static_cast<std::size_t>(y / tileHeight) * kFineTiles;
    std::uint64_t* errors = tileError.data() + tileRow;
    std::uint64_t* changes = tileChanged.data() + tileRow;
    for (std::int32_t x = 0; x < width; ++x) {
      if (row[4 * x + 3] == 0) continue;
      if (screen[x] == 0 || Moved(row + 4 * x, before + 4 * x)) {
        changed.Add(x, y);
        ++changes[x / tileWidth];
      } else {
        errors[x / tileWidth] += static_cast<std::uint64_t>(ShownError(row + 4 * x, screen[x]));
      }
    }
  }
  return changed;
}

// Nothing changes, yet the frame carries its delay: one transparent pixel.
void OptimizedGifEncoder::State::PendNothing() {
  pending.rect = {0, 0, 1, 1};
  pending.tableEntries = 2;
  pending.transparentIndex = 0;
  pending.indices.assign(1, 0);
  pending.codes = Compress(pending, pending.indices, 1, false);
}

// The rectangle to redraw, with the pixels that stay cleared, so that they take no part in
// the palette and come out as the transparent index; inside the tile to refine, the still
// pixels shown noticeably off their colour take part in the palette too, marked in
// `refining`. The changed pixels' colours become the ones they are drawn for. Returns whether
// any pixel is marked.
bool OptimizedGifEncoder::State::CropToRedraw(const Frame& frame, const Rect& box,
                                              const Rect& refine, Frame& crop) {
  refining.assign(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height), 0);
  bool anyRefining = false;
  for (std::int32_t y = 0; y < box.height; ++y) {
    const std::uint8_t* row = frame.Row(box.top + y).data();
    std::uint8_t* before = drawn.data() + 4 * At(0, box.top + y);
    const std::uint32_t* screen = shown.data() + At(0, box.top + y);
    std::uint8_t* to = crop.Row(y).data();
    std::uint8_t* mark =
        refining.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(box.width);
    const bool inTileRows = box.top + y >= refine.top && box.top + y < refine.Bottom();
    for (std::int32_t x = box.left; x < box.Right(); ++x, to += 4) {
      const std::uint8_t* p = row + 4 * x;
      if (p[3] == 0) continue;
      if (screen[x] == 0 || Moved(p, before + 4 * x)) {
        std::memcpy(to, p, 4);
        std::memcpy(before + 4 * x, p, 4);
      } else if (inTileRows && x >= refine.left && x < refine.Right() &&
                 ShownError(p, screen[x]) >= kWorthRefining) {
        std::memcpy(to, p, 4);
        mark[x - box.left] = 1;
        anyRefining = true;
      }
    }
  }
  return anyRefining;
}

// The pending frame as the crop at `box` reduces and compresses, the marked pixels refined.
void OptimizedGifEncoder::State::PendCrop(const Frame& frame, const Frame& crop, const Rect& box,
                                          bool anyRefining) {
  IndexedFrame indexed = QuantizeFrame(crop, settings.colours);
  const std::int32_t colourCount = indexed.colourCount;
  TakeIndexed(pending, indexed);
  pending.rect = box;
  if (anyRefining) Refine(frame, colourCount);
  pending.codes = Compress(pending, pending.indices, box.width, true);
}

// A changed pixel whose new colour is the one on the screen can be transparent as well.
// Whether that pays depends on the picture: in dithered noise the extra index breaks up the
// strings the LZW has found, so both forms are compressed and the smaller is kept; they show
// the same. The transparent form is cut to the rectangle of the pixels it still draws.
void OptimizedGifEncoder::State::TrimMatched() {
  const Rect box = pending.rect;
  const auto transparent = static_cast<std::uint8_t>(pending.transparentIndex);
  std::vector<std::uint8_t> matched = pending.indices;
  BoundingBox kept;
  for (std::int32_t y = 0; y < box.height; ++y) {
    std::uint8_t* row =
        matched.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(box.width);
    const std::uint32_t* screen = shown.data() + At(box.left, box.top + y);
    for (std::int32_t x = 0; x < box.width; ++x) {
      if (row[x] == transparent) continue;
      if (ShownColour(pending.table[row[x]]) == screen[x]) {
        row[x] = transparent;
      } else {
        kept.Add(x, y);
      }
    }
  }
  Rect tight = kept.Box();
  if (tight.Empty()) tight = {0, 0, 1, 1};
  std::vector<std::uint8_t> cut(static_cast<std::size_t>(tight.width) *
                                static_cast<std::size_t>(tight.height));
  for (std::int32_t y = 0; y < tight.height; ++y) {
    std::memcpy(cut.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(tight.width),
                matched.data() +
                    static_cast<std::size_t>(tight.top + y) * static_cast<std::size_t>(box.width) +
                    static_cast<std::size_t>(tight.left),
                static_cast<std::size_t>(tight.width));
  }
  std::vector<std::uint8_t> codes = Compress(pending, cut, tight.width, true);
  if (codes.size() <= pending.codes.size()) {
    pending.rect = {box.left + tight.left, box.top + tight.top, tight.width, tight.height};
    pending.indices = std::move(cut);
    pending.codes = std::move(codes);
  }
}

// The tile to refine with this frame: at the coarsest level that has one, the tile whose still
// pixels are shown farthest from their colours, of those not refined since they last changed;
// marked refined. Empty when no tile is worth it.
Rect OptimizedGifEncoder::State::TileToRefine() {
  Rect best;
  std::uint64_t bestError = 0;
  std::int32_t bestTile = -1;
  for (std::size_t level = 0; level < kTileLevels.size() && best.Empty(); ++level) {
    const std::int32_t across = kTileLevels[level];
    const std::int32_t span = kFineTiles / across;  // finest tiles along each side of a tile
    for (std::int32_t tile = 0; tile < across * across; ++tile) {
      const std::int32_t column = tile % across * span;
      const std::int32_t line = tile / across * span;
      const Rect rect{column * tileWidth, line * tileHeight,
                      std::min(span * tileWidth, width - column * tileWidth),
                      std::min(span * tileHeight, height - line * tileHeight)};
      if (rect.Empty()) continue;
      std::uint64_t error = 0;
      std::uint64_t changes = 0;
      for (std::int32_t j = line; j < line + span; ++j) {
        for (std::int32_t i = column; i < column + span; ++i) {
          error += tileError[static_cast<std::size_t>(j * kFineTiles + i)];
          changes += tileChanged[static_cast<std::size_t>(j * kFineTiles + i)];
        }
      }
      const auto area =
          static_cast<std::uint64_t>(rect.width) * static_cast<std::uint64_t>(rect.height);
      bool& done = refined[level][static_cast<std::size_t>(tile)];
      // A tile mostly redrawn by this frame starts over: its new pixels have the grain of a
      // whole frame's table again.
      if (2 * changes > area) done = false;
      if (done || area < kLeastTileArea || error < kRefineMean * area) continue;
      if (error > bestError) {
        bestError = error;
        best = rect;
        bestTile = tile;
      }
    }
    if (!best.Empty()) refined[level][static_cast<std::size_t>(bestTile)] = true;
  }
  return best;
}

// The pixels marked in `refining` took part in the pending frame's table; each gets its
// nearest entry where that is closer to its colour than what the screen shows, and stays
// transparent (as it is on the screen) elsewhere. Nearest, not dithered: a pixel either
// improves or is left alone, so that the tile comes no farther from its colours anywhere.
void OptimizedGifEncoder::State::Refine(const Frame& frame, std::int32_t colourCount) {
  const Rect box = pending.rect;
  detail::NearestColour nearest(
      std::span(pending.table).first(static_cast<std::size_t>(colourCount)));
  const auto closer = [&](std::int32_t x, std::int32_t y, std::uint8_t index) {
    const std::uint8_t* p = frame.Row(box.top + y).data() + 4 * (box.left + x);
    return ShownError(p, ShownColour(pending.table[index])) <
           ShownError(p, shown[At(box.left + x, box.top + y)]);
  };
  std::vector<std::size_t> unchanged;
  bool anyImproved = false;
  for (std::int32_t y = 0; y < box.height; ++y) {
    const std::size_t rowStart = static_cast<std::size_t>(y) * static_cast<std::size_t>(box.width);
    const std::uint8_t* row = frame.Row(box.top + y).data();
    for (std::int32_t x = 0; x < box.width; ++x) {
      const std::size_t i = rowStart + static_cast<std::size_t>(x);
      if (refining[i] == 0) continue;
      const std::uint8_t* p = row + 4 * (box.left + x);
      const std::uint8_t index = nearest.Find(p[2], p[1], p[0]);
      if (closer(x, y, index)) {
        pending.indices[i] = index;
        anyImproved = true;
      } else {
        unchanged.push_back(i);
        refining[i] = 0;
      }
    }
  }
  if (!unchanged.empty()) {
    // Freeing an entry of a full table moves its pixels to their next-nearest entry, which
    // may not beat what the screen shows: those stay as they are too.
    MakeTransparentIndex(pending, settings.colours);
    for (const std::size_t i : unchanged) {
      pending.indices[i] = static_cast<std::uint8_t>(pending.transparentIndex);
    }
  }
  if (!anyImproved) return;
  for (std::int32_t y = 0; y < box.height; ++y) {
    const std::size_t rowStart = static_cast<std::size_t>(y) * static_cast<std::size_t>(box.width);
    for (std::int32_t x = 0; x < box.width; ++x) {
      const std::size_t i = rowStart + static_cast<std::size_t>(x);
      if (refining[i] == 0) continue;
      if (closer(x, y, pending.indices[i])) {
        std::memcpy(drawn.data() + 4 * At(box.left + x, box.top + y),
                    frame.Row(box.top + y).data() + 4 * (box.left + x), 4);
      } else {
        pending.indices[i] = static_cast<std::uint8_t>(pending.transparentIndex);
      }
    }
  }
}

void OptimizedGifEncoder::State::WritePending(const Rect& mustClear) {
  gif::Disposal disposal = gif::Disposal::kLeave;
  if (!mustClear.Empty()) {
    disposal = gif::Disposal::kRestoreBackground;
    BoundingBox grown;
    grown.Add(pending.rect);
    grown.Add(mustClear);
    const Rect rect = grown.Box();
    if (rect != pending.rect) {
      // The grown part is transparent: it shows the screen as it was until the disposal.
      MakeTransparentIndex(pending, settings.colours);
      std::vector<std::uint8_t> indices(
          static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height),
          static_cast<std::uint8_t>(pending.transparentIndex));
      for (std::int32_t y = 0; y < pending.rect.height; ++y) {
        std::memcpy(indices.data() +
                        static_cast<std::size_t>(pending.rect.top - rect.top + y) *
                            static_cast<std::size_t>(rect.width) +
                        static_cast<std::size_t>(pending.rect.left - rect.left),
                    pending.indices.data() +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(pending.rect.width),
                    static_cast<std::size_t>(pending.rect.width));
      }
      pending.rect = rect;
      pending.indices = std::move(indices);
      // Already drawn as it is: coded exactly, so that it shows what the screen was told.
      pending.codes = Compress(pending, pending.indices, rect.width, false);
    }
    for (std::int32_t y = rect.top; y < rect.Bottom(); ++y) {
      std::fill_n(shown.data() + At(rect.left, y), rect.width, 0u);
    }
  }
  PutFrame(out, pending, disposal, settings);
  Put(sink, out);
  pending = PendingFrame{};
}

OptimizedGifEncoder::OptimizedGifEncoder(std::int32_t width, std::int32_t height,
                                         std::optional<std::uint16_t> loopCount, GifSink sink,
                                         const GifSettings& settings)
    : state_(std::make_unique<State>()) {
  assert(width >= 1 && width <= kMaxCanvasSide && height >= 1 && height <= kMaxCanvasSide);
  state_->width = width;
  state_->height = height;
  state_->loopCount = loopCount;
  state_->sink = std::move(sink);
  state_->settings = settings;
  state_->tileWidth = (width + kFineTiles - 1) / kFineTiles;
  state_->tileHeight = (height + kFineTiles - 1) / kFineTiles;
}

OptimizedGifEncoder::~OptimizedGifEncoder() = default;

void OptimizedGifEncoder::AddFrame(const Frame& frame, std::int32_t delayCs) {
  State& s = *state_;
  detail::CheckFrameSize(frame, s.width, s.height);
  detail::CheckFrameCount(s.framesAdded + 1);
  try {
    if (s.framesAdded == 0) {
      s.AddFirst(frame, delayCs);
    } else {
      s.AddNext(frame, delayCs);
    }
    ++s.framesAdded;
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
}

void OptimizedGifEncoder::Finish() {
  State& s = *state_;
  if (s.framesAdded == 0) throw NoFramesError();
  // The first frame comes next when the animation starts over.
  BoundingBox mustClear;
  if (!s.firstCleared.empty()) {
    for (std::int32_t y = 0; y < s.height; ++y) {
      for (std::int32_t x = 0; x < s.width; ++x) {
        if (s.firstCleared[s.At(x, y)] != 0 && s.shown[s.At(x, y)] != 0) mustClear.Add(x, y);
      }
    }
  }
  try {
    s.WritePending(mustClear.Box());
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
  detail::PutByte(s.out, gif::kTrailer);
  Put(s.sink, s.out);
}

std::vector<std::byte> EncodeOptimizedGif(std::span<const Frame> frames,
                                          std::span<const std::int32_t> delaysCs,
                                          std::optional<std::uint16_t> loopCount,
                                          const WriteProgress& progress,
                                          const GifSettings& settings) {
  assert(delaysCs.size() == frames.size());
  if (frames.empty() || frames.front().Empty()) throw NoFramesError();
  detail::CheckFrameCount(frames.size());
  const std::int32_t width = frames.front().Width();
  const std::int32_t height = frames.front().Height();
  detail::CheckFrameSizes(frames);
  detail::CheckCanvas(frames.size(), width, height);
  std::vector<std::byte> file;
  try {
    OptimizedGifEncoder encoder(
        width, height, loopCount,
        [&file](std::span<const std::byte> bytes) {
          file.insert(file.end(), bytes.begin(), bytes.end());
        },
        settings);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      encoder.AddFrame(frames[i], delaysCs[i]);
      if (progress) progress(i + 1, frames.size());
    }
    encoder.Finish();
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
  return file;
}

void WriteOptimizedGif(std::span<const Frame> frames, std::span<const std::int32_t> delaysCs,
                       const std::filesystem::path& path, std::optional<std::uint16_t> loopCount,
                       const WriteProgress& progress, const GifSettings& settings) {
  const std::vector<std::byte> bytes =
      EncodeOptimizedGif(frames, delaysCs, loopCount, progress, settings);
  WriteFileSafely(path, bytes);
}

}  // namespace frames
