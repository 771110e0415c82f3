#include "frames/edit/clean_edges.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace frames {

namespace {

constexpr std::uint16_t kCleaned = 0xFFFF;
// Colours of clears kept apart; a frame cleared from more distinct colours than this is past
// anything a user does by hand, and its later colours share the last entry.
constexpr std::size_t kMostColours = kCleaned - 1;

// How far around an edge pixel its subject colour is looked for: an outline drawn with
// anti-aliasing mixes at most two pixels across, so two pixels in reach a pure one.
constexpr std::int32_t kSubjectReach = 2;
// How much farther than the best fitting line a subject colour's line from the background may
// pass by the pixel (in RGB units) and still be taken: colours rounded to whole numbers, or a
// little noise, put the pure subject's line a few units off while a half-mixed neighbour's
// line fits perfectly, and the pure one gives the truer share.
constexpr double kLineSlack = 12.0;
// Below this share of the subject a pixel is more background than subject.
constexpr double kLeastSubjectShare = 0.5;

struct Rgb {
  double r;
  double g;
  double b;
};

Rgb OfValue(std::uint32_t colour) {
  return {static_cast<double>(colour & 0xFF), static_cast<double>((colour >> 8) & 0xFF),
          static_cast<double>((colour >> 16) & 0xFF)};
}

Rgb OfPixel(const std::uint8_t* pixel) {
  return {static_cast<double>(pixel[2]), static_cast<double>(pixel[1]),
          static_cast<double>(pixel[0])};
}

double Dot(const Rgb& a, const Rgb& b) { return a.r * b.r + a.g * b.g + a.b * b.b; }
Rgb Minus(const Rgb& a, const Rgb& b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }

std::uint8_t ToByte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

ClearedBackgrounds::ClearedBackgrounds(std::int32_t width, std::int32_t height)
    : width_(width),
      height_(height),
      marks_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
  assert(width >= 1 && height >= 1);
}

void ClearedBackgrounds::AddClear(const ClearRecord& record) {
  const std::uint32_t colour = record.StartColour();
  auto found = std::find(colours_.begin(), colours_.end(), colour);
  if (found == colours_.end()) {
    if (colours_.size() < kMostColours) {
      colours_.push_back(colour);
      found = colours_.end() - 1;
    } else {
      found = colours_.end() - 1;
    }
  }
  const auto value = static_cast<std::uint16_t>(found - colours_.begin() + 1);
  // Only what was opaque before: a pixel cleared again was cleared from its first colour.
  record.MarkNewlyCleared(marks_, value);
}

void ClearedBackgrounds::AddCleaning(const EdgeRecord& record) {
  for (const EdgeRecord::Change& change : record.changes_) {
    assert(change.index < marks_.size());
    marks_[change.index] = kCleaned;
  }
}

std::optional<std::uint32_t> ClearedBackgrounds::ClearedFrom(std::int32_t x, std::int32_t y) const {
  const std::uint16_t mark = marks_[At(x, y)];
  if (mark == 0 || mark == kCleaned) return std::nullopt;
  return colours_[mark - 1u];
}

bool ClearedBackgrounds::Cleaned(std::int32_t x, std::int32_t y) const {
  return marks_[At(x, y)] == kCleaned;
}

