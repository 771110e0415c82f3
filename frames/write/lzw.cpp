#include "frames/write/lzw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "frames/gif_format.h"
#include "frames/scratch.h"

namespace frames {
namespace {

constexpr std::uint32_t kMaxCodeBits = 12;
constexpr std::uint32_t kMaxCodes = 1u << kMaxCodeBits;
// Code 4095 is never sent: a decoder learns each entry one code late, so the clear code
// goes out while it holds 4094 entries, as most encoders do.
constexpr std::uint32_t kLastAssignedCode = kMaxCodes - 2;

// Packs codes least significant bit first through a 64-bit accumulator. Every Put stores
// eight bytes and moves on by the whole bytes it filled, so there is no branch on the bit
// count; the buffer has room for the overhang.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out), start_(out) {}

  void Put(std::uint32_t code, std::uint32_t bits) {
    // At most 7 + 12 bits are pending here, so the shifts stay well inside 64 bits.
    accumulator_ |= std::uint64_t{code} << count_;
    count_ += bits;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out_, &accumulator_, 8);
    } else {
      for (int i = 0; i < 8; ++i) out_[i] = static_cast<std::uint8_t>(accumulator_ >> (8 * i));
    }
    out_ += count_ >> 3;
    accumulator_ >>= count_ & ~7u;
    count_ &= 7;
  }

  // Writes out the last partial byte, padded with zeros; returns the length.
  std::size_t Finish() {
    if (count_ > 0) *out_++ = static_cast<std::uint8_t>(accumulator_);
    return static_cast<std::size_t>(out_ - start_);
  }

 private:
  std::uint8_t* out_;
  std::uint8_t* start_;
  std::uint64_t accumulator_ = 0;
  std::uint32_t count_ = 0;
};

// The string table as a direct 256 x 4096 table: entry (index, prefix code) holds the code
// of that string, 0 for none. Within one index the codes made lately lie close together,
// so the hot part of the 2 MiB stays in the caches. After a clear code, and at the end,
// only the entries set since are wiped, so each thread keeps one table, zeroed once, for
// all the frames it encodes.
std::uint16_t* ThreadStringTable() {
  thread_local FreeArray<std::uint16_t> threadTable;
  if (!threadTable) {
    threadTable.reset(static_cast<std::uint16_t*>(
        std::calloc(std::size_t{256} * kMaxCodes, sizeof(std::uint16_t))));
    if (!threadTable) throw std::bad_alloc();
  }
  return threadTable.get();
}

std::size_t SlotOf(std::uint32_t index, std::uint32_t prefix) {
  return (std::size_t{index} << kMaxCodeBits) | prefix;
}

// The code stream's buffer: at worst one 12-bit code per index, a clear code for every run
// of codes that fills the table, the first clear code and the end code; 8 spare bytes for
// the word-wise stores.
std::unique_ptr<std::uint8_t[]> CodeBuffer(std::size_t count, std::uint32_t firstFreeCode,
                                           std::size_t& capacity) {
  const std::size_t maxCodes = count + count / (kLastAssignedCode - firstFreeCode) + 3;
  capacity = (maxCodes * kMaxCodeBits + 7) / 8 + 8;
  return std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
}

// The codes' width and the entries assigned since the last clear code, as encoder and
// decoder both count them.
template <int kCodeSize>
struct CodeState {
  static constexpr std::uint32_t kClearCode = 1u << kCodeSize;
  static constexpr std::uint32_t kEndCode = kClearCode + 1;
  static constexpr std::uint32_t kFirstFreeCode = kClearCode + 2;

  std::uint16_t* table;
  BitWriter& writer;
  std::array<std::uint32_t, kMaxCodes> setSlots;
  std::size_t setCount = 0;
  std::uint32_t codeBits = kCodeSize + 1;
  std::uint32_t nextCode = kFirstFreeCode;
  // The next code count at which something happens: a wider code or a clear code.
  std::uint32_t limit = 1u << codeBits;

