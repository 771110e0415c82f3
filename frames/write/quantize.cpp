#include "frames/write/quantize.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <queue>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace frames {
namespace {

constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;

std::uint32_t PixelColour(const std::uint8_t* bgra) {
  return ColourValue(bgra[2], bgra[1], bgra[0]);
}

RgbColour ToPaletteColour(std::uint32_t colour) {
  return RgbColour{static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                   static_cast<std::uint8_t>(colour >> 16)};
}

// A set of at most 256 colour values, enough to recognise a frame that needs no reduction.
class SmallColourSet {
 public:
  static constexpr std::size_t kCapacity = 256;

  SmallColourSet() { slots_.fill(kNoColour); }

  // False when the colour is new and the set is already full.
  bool Insert(std::uint32_t colour) {
    std::size_t slot = Hash(colour);
    while (slots_[slot] != kNoColour) {
      if (slots_[slot] == colour) return true;
      slot = (slot + 1) & kSlotMask;
    }
    if (colours_.size() == kCapacity) return false;
    slots_[slot] = colour;
    colours_.push_back(colour);
    return true;
  }

  // Position of a colour in `order`, which holds every inserted colour.
  void SetOrder(const std::vector<std::uint32_t>& order) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      slotIndex_[Find(order[i])] = static_cast<std::uint8_t>(i);
    }
  }
  std::uint8_t IndexOf(std::uint32_t colour) const { return slotIndex_[Find(colour)]; }

  const std::vector<std::uint32_t>& Colours() const { return colours_; }

 private:
  static constexpr std::size_t kSlotMask = 1023;
  static std::size_t Hash(std::uint32_t colour) { return (colour * 0x9E3779B1u) >> 22; }
  std::size_t Find(std::uint32_t colour) const {
    std::size_t slot = Hash(colour);
    while (slots_[slot] != colour) {
      assert(slots_[slot] != kNoColour);
      slot = (slot + 1) & kSlotMask;
    }
    return slot;
  }

  std::array<std::uint32_t, kSlotMask + 1> slots_;
  std::array<std::uint8_t, kSlotMask + 1> slotIndex_{};
  std::vector<std::uint32_t> colours_;
};

// ---------------------------------------------------------------------------------------
// Octree palette

// The octree goes six levels deep: its leaves are the cells of a histogram with 6 bits per
// channel, each holding the exact sums of its pixels, so palette colours are true means. A
// cell spans 4 values per channel, well below the spread of any cluster that 256 colours
// can give a photograph, while the 4 MiB histogram is filled at memory speed.
constexpr int kTreeDepth = 6;
constexpr int kDroppedBits = 8 - kTreeDepth;

struct HistogramCell {
  std::uint32_t count = 0;
  // Sums of the dropped low bits only: they stay below 2^32 for 2^28 pixels.
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
};

std::size_t CellIndex(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return (std::size_t{red >> kDroppedBits} << (2 * kTreeDepth)) |
         (std::size_t{green >> kDroppedBits} << kTreeDepth) | std::size_t{blue >> kDroppedBits};
}

struct ColourSums {
  std::uint64_t count = 0;
  std::uint64_t red = 0;
  std::uint64_t green = 0;
  std::uint64_t blue = 0;

  void Add(const ColourSums& other) {
    count += other.count;
    red += other.red;
    green += other.green;
    blue += other.blue;
  }
  RgbColour Mean() const {
    const auto mean = [this](std::uint64_t sum) {
      return static_cast<std::uint8_t>((sum + count / 2) / count);
    };
    return RgbColour{mean(red), mean(green), mean(blue)};
  }
};

// A cluster's pixel count and mean colour, kept beside its sums so that weighing a merge
// needs no divisions but one.
struct ClusterMean {
  double count = 0;
  double red = 0;
  double green = 0;
  double blue = 0;

  explicit ClusterMean(const ColourSums& sums = {}) {
    if (sums.count == 0) return;
    count = static_cast<double>(sums.count);
    red = static_cast<double>(sums.red) / count;
    green = static_cast<double>(sums.green) / count;
    blue = static_cast<double>(sums.blue) / count;
  }
};