EdgeRecord EdgeRecord::Clean(Frame& frame, const ClearedBackgrounds& backgrounds,
                             std::uint32_t pageColour) {
  assert(frame.Width() == backgrounds.Width() && frame.Height() == backgrounds.Height());
  const std::int32_t w = frame.Width();
  const std::int32_t h = frame.Height();
  const Rgb page = OfValue(pageColour);
  const std::uint8_t* bytes = frame.Bytes().data();
  auto pixelAt = [bytes, w](std::int32_t x, std::int32_t y) {
    return bytes + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                    static_cast<std::size_t>(x)) *
                       4;
  };
  auto cleared = [&](std::int32_t x, std::int32_t y) { return pixelAt(x, y)[3] == 0; };

  // Found on the whole frame first and written only then, so every pixel is judged by the
  // colours as they were: a neighbour changed already would look like another subject.
  EdgeRecord record;
  // 4-adjacent neighbours first: they share a side with the pixel, so their background is the
  // one mixed into it when clears of two colours meet at a corner.
  constexpr std::int32_t kNeighbours[8][2] = {{-1, 0},  {1, 0},  {0, -1}, {0, 1},
                                              {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint8_t* pixel = pixelAt(x, y);
      if (pixel[3] == 0 || backgrounds.Cleaned(x, y)) continue;
      // 8-adjacent on purpose: where an outline runs diagonally, a pixel that touches the
      // cleared area only at its corner still covers some of the background.
      std::optional<std::uint32_t> from;
      for (const auto& [dx, dy] : kNeighbours) {
        const std::int32_t nx = x + dx;
        const std::int32_t ny = y + dy;
        if (nx < 0 || nx >= w || ny < 0 || ny >= h || !cleared(nx, ny)) continue;
        from = backgrounds.ClearedFrom(nx, ny);
        if (from) break;
      }
      if (!from) continue;

      const Rgb b = OfValue(*from);
      const Rgb p = OfPixel(pixel);
      const Rgb pb = Minus(p, b);
      const double pixelReach = Dot(pb, pb);
      // Each candidate subject colour S: the share of P along B to S, and how far P lies from
      // that line.
      struct Candidate {
        double share;
        double offLine;
        double reach;
      };
      Candidate candidates[(2 * kSubjectReach + 1) * (2 * kSubjectReach + 1)];
      std::size_t count = 0;
      double bestOffLine = INFINITY;
      for (std::int32_t sy = std::max(0, y - kSubjectReach);
           sy <= std::min(h - 1, y + kSubjectReach); ++sy) {
        for (std::int32_t sx = std::max(0, x - kSubjectReach);
             sx <= std::min(w - 1, x + kSubjectReach); ++sx) {
          const std::uint8_t* other = pixelAt(sx, sy);
          if ((sx == x && sy == y) || other[3] == 0) continue;
          const Rgb sb = Minus(OfPixel(other), b);
          const double reach = Dot(sb, sb);
          if (reach <= pixelReach) continue;
          const double along = Dot(pb, sb);
          const double offLine = std::sqrt(std::max(0.0, pixelReach - along * along / reach));
          candidates[count++] = {along / reach, offLine, reach};
          bestOffLine = std::min(bestOffLine, offLine);
        }
      }
      // No colour nearby is more of a subject than the pixel itself: it is the subject.
      if (count == 0) continue;
      const Candidate* subject = nullptr;
      for (std::size_t i = 0; i < count; ++i) {
        if (candidates[i].offLine > bestOffLine + kLineSlack) continue;
        if (subject == nullptr || candidates[i].reach > subject->reach) subject = &candidates[i];
      }
      const double share = std::clamp(subject->share, 0.0, 1.0);
      Change change{
          static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x),
          {pixel[0], pixel[1], pixel[2], pixel[3]},
          {0, 0, 0, 0}};
      if (share >= kLeastSubjectShare) {
        const double rest = 1.0 - share;
        change.after = {ToByte(p.b + rest * (page.b - b.b)), ToByte(p.g + rest * (page.g - b.g)),
                        ToByte(p.r + rest * (page.r - b.r)), 255};
      }
      if (change.after != change.before) record.changes_.push_back(change);
    }
  }
  record.Reapply(frame);
  return record;
}

void EdgeRecord::Restore(Frame& frame) const {
  std::uint8_t* bytes = frame.Bytes().data();
  for (const Change& change : changes_) {
    assert(change.index * 4 < frame.Bytes().size());
    std::memcpy(bytes + change.index * 4, change.before.data(), 4);
  }
}

void EdgeRecord::Reapply(Frame& frame) const {
  std::uint8_t* bytes = frame.Bytes().data();
  for (const Change& change : changes_) {
    assert(change.index * 4 < frame.Bytes().size());
    std::memcpy(bytes + change.index * 4, change.after.data(), 4);
  }
}

std::int64_t EdgeRecord::ClearedPixels() const {
  return std::count_if(changes_.begin(), changes_.end(),
                       [](const Change& change) { return change.after[3] == 0; });
}

std::size_t EdgeRecord::ByteSize() const {
  return sizeof(EdgeRecord) + changes_.capacity() * sizeof(Change);
}

}  // namespace frames