  CodeState(std::uint16_t* stringTable, BitWriter& bits) : table(stringTable), writer(bits) {
    writer.Put(kClearCode, codeBits);
  }

  // Sends `prefix` and makes the code for it followed by the index of `slot`. Returns that
  // code, or 0 when the table was full and a clear code started it over.
  std::uint32_t Emit(std::uint32_t prefix, std::size_t slot) {
    writer.Put(prefix, codeBits);
    const std::uint32_t code = nextCode++;
    table[slot] = static_cast<std::uint16_t>(code);
    setSlots[setCount++] = static_cast<std::uint32_t>(slot);
    if (nextCode > limit) {
      if (codeBits < kMaxCodeBits) {
        // The decoder widens its codes once the next entry it adds needs one bit more.
        ++codeBits;
        limit = codeBits < kMaxCodeBits ? 1u << codeBits : kLastAssignedCode + 1;
      } else {
        // Entry 4095 was just set and is wiped with the rest: it was never sent.
        writer.Put(kClearCode, codeBits);
        Wipe();
        codeBits = kCodeSize + 1;
        nextCode = kFirstFreeCode;
        limit = 1u << codeBits;
        return 0;
      }
    }
    return code;
  }

  // Sends the last string and the end code, and leaves the table zeroed for the next call.
  void Finish(std::uint32_t prefix, bool any) {
    if (any) {
      writer.Put(prefix, codeBits);
      // After this last code the decoder counts one more entry, and may widen, before it
      // reads the end code.
      if (nextCode + 1 > (1u << codeBits) && codeBits < kMaxCodeBits) ++codeBits;
    }
    writer.Put(kEndCode, codeBits);
    Wipe();
  }

  void Wipe() {
    for (std::size_t s = 0; s < setCount; ++s) table[setSlots[s]] = 0;
    setCount = 0;
  }
};

template <int kCodeSize>
std::vector<std::uint8_t> EncodeExact(std::span<const std::uint8_t> indices) {
  using State = CodeState<kCodeSize>;
  const std::size_t count = indices.size();
  std::size_t capacity = 0;
  const auto buffer = CodeBuffer(count, State::kFirstFreeCode, capacity);
  BitWriter writer(buffer.get());
  State state(ThreadStringTable(), writer);
  std::uint16_t* const table = state.table;

  std::uint32_t prefix = count > 0 ? indices[0] : 0;
  for (std::size_t i = 1; i < count; ++i) {
    const std::uint32_t index = indices[i];
    const std::size_t slot = SlotOf(index, prefix);
    const std::uint32_t code = table[slot];
    if (code != 0) {
      prefix = code;
      continue;
    }
    state.Emit(prefix, slot);
    prefix = index;
  }
  state.Finish(prefix, count > 0);

  const std::size_t length = writer.Finish();
  assert(length + 8 <= capacity);
  return std::vector<std::uint8_t>(buffer.get(), buffer.get() + length);
}

// A colour as wanted by the lossy coder: an entry's colour plus what earlier pixels gave up,
// which may leave 0 .. 255.
struct Wanted {
  std::int32_t red;
  std::int32_t green;
  std::int32_t blue;
};

// How far an entry is from a wanted colour: the squared distance in red, green and blue with
// the squared lightness difference weighed in three times, halved so that a grey step of n
// units in each channel is n * n * 3 as in plain RGB. The eye follows lightness most, so an
// entry of about the same lightness may stand further off in hue.
std::int32_t Distance(const Wanted& wanted, const RgbColour& colour) {
  const std::int32_t r = wanted.red - colour.red;
  const std::int32_t g = wanted.green - colour.green;
  const std::int32_t b = wanted.blue - colour.blue;
  const std::int32_t y = (77 * r + 150 * g + 29 * b) >> 8;
  return (r * r + g * g + b * b + 3 * y * y) / 2;
}