// Increase of the squared error when two clusters become one (Ward's criterion).
double MergeCost(const ClusterMean& a, const ClusterMean& b) {
  const double dr = a.red - b.red;
  const double dg = a.green - b.green;
  const double db = a.blue - b.blue;
  return a.count * b.count / (a.count + b.count) * (dr * dr + dg * dg + db * db);
}

// Reduces the leaves one merge at a time, always the pair of sibling leaves whose merge adds
// the least squared error. Merging single pairs instead of whole nodes lands exactly on the
// colour count, and weighing error rather than pixel count keeps small areas of a distinct
// colour (a red flower in a green field) from being folded into their surroundings.
class Octree {
 public:
  explicit Octree(std::size_t expectedLeaves) {
    nodes_.reserve(expectedLeaves * 2 + 1);
    nodes_.emplace_back();
  }

  void AddLeaf(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
               const ColourSums& sums) {
    std::int32_t node = 0;
    nodes_[0].sums.Add(sums);
    for (int level = 0; level < kTreeDepth; ++level) {
      const int shift = 7 - level;
      const auto child = static_cast<std::size_t>(((red >> shift) & 1) << 2 |
                                                  ((green >> shift) & 1) << 1 |
                                                  ((blue >> shift) & 1));
      std::int32_t next = nodes_[static_cast<std::size_t>(node)].children[child];
      if (next < 0) {
        next = static_cast<std::int32_t>(nodes_.size());
        nodes_.emplace_back();
        nodes_.back().parent = node;
        auto& parentNode = nodes_[static_cast<std::size_t>(node)];
        parentNode.children[child] = next;
        ++parentNode.childCount;
      }
      node = next;
      nodes_[static_cast<std::size_t>(node)].sums.Add(sums);
    }
    Node& leaf = nodes_[static_cast<std::size_t>(node)];
    leaf.leaf = true;
    leaf.mean = ClusterMean(leaf.sums);
    ++leafCount_;
  }

  void Reduce(std::size_t maxLeaves) {
    // Children come after their parents in nodes_, so going backwards collapses whole
    // chains of single children into their leaf before anything is merged.
    for (std::size_t i = nodes_.size(); i-- > 0;) CollapseIfSingle(nodes_[i]);
    for (std::size_t i = 0; i < nodes_.size(); ++i) Schedule(static_cast<std::int32_t>(i));
    while (leafCount_ > maxLeaves && !queue_.empty()) {
      const Candidate candidate = queue_.top();
      queue_.pop();
      Node& node = nodes_[static_cast<std::size_t>(candidate.node)];
      if (candidate.version != node.version) continue;
      MergeChildren(candidate.node, candidate.keep, candidate.drop);
    }
    // The deepest inner node always has leaves only: two of them to merge, or one that it
    // has already collapsed into.
    assert(leafCount_ <= maxLeaves);
  }

  // The leaf colours, in tree order.
  std::vector<RgbColour> Palette() const {
    std::vector<RgbColour> palette;
    palette.reserve(leafCount_);
    CollectLeaves(0, palette);
    return palette;
  }

 private:
  struct Node {
    ColourSums sums;
    ClusterMean mean;  // up to date for leaves only
    std::array<std::int32_t, 8> children{-1, -1, -1, -1, -1, -1, -1, -1};
    std::int32_t parent = -1;
    std::uint32_t version = 0;
    std::uint8_t childCount = 0;
    bool leaf = false;
  };

  struct Candidate {
    double cost;
    std::int32_t node;
    std::uint32_t version;
    std::uint8_t keep;
    std::uint8_t drop;
    // Cheapest first; the node index breaks ties so that the result never depends on the
    // heap's inner order.
    bool operator<(const Candidate& other) const {
      if (cost != other.cost) return cost > other.cost;
      return node > other.node;
    }
  };

