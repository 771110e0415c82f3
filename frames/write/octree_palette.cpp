#include "frames/write/octree_palette.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <queue>
#include <span>

namespace frames {
namespace {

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

// Increase of the squared error when two clusters become one (Ward's criterion), the
// error measured in red, green and blue plus three times the square of the lightness
// difference: entries then follow lightness, which the eye follows more closely than hue,
// a little more closely, and the dither's pattern in smooth areas moves between entries of
// nearly the same lightness, which keeps the structure of smooth areas at no cost in colour
// error.
double MergeCost(const ClusterMean& a, const ClusterMean& b) {
  const double dr = a.red - b.red;
  const double dg = a.green - b.green;
  const double db = a.blue - b.blue;
  const double lightness = 0.299 * dr + 0.587 * dg + 0.114 * db;
  return a.count * b.count / (a.count + b.count) *
         (dr * dr + dg * dg + db * db + 3 * lightness * lightness);
}

// Reduces the leaves one merge at a time, always the pair of sibling leaves whose merge adds
// the least squared error. Merging single pairs, not whole nodes, lands exactly on the colour
// count, and weighing error, not pixel count, keeps small areas of a distinct colour (a red
// flower in a green field) from being folded into their surroundings.
class Octree {
 public:
  // Leaves lie `depth` levels down: 6 for histogram cells, 8 for exact colours.
  Octree(std::size_t expectedLeaves, int depth) : depth_(depth) {
    nodes_.reserve(expectedLeaves * 2 + 1);
    nodes_.emplace_back();
  }

  void AddLeaf(std::uint32_t red, std::uint32_t green, std::uint32_t blue, const ColourSums& sums) {
    std::int32_t node = 0;
    nodes_[0].sums.Add(sums);
    for (int level = 0; level < depth_; ++level) {
      const int shift = 7 - level;
      const auto child = static_cast<std::size_t>(
          ((red >> shift) & 1) << 2 | ((green >> shift) & 1) << 1 | ((blue >> shift) & 1));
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

  int depth_;
  std::vector<Node> nodes_;
  std::priority_queue<Candidate> queue_;
  std::size_t leafCount_ = 0;
};

// Memory straight from the system, whose pages are zeros until first written: of a
// histogram's 4 MiB, a photograph touches a fraction, and only that fraction is ever
// taken, where a zeroed allocation takes all of it.
struct UnmapDeleter {
  std::size_t bytes;
  void operator()(HistogramCell* cells) const { ::munmap(cells, bytes); }
};

std::unique_ptr<HistogramCell[], UnmapDeleter> MapZeroedCells(std::size_t count) {
  const std::size_t bytes = count * sizeof(HistogramCell);
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  return {static_cast<HistogramCell*>(memory), UnmapDeleter{bytes}};
}

// The histogram of one thread, kept from frame to frame: it starts as zeros, and after each
// frame only the cells that frame touched are wiped, so a small frame clears and scans only
// what it touched, not all 4 MiB. One bit per cell records which were touched.
struct Histogram {
  static constexpr std::size_t kCells = std::size_t{1} << (3 * kTreeDepth);
  std::unique_ptr<HistogramCell[], UnmapDeleter> cells = MapZeroedCells(kCells);
  std::array<std::uint64_t, kCells / 64> touched{};

  void Clear() {
    for (std::size_t w = 0; w < touched.size(); ++w) {
      for (std::uint64_t word = touched[w]; word != 0; word &= word - 1) {
        cells[(w << 6) | static_cast<std::size_t>(std::countr_zero(word))] = HistogramCell{};
      }
      touched[w] = 0;
    }
  }
};

Histogram& ThreadHistogram() {
  thread_local Histogram histogram;
  return histogram;
}

}  // namespace

std::vector<RgbColour> BuildOctreePalette(const Frame& frame, std::int32_t maxColours) {
  assert(maxColours >= 1 && maxColours <= 256);
  Histogram& histogram = ThreadHistogram();
  // Hands the histogram back clean on every way out, a failed allocation in the tree
  // included: the next frame on this thread counts from zero.
  struct Cleaner {
    Histogram& histogram;
    ~Cleaner() { histogram.Clear(); }
  } cleaner{histogram};

  HistogramCell* cells = histogram.cells.get();
  std::uint64_t* touched = histogram.touched.data();
  const std::span<const std::uint8_t> bytes = frame.Bytes();
  constexpr std::uint32_t kLowMask = (1u << kDroppedBits) - 1;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint8_t* p = bytes.data() + i;
    if (p[3] == 0) continue;
    const std::uint32_t blue = p[0];
    const std::uint32_t green = p[1];
    const std::uint32_t red = p[2];
    const std::size_t index = CellIndex(red, green, blue);
    HistogramCell& cell = cells[index];
    ++cell.count;
    cell.red += red & kLowMask;
    cell.green += green & kLowMask;
    cell.blue += blue & kLowMask;
    touched[index >> 6] |= std::uint64_t{1} << (index & 63);
  }

  std::size_t used = 0;
  for (const std::uint64_t word : histogram.touched) used += std::popcount(word);
  if (used == 0) return {};
  Octree tree(used, kTreeDepth);
  // Cells in ascending index order, as a walk over the whole histogram would give them.
  for (std::size_t w = 0; w < histogram.touched.size(); ++w) {
    for (std::uint64_t word = touched[w]; word != 0; word &= word - 1) {
      const std::size_t index = (w << 6) | static_cast<std::size_t>(std::countr_zero(word));
      const HistogramCell& cell = cells[index];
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
  }
  tree.Reduce(static_cast<std::size_t>(maxColours));
  return tree.Palette();
}

std::vector<RgbColour> BuildOctreePalette(std::span<const CountedColour> colours,
                                          std::int32_t maxColours) {
  assert(maxColours >= 1 && maxColours <= 256);
  if (colours.empty()) return {};
  // Leaves must be added in one fixed order for the merges to be the same every time.
  std::vector<CountedColour> sorted(colours.begin(), colours.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const CountedColour& a, const CountedColour& b) { return a.colour < b.colour; });
  Octree tree(sorted.size(), 8);
  for (const CountedColour& c : sorted) {
    const std::uint32_t red = c.colour & 0xFF;
    const std::uint32_t green = (c.colour >> 8) & 0xFF;
    const std::uint32_t blue = (c.colour >> 16) & 0xFF;
    ColourSums sums;
    sums.count = c.count;
    sums.red = std::uint64_t{red} * c.count;
    sums.green = std::uint64_t{green} * c.count;
    sums.blue = std::uint64_t{blue} * c.count;
    tree.AddLeaf(red, green, blue, sums);
  }
  tree.Reduce(static_cast<std::size_t>(maxColours));
  return tree.Palette();
}

}  // namespace frames