// One string of the lossy search: a code, how many pixels it covers from where the string
// starts, what its last pixel left to carry, and its summed squared error.
struct Candidate {
  std::uint32_t code;
  std::uint32_t length;
  Wanted carried;
  std::int64_t error;
};

template <int kCodeSize>
std::vector<std::uint8_t> EncodeLossy(std::span<std::uint8_t> indices, std::size_t rowLength,
                                      std::span<const RgbColour> colours,
                                      std::int32_t transparentIndex, std::int32_t level) {
  using State = CodeState<kCodeSize>;
  const std::size_t count = indices.size();
  std::size_t capacity = 0;
  const auto buffer = CodeBuffer(count, State::kFirstFreeCode, capacity);
  BitWriter writer(buffer.get());
  State state(ThreadStringTable(), writer);

  // The table as a tree: each code's strings one index longer as a list, and each code's
  // prefix and last index, to spell a string out backwards.
  std::array<std::uint16_t, kMaxCodes> firstChild{};
  std::array<std::uint16_t, kMaxCodes> nextSibling;
  std::array<std::uint16_t, kMaxCodes> prefixOf;
  std::array<std::uint8_t, kMaxCodes> lastIndex;
  for (std::uint32_t i = 0; i < State::kClearCode; ++i) lastIndex[i] = static_cast<std::uint8_t>(i);
  const std::int32_t most = level * level;
  const auto clampCarried = [level](const Wanted& w) {
    return Wanted{std::clamp(w.red, -level, level), std::clamp(w.green, -level, level),
                  std::clamp(w.blue, -level, level)};
  };
  std::vector<Candidate> stack;
  stack.reserve(kMaxCodes);

  std::size_t position = 0;
  Wanted carried{0, 0, 0};
  while (count > 0) {
    // The longest string in the table that the pixels from `position` on may be coded as:
    // each pixel its own index, or another within `level` of the colour it asks for.
    const std::uint32_t root = indices[position];
    Candidate best{root, 1, carried, 0};
    stack.clear();
    stack.push_back(best);
    while (!stack.empty()) {
      const Candidate at = stack.back();
      stack.pop_back();
      if (at.length > best.length || (at.length == best.length && at.error < best.error)) {
        best = at;
      }
      const std::size_t next = position + at.length;
      if (next >= count || firstChild[at.code] == 0) continue;
      const std::uint8_t own = indices[next];
      const Wanted before = next % rowLength == 0 ? Wanted{0, 0, 0} : at.carried;
      const RgbColour& ownColour = colours[own];
      const Wanted wanted{ownColour.red + before.red, ownColour.green + before.green,
                          ownColour.blue + before.blue};
      const bool ownTransparent = own == transparentIndex;
      for (std::uint32_t c = firstChild[at.code]; c != 0; c = nextSibling[c]) {
        const std::uint8_t other = lastIndex[c];
        std::int32_t d = 0;
        if (other != own) {
          if (ownTransparent || other == transparentIndex) continue;
          d = Distance(wanted, colours[other]);
          if (d > most) continue;
        }
        // Half of what the pixel gives up goes on to the next one: enough that an area keeps
        // its colour on average, yet the next pixel stays free to join a string too.
        const RgbColour& taken = colours[other];
        stack.push_back({c, at.length + 1,
                         ownTransparent ? Wanted{0, 0, 0}
                                        : clampCarried({(wanted.red - taken.red) / 2,
                                                        (wanted.green - taken.green) / 2,
                                                        (wanted.blue - taken.blue) / 2}),
                         at.error + d});
      }
    }
    // The pixels become the string's indices.
    std::uint32_t code = best.code;
    for (std::size_t i = position + best.length; i-- > position;) {
      indices[i] = lastIndex[code];
      code = prefixOf[code];
    }
    position += best.length;
    carried = best.carried;
    if (position == count) {
      state.Finish(best.code, true);
      break;
    }
    if (position % rowLength == 0 || indices[position] == transparentIndex) {
      carried = {0, 0, 0};
    }
    const std::uint32_t following = indices[position];
    const std::uint32_t made = state.Emit(best.code, SlotOf(following, best.code));
    if (made == 0) {
      firstChild.fill(0);
    } else {
      lastIndex[made] = static_cast<std::uint8_t>(following);
      prefixOf[made] = static_cast<std::uint16_t>(best.code);
      nextSibling[made] = firstChild[best.code];
      firstChild[best.code] = static_cast<std::uint16_t>(made);
    }
  }
  if (count == 0) state.Finish(0, false);
  const std::size_t length = writer.Finish();
  assert(length + 8 <= capacity);
  return std::vector<std::uint8_t>(buffer.get(), buffer.get() + length);
}