  // Queues the cheapest merge among the node's leaf children, replacing any queued before.
  void Schedule(std::int32_t index) {
    Node& node = nodes_[static_cast<std::size_t>(index)];
    ++node.version;
    if (node.leaf) return;
    double best = std::numeric_limits<double>::infinity();
    std::uint8_t keep = 0;
    std::uint8_t drop = 0;
    for (std::uint8_t a = 0; a < 8; ++a) {
      const std::int32_t childA = node.children[a];
      if (childA < 0 || !nodes_[static_cast<std::size_t>(childA)].leaf) continue;
      for (std::uint8_t b = static_cast<std::uint8_t>(a + 1); b < 8; ++b) {
        const std::int32_t childB = node.children[b];
        if (childB < 0 || !nodes_[static_cast<std::size_t>(childB)].leaf) continue;
        const double cost = MergeCost(nodes_[static_cast<std::size_t>(childA)].mean,
                                      nodes_[static_cast<std::size_t>(childB)].mean);
        if (cost < best) {
          best = cost;
          keep = a;
          drop = b;
        }
      }
    }
    if (best < std::numeric_limits<double>::infinity()) {
      queue_.push(Candidate{best, index, node.version, keep, drop});
    }
  }

  void MergeChildren(std::int32_t index, std::uint8_t keep, std::uint8_t drop) {
    Node& node = nodes_[static_cast<std::size_t>(index)];
    Node& kept = nodes_[static_cast<std::size_t>(node.children[keep])];
    kept.sums.Add(nodes_[static_cast<std::size_t>(node.children[drop])].sums);
    kept.mean = ClusterMean(kept.sums);
    node.children[drop] = -1;
    --node.childCount;
    --leafCount_;
    // A node left with a single leaf child becomes that leaf, and so may its ancestors in
    // turn; the first ancestor with other children can then merge with the new leaf.
    std::int32_t current = index;
    while (current >= 0 && CollapseIfSingle(nodes_[static_cast<std::size_t>(current)])) {
      current = nodes_[static_cast<std::size_t>(current)].parent;
    }
    if (current >= 0) Schedule(current);
  }

  // Turns a node whose only child is a leaf into that leaf; its sums already are the
  // child's. Returns whether it did.
  bool CollapseIfSingle(Node& node) {
    if (node.leaf || node.childCount != 1) return false;
    const auto only = std::find_if(node.children.begin(), node.children.end(),
                                   [](std::int32_t c) { return c >= 0; });
    if (!nodes_[static_cast<std::size_t>(*only)].leaf) return false;
    node.mean = nodes_[static_cast<std::size_t>(*only)].mean;
    *only = -1;
    node.childCount = 0;
    node.leaf = true;
    ++node.version;
    return true;
  }

  void CollectLeaves(std::int32_t index, std::vector<RgbColour>& palette) const {
    const Node& node = nodes_[static_cast<std::size_t>(index)];
    if (node.leaf) {
      palette.push_back(node.sums.Mean());
      return;
    }
    for (const std::int32_t child : node.children) {
      if (child >= 0) CollectLeaves(child, palette);
    }
  }

  std::vector<Node> nodes_;
  std::priority_queue<Candidate> queue_;
  std::size_t leafCount_ = 0;
};

// ---------------------------------------------------------------------------------------
// Nearest palette colour

// Exact nearest-colour search. The colour cube is cut into cells of 8 values per channel;
// for each cell the entries that can be nearest to some colour inside it are worked out when
// the cell is first met (an entry whose closest possible distance to the cell exceeds the
// smallest farthest distance of any entry can never win). They are kept sorted by that
// closest distance in blocks of eight, each compared in one go, and the search stops at the
// first block that cannot beat the best entry found. A cell's entries are picked from those
// of the coarser cell (32 values per channel) around it, since whatever can win somewhere in
// the small cell can win somewhere in the large one. The answer is the exact nearest colour:
// a cache that answered for a whole cell would cost dithered photographs a good part of a
// decibel of PSNR.
class NearestColour {
 public:
  explicit NearestColour(std::span<const RgbColour> palette)
      : coarse_(std::size_t{1} << (3 * kCoarseBits), kUnknown),
        fine_(std::size_t{1} << (3 * kFineBits), kUnknown) {
    assert(!palette.empty() && palette.size() <= 256);
    for (std::size_t i = 0; i < palette.size(); ++i) {
      palette_.push_back(Candidate{0, palette[i].red, palette[i].green, palette[i].blue,
                                   static_cast<std::uint8_t>(i)});
    }
    // An empty slot holds a colour that belongs to another slot, so no lookup matches it.
    const std::size_t zeroSlot = RecentSlot(0);
    std::uint32_t stranger = 1;
    while (RecentSlot(stranger) == zeroSlot) ++stranger;
    recent_[zeroSlot] = stranger;
  }

  std::uint8_t Find(std::int32_t red, std::int32_t green, std::int32_t blue) {
    const auto colour = static_cast<std::uint32_t>(red << 16 | green << 8 | blue);
    std::uint32_t& recent = recent_[RecentSlot(colour)];
    if ((recent & 0xFFFFFF) == colour) return static_cast<std::uint8_t>(recent >> 24);
    const std::uint8_t index = Search(red, green, blue);
    recent = colour | std::uint32_t{index} << 24;
    return index;
  }

 private:
  static constexpr int kRecentBits = 13;

  // Slot of a colour in recent_, a small table of exact answers: neighbouring pixels ask for
  // the same colour often enough that about half the searches are saved.
  static std::size_t RecentSlot(std::uint32_t colour) {
    return (colour * 0x9E3779B1u) >> (32 - kRecentBits);
  }

  std::uint8_t Search(std::int32_t red, std::int32_t green, std::int32_t blue) {
    const std::size_t cell = CellOf<kFineBits>(red, green, blue);
    std::uint32_t entry = fine_[cell];
    if (entry == kUnknown) entry = fine_[cell] = FillFineCell(red, green, blue);
    const std::size_t first = entry >> 8;
    const std::size_t end = first + (entry & 0xFF) + 1;
    // Each entry is compared by the key 256 x squared distance + index: the smallest key is
    // the nearest entry, and the lowest index among equally near ones.
#if defined(__SSE2__)
    // pmaddwd squares and adds pairs of 16-bit lanes: with the values scaled by 16,
    // (16 dr)^2 + (16 dg)^2 from one pair and (16 db)^2 + index x 1 from the other.
    const __m128i pixelRedGreen =
        _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(green * 16) << 16 |
                                                 static_cast<std::uint32_t>(red * 16)));
    const __m128i pixelBlue = _mm_set1_epi32(blue * 16);
    const __m128i lowHalves = _mm_set1_epi32(0x0000FFFF);
    const __m128i highOnes = _mm_set1_epi32(0x00010000);
    __m128i best = _mm_set1_epi32(std::numeric_limits<std::int32_t>::max());
    const auto examine = [&](const Block& block) {
      for (int half = 0; half < 2; ++half) {
        const __m128i redGreen =
            _mm_load_si128(reinterpret_cast<const __m128i*>(block.redGreen) + half);
        const __m128i blueIndex =
            _mm_load_si128(reinterpret_cast<const __m128i*>(block.blueIndex) + half);
        const __m128i dRedGreen = _mm_sub_epi16(pixelRedGreen, redGreen);
        const __m128i dBlueIndex = _mm_sub_epi16(pixelBlue, blueIndex);
        const __m128i key = _mm_add_epi32(
            _mm_madd_epi16(dRedGreen, dRedGreen),
            _mm_madd_epi16(dBlueIndex,
                           _mm_or_si128(_mm_and_si128(dBlueIndex, lowHalves), highOnes)));
        const __m128i less = _mm_cmplt_epi32(key, best);
        best = _mm_or_si128(_mm_and_si128(less, key), _mm_andnot_si128(less, best));
      }
    };
    const auto smallest = [](__m128i keys) {
      const auto min = [](__m128i a, __m128i b) {
        const __m128i less = _mm_cmplt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(less, a), _mm_andnot_si128(less, b));
      };
      keys = min(keys, _mm_shuffle_epi32(keys, 0x4E));
      keys = min(keys, _mm_shuffle_epi32(keys, 0xB1));
      return _mm_cvtsi128_si32(keys);
    };
    // Most cells need their first block only; the bound of a further block is looked at
    // only when there is one.
    examine(blocks_[first]);
    for (std::size_t b = first + 1; b < end && blockBound_[b] <= smallest(best); ++b) {
      examine(blocks_[b]);
    }
    const std::int32_t bestKey = smallest(best);