template <template <int> class Encoder, typename... Arguments>
std::vector<std::uint8_t> WithCodeSize(int codeSize, Arguments&&... arguments) {
  switch (codeSize) {
    case 2:
      return Encoder<2>::Run(std::forward<Arguments>(arguments)...);
    case 3:
      return Encoder<3>::Run(std::forward<Arguments>(arguments)...);
    case 4:
      return Encoder<4>::Run(std::forward<Arguments>(arguments)...);
    case 5:
      return Encoder<5>::Run(std::forward<Arguments>(arguments)...);
    case 6:
      return Encoder<6>::Run(std::forward<Arguments>(arguments)...);
    case 7:
      return Encoder<7>::Run(std::forward<Arguments>(arguments)...);
    default:
      return Encoder<8>::Run(std::forward<Arguments>(arguments)...);
  }
}

template <int kCodeSize>
struct ExactEncoder {
  static std::vector<std::uint8_t> Run(std::span<const std::uint8_t> indices) {
    return EncodeExact<kCodeSize>(indices);
  }
};

template <int kCodeSize>
struct LossyEncoder {
  static std::vector<std::uint8_t> Run(std::span<std::uint8_t> indices, std::size_t rowLength,
                                       std::span<const RgbColour> colours,
                                       std::int32_t transparentIndex, std::int32_t level) {
    return EncodeLossy<kCodeSize>(indices, rowLength, colours, transparentIndex, level);
  }
};

}  // namespace

int LzwCodeSizeFor(std::int32_t entries) {
  int bits = 2;
  while ((1 << bits) < entries) ++bits;
  return bits;
}

std::vector<std::uint8_t> EncodeLzw(std::span<const std::uint8_t> indices, int codeSize) {
  assert(codeSize >= 2 && codeSize <= 8);
  return WithCodeSize<ExactEncoder>(codeSize, indices);
}

std::vector<std::uint8_t> EncodeLzwLossy(std::span<std::uint8_t> indices, std::size_t rowLength,
                                         std::span<const RgbColour> table,
                                         std::int32_t transparentIndex, std::int32_t level,
                                         int codeSize) {
  assert(codeSize >= 2 && codeSize <= 8 && rowLength > 0 && level > 0);
  assert(table.size() <= (std::size_t{1} << codeSize));
  // Every index the codes may stand for has a colour; entries past the table's are black.
  std::array<RgbColour, 256> colours{};
  std::copy(table.begin(), table.end(), colours.begin());
  return WithCodeSize<LossyEncoder>(codeSize, indices, rowLength,
                                    std::span<const RgbColour>(colours), transparentIndex, level);
}

void AppendSubBlocks(std::span<const std::uint8_t> data, std::vector<std::byte>& out) {
  constexpr std::size_t kMost = gif::kMaxSubBlockBytes;
  const std::size_t blocks = (data.size() + kMost - 1) / kMost;
  std::size_t position = out.size();
  out.resize(position + data.size() + blocks + 1);
  for (std::size_t offset = 0; offset < data.size(); offset += kMost) {
    const std::size_t length = std::min(kMost, data.size() - offset);
    out[position++] = static_cast<std::byte>(length);
    std::memcpy(out.data() + position, data.data() + offset, length);
    position += length;
  }
  out[position] = std::byte{gif::kBlockTerminator};
}

}  // namespace frames