#else
    std::int32_t bestKey = std::numeric_limits<std::int32_t>::max();
    for (std::size_t b = first; b < end && blockBound_[b] <= bestKey; ++b) {
      const Block& block = blocks_[b];
      for (int i = 0; i < kBlockSize; ++i) {
        const std::int32_t dr = red * 16 - block.redGreen[2 * i];
        const std::int32_t dg = green * 16 - block.redGreen[2 * i + 1];
        const std::int32_t db = blue * 16 - block.blueIndex[2 * i];
        const std::int32_t key = dr * dr + dg * dg + db * db - block.blueIndex[2 * i + 1];
        bestKey = std::min(bestKey, key);
      }
    }
#endif
    return static_cast<std::uint8_t>(bestKey & 0xFF);
  }

  static constexpr int kCoarseBits = 3;
  static constexpr int kFineBits = 5;
  static constexpr int kBlockSize = 8;
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;

  struct Candidate {
    std::int32_t cellDistance;  // squared distance from the cell to the entry
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t index;
  };

  // Eight entries in one cache line: pairs (16 red, 16 green) and (16 blue, -index).
  struct alignas(64) Block {
    std::int16_t redGreen[2 * kBlockSize];
    std::int16_t blueIndex[2 * kBlockSize];
  };

  template <int kBits>
  static std::size_t CellOf(std::int32_t red, std::int32_t green, std::int32_t blue) {
    constexpr int kShift = 8 - kBits;
    return (static_cast<std::size_t>(red >> kShift) << (2 * kBits)) |
           (static_cast<std::size_t>(green >> kShift) << kBits) |
           static_cast<std::size_t>(blue >> kShift);
  }

  // The entries of `from` that can be nearest somewhere in the cell of `span` values per
  // channel starting at (red, green, blue), sorted by their distance to the cell.
  static void PickCandidates(std::span<const Candidate> from, std::int32_t red,
                             std::int32_t green, std::int32_t blue, std::int32_t span,
                             std::vector<Candidate>& to) {
    std::int32_t bound = std::numeric_limits<std::int32_t>::max();
    for (const Candidate& c : from) {
      const auto farGap = [span](std::int32_t value, std::int32_t lowEnd) {
        return std::max(value - lowEnd, lowEnd + span - 1 - value);
      };
      const std::int32_t fr = farGap(c.red, red);
      const std::int32_t fg = farGap(c.green, green);
      const std::int32_t fb = farGap(c.blue, blue);
      bound = std::min(bound, fr * fr + fg * fg + fb * fb);
    }
    const std::size_t first = to.size();
    for (const Candidate& c : from) {
      const auto nearGap = [span](std::int32_t value, std::int32_t lowEnd) {
        return value < lowEnd ? lowEnd - value
                              : (value >= lowEnd + span ? value - (lowEnd + span - 1) : 0);
      };
      const std::int32_t nr = nearGap(c.red, red);
      const std::int32_t ng = nearGap(c.green, green);
      const std::int32_t nb = nearGap(c.blue, blue);
      const std::int32_t distance = nr * nr + ng * ng + nb * nb;
      if (distance > bound) continue;
      Candidate picked = c;
      picked.cellDistance = distance;
      to.push_back(picked);
    }
    std::sort(to.begin() + static_cast<std::ptrdiff_t>(first), to.end(),
              [](const Candidate& a, const Candidate& b) {
                return a.cellDistance != b.cellDistance ? a.cellDistance < b.cellDistance
                                                        : a.index < b.index;
              });
    assert(to.size() > first);
  }

  // Returns the cell's entry: first block << 8 | (block count - 1). 256 entries fill at most
  // 32 blocks, and 2^15 cells at most 2^20 blocks, so both fit.
  std::uint32_t FillFineCell(std::int32_t red, std::int32_t green, std::int32_t blue) {
    constexpr std::int32_t kCoarseMask = ~((1 << (8 - kCoarseBits)) - 1);
    const std::size_t coarseCell = CellOf<kCoarseBits>(red, green, blue);
    std::uint32_t& coarse = coarse_[coarseCell];
    if (coarse == kUnknown) {
      const auto offset = static_cast<std::uint32_t>(coarseCandidates_.size());
      PickCandidates(palette_, red & kCoarseMask, green & kCoarseMask, blue & kCoarseMask,
                     1 << (8 - kCoarseBits), coarseCandidates_);
      coarse = offset << 8 | static_cast<std::uint32_t>(coarseCandidates_.size() - offset - 1);
    }
    const std::span<const Candidate> from(coarseCandidates_.data() + (coarse >> 8),
                                          (coarse & 0xFF) + 1);
    constexpr std::int32_t kFineMask = ~((1 << (8 - kFineBits)) - 1);
    scratch_.clear();
    PickCandidates(from, red & kFineMask, green & kFineMask, blue & kFineMask,
                   1 << (8 - kFineBits), scratch_);

    const auto firstBlock = static_cast<std::uint32_t>(blocks_.size());
    for (std::size_t i = 0; i < scratch_.size(); i += kBlockSize) {
      Block& block = blocks_.emplace_back();
      // In key units, so that the search compares it with its best key directly.
      blockBound_.push_back(scratch_[i].cellDistance * 256);
      for (std::size_t j = 0; j < kBlockSize; ++j) {
        // A short last block repeats its last entry, which changes no minimum.
        const Candidate& c = scratch_[std::min(i + j, scratch_.size() - 1)];
        block.redGreen[2 * j] = static_cast<std::int16_t>(c.red * 16);
        block.redGreen[2 * j + 1] = static_cast<std::int16_t>(c.green * 16);
        block.blueIndex[2 * j] = static_cast<std::int16_t>(c.blue * 16);
        block.blueIndex[2 * j + 1] = static_cast<std::int16_t>(-c.index);
      }
    }
    const auto count = static_cast<std::uint32_t>(blocks_.size()) - firstBlock;
    return firstBlock << 8 | (count - 1);
  }

  std::vector<Candidate> palette_;
  // Colour in the low 24 bits, the answer in the high 8.
  std::vector<std::uint32_t> recent_ = std::vector<std::uint32_t>(std::size_t{1} << kRecentBits, 0);
  std::vector<std::uint32_t> coarse_;
  std::vector<std::uint32_t> fine_;
  std::vector<Candidate> coarseCandidates_;
  std::vector<Candidate> scratch_;
  std::vector<Block> blocks_;
  std::vector<std::int32_t> blockBound_;
};

// Blue, green, red and a spare lane, in the order of a pixel's bytes. 16 bits are plenty: a
// carried error stays within -255 .. 255, and two rows of a 65535-pixel-wide frame fit in a
// megabyte, a 1920-pixel one in the first-level cache.
struct alignas(8) ChannelErrors {
  std::int16_t value[4] = {0, 0, 0, 0};
};

// One step of the error diffusion for an opaque pixel: takes the error carried to `here`
// (and sets it back to 0), picks the nearest entry and passes the rest on. Each share is
// rounded toward zero to whole units. What that drops is less than one unit per share, and
// it is exactly the error of a colour within about two units of a palette entry, which then
// stays put instead of sprinkling a smooth area with a pattern: on photographs this is worth
// some 2 dB of PSNR against carrying every fraction, with no banding to be seen, and the
// files come out smaller.
std::uint8_t DiffusePixel(const std::uint8_t* pixel, ChannelErrors* here, ChannelErrors* under,
                          std::ptrdiff_t step, NearestColour& nearest,
                          std::span<const ChannelErrors> chosen) {
#if defined(__SSE2__)
  std::uint32_t bgra = 0;
  std::memcpy(&bgra, pixel, 4);
  const __m128i zero = _mm_setzero_si128();
  const auto load = [](const ChannelErrors* e) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e));
  };
  const auto store = [](ChannelErrors* e, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(e), v);
  };
  const __m128i source =
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<std::int32_t>(bgra & 0x00FFFFFFu)), zero);
  // The saturating pack holds each channel to 0 .. 255.
  const __m128i bytes = _mm_packus_epi16(_mm_add_epi16(source, load(here)), zero);
  store(here, zero);
  const auto held = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
  const std::uint8_t index = nearest.Find(static_cast<std::int32_t>((held >> 16) & 0xFF),
                                          static_cast<std::int32_t>((held >> 8) & 0xFF),
                                          static_cast<std::int32_t>(held & 0xFF));
  const __m128i error = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), load(&chosen[index]));
  // x / 16 rounded toward zero: add 15 to negative values before the shift.
  const auto share = [](__m128i x) {
    return _mm_srai_epi16(
        _mm_add_epi16(x, _mm_and_si128(_mm_srai_epi16(x, 15), _mm_set1_epi16(15))), 4);
  };
  const auto add = [&](ChannelErrors* target, __m128i value) {
    store(target, _mm_add_epi16(load(target), value));
  };
  add(here + step, share(_mm_sub_epi16(_mm_slli_epi16(error, 3), error)));
  add(under - step, share(_mm_add_epi16(_mm_slli_epi16(error, 1), error)));
  add(under, share(_mm_add_epi16(_mm_slli_epi16(error, 2), error)));
  add(under + step, share(error));
  return index;
#else
  std::int32_t held[3];
  for (int c = 0; c < 3; ++c) {
    held[c] = std::clamp(pixel[c] + here->value[c], 0, 255);
    here->value[c] = 0;
  }
  const std::uint8_t index = nearest.Find(held[2], held[1], held[0]);
  for (int c = 0; c < 3; ++c) {
    const std::int32_t e = held[c] - chosen[index].value[c];
    const auto add = [c](ChannelErrors& target, std::int32_t share) {
      target.value[c] = static_cast<std::int16_t>(target.value[c] + share);
    };
    add(here[step], e * 7 / 16);
    add(under[-step], e * 3 / 16);
    add(under[0], e * 5 / 16);
    add(under[step], e / 16);
  }
  return index;
#endif
}

}  // namespace

std::vector<RgbColour> BuildOctreePalette(const Frame& frame, std::int32_t maxColours) {
  assert(maxColours >= 1 && maxColours <= 256);
  std::vector<HistogramCell> histogram(std::size_t{1} << (3 * kTreeDepth));
  const std::span<const std::uint8_t> bytes = frame.Bytes();
  constexpr std::uint32_t kLowMask = (1u << kDroppedBits) - 1;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint8_t* p = bytes.data() + i;
    if (p[3] == 0) continue;
    const std::uint32_t blue = p[0];
    const std::uint32_t green = p[1];
    const std::uint32_t red = p[2];
    HistogramCell& cell = histogram[CellIndex(red, green, blue)];
    ++cell.count;
    cell.red += red & kLowMask;
    cell.green += green & kLowMask;
    cell.blue += blue & kLowMask;
  }

  std::size_t used = 0;
  for (const HistogramCell& cell : histogram) used += cell.count != 0 ? 1 : 0;
  Octree tree(used);
  for (std::size_t index = 0; index < histogram.size(); ++index) {
    const HistogramCell& cell = histogram[index];
    if (cell.count == 0) continue;
    const auto base = [&](int channel) {
      return static_cast<std::uint32_t>((index >> (channel * kTreeDepth)) &
                                        ((1u << kTreeDepth) - 1))
             << kDroppedBits;
    };
    const std::uint32_t red = base(2);
    const std::uint32_t green = base(1);
    const std::uint32_t blue = base(0);
    ColourSums sums;
    sums.count = cell.count;
    sums.red = std::uint64_t{red} * cell.count + cell.red;
    sums.green = std::uint64_t{green} * cell.count + cell.green;
    sums.blue = std::uint64_t{blue} * cell.count + cell.blue;
    tree.AddLeaf(red, green, blue, sums);
  }
  if (used == 0) return {};
  tree.Reduce(static_cast<std::size_t>(maxColours));
  return tree.Palette();
}

void DitherFrame(const Frame& frame, std::span<const RgbColour> palette,
                 std::uint8_t transparentIndex, std::span<std::uint8_t> indices) {
  const std::int32_t width = frame.Width();
  const std::int32_t height = frame.Height();
  assert(indices.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  if (palette.empty()) {
    std::fill(indices.begin(), indices.end(), transparentIndex);
    return;
  }
  NearestColour nearest(palette);
  std::vector<ChannelErrors> chosen(palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    chosen[i] = ChannelErrors{{palette[i].blue, palette[i].green, palette[i].red, 0}};
  }

  // Carried errors of this row and the next, with one spare pixel at either end so that the
  // edges need no tests. Each entry is set back to 0 once read, so the row is clean by the
  // time it serves as the next one.
  const std::size_t rowLength = static_cast<std::size_t>(width) + 2;
  std::vector<ChannelErrors> current(rowLength);
  std::vector<ChannelErrors> below(rowLength);

  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = frame.Row(y).data();
    std::uint8_t* out = indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const bool forward = y % 2 == 0;
    const std::ptrdiff_t step = forward ? 1 : -1;
    for (std::int32_t i = 0; i < width; ++i) {
      const std::int32_t x = forward ? i : width - 1 - i;
      const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
      ChannelErrors* here = current.data() + x + 1;
      if (p[3] == 0) {
        out[x] = transparentIndex;
        *here = ChannelErrors{};
        continue;
      }
      out[x] = DiffusePixel(p, here, below.data() + x + 1, step, nearest, chosen);
    }
    current.front() = ChannelErrors{};
    current.back() = ChannelErrors{};
    std::swap(current, below);
  }
}

IndexedFrame QuantizeFrame(const Frame& frame) {
  IndexedFrame result;
  result.indices.resize(static_cast<std::size_t>(frame.Width()) *
                        static_cast<std::size_t>(frame.Height()));

  // First look for a frame that fits the table as it is: a drawing, a screenshot, a frame
  // cleared all over. It stops at the 257th colour, a few hundred pixels into a photograph.
  const std::span<const std::uint8_t> bytes = frame.Bytes();
  auto colours = std::make_unique<SmallColourSet>();
  bool hasCleared = false;
  bool fits = true;
  std::uint32_t last = kNoColour;
  for (std::size_t i = 0; i < bytes.size() && fits; i += 4) {
    const std::uint8_t* p = bytes.data() + i;
    if (p[3] == 0) {
      hasCleared = true;
      continue;
    }
    const std::uint32_t colour = PixelColour(p);
    if (colour == last) continue;
    last = colour;
    fits = colours->Insert(colour);
  }
  if (fits && hasCleared && colours->Colours().size() == 256) fits = false;
  if (!hasCleared && !fits) {
    for (std::size_t i = 3; i < bytes.size(); i += 4) {
      if (bytes[i] == 0) {
        hasCleared = true;
        break;
      }
    }
  }

  std::vector<RgbColour> palette;
  if (fits) {
    // Sorted, so that the table does not depend on where each colour first appears.
    std::vector<std::uint32_t> order = colours->Colours();
    std::sort(order.begin(), order.end());
    colours->SetOrder(order);
    for (const std::uint32_t colour : order) palette.push_back(ToPaletteColour(colour));
  } else {
    palette = BuildOctreePalette(frame, hasCleared ? 255 : 256);
  }

  result.colourCount = static_cast<std::int32_t>(palette.size());
  std::copy(palette.begin(), palette.end(), result.table.begin());
  if (hasCleared) result.transparentIndex = result.colourCount;
  const auto transparent = static_cast<std::uint8_t>(hasCleared ? result.colourCount : 0);

  if (fits) {
    std::uint8_t* out = result.indices.data();
    for (std::size_t i = 0; i < bytes.size(); i += 4, ++out) {
      const std::uint8_t* p = bytes.data() + i;
      *out = p[3] == 0 ? transparent : colours->IndexOf(PixelColour(p));
    }
  } else {
    DitherFrame(frame, palette, transparent, result.indices);
  }
  return result;
}

}  // namespace frames
