#include "frames/write/lzw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "frames/gif_format.h"
#include "frames/scratch.h"

namespace frames {
namespace {

constexpr std::uint32_t kClearCode = 1u << kLzwMinimumCodeSize;
constexpr std::uint32_t kEndCode = kClearCode + 1;
constexpr std::uint32_t kFirstFreeCode = kClearCode + 2;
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

}  // namespace

std::vector<std::uint8_t> EncodeLzw(std::span<const std::uint8_t> indices) {
  const std::size_t count = indices.size();
  // Worst case: one 12-bit code per index, a clear code for every 3837 of them, the first
  // clear code and the end code; 8 spare bytes for the word-wise stores.
  const std::size_t maxCodes = count + count / (kLastAssignedCode - kFirstFreeCode) + 3;
  const std::size_t capacity = (maxCodes * kMaxCodeBits + 7) / 8 + 8;
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);

  // The string table as a direct 256 x 4096 table: entry (index, prefix code) holds the code
  // of that string, 0 for none. Within one index the codes made lately lie close together,
  // so the hot part of the 2 MiB stays in the caches. After a clear code, and at the end,
  // only the entries set since are wiped, so each thread keeps one table, zeroed once, for
  // all the frames it encodes.
  thread_local FreeArray<std::uint16_t> threadTable;
  if (!threadTable) {
    threadTable.reset(static_cast<std::uint16_t*>(
        std::calloc(std::size_t{256} * kMaxCodes, sizeof(std::uint16_t))));
    if (!threadTable) throw std::bad_alloc();
  }
  std::uint16_t* const table = threadTable.get();
  std::array<std::uint32_t, kMaxCodes> setSlots;
  std::size_t setCount = 0;

  BitWriter writer(buffer.get());
  std::uint32_t codeBits = kLzwMinimumCodeSize + 1;
  std::uint32_t nextCode = kFirstFreeCode;
  // The next code count at which something happens: a wider code or a clear code.
  std::uint32_t limit = 1u << codeBits;
  writer.Put(kClearCode, codeBits);

  if (count > 0) {
    std::uint32_t prefix = indices[0];
    for (std::size_t i = 1; i < count; ++i) {
      const std::uint32_t index = indices[i];
      const std::uint32_t slot = (index << kMaxCodeBits) | prefix;
      const std::uint32_t code = table[slot];
      if (code != 0) {
        prefix = code;
        continue;
      }
      writer.Put(prefix, codeBits);
      table[slot] = static_cast<std::uint16_t>(nextCode);
      setSlots[setCount++] = slot;
      ++nextCode;
      prefix = index;
      if (nextCode > limit) {
        if (codeBits < kMaxCodeBits) {
          // The decoder widens its codes once the next entry it adds needs one bit more.
          ++codeBits;
          limit = codeBits < kMaxCodeBits ? 1u << codeBits : kLastAssignedCode + 1;
        } else {
          // Entry 4095 was just set and is wiped with the rest: it was never sent.
          writer.Put(kClearCode, codeBits);
          for (std::size_t s = 0; s < setCount; ++s) table[setSlots[s]] = 0;
          setCount = 0;
          codeBits = kLzwMinimumCodeSize + 1;
          nextCode = kFirstFreeCode;
          limit = 1u << codeBits;
        }
      }
    }
    writer.Put(prefix, codeBits);
    // After this last code the decoder counts one more entry, and may widen, before it
    // reads the end code.
    if (nextCode + 1 > (1u << codeBits) && codeBits < kMaxCodeBits) ++codeBits;
  }
  writer.Put(kEndCode, codeBits);
  for (std::size_t s = 0; s < setCount; ++s) table[setSlots[s]] = 0;

  const std::size_t length = writer.Finish();
  assert(length + 8 <= capacity);
  return std::vector<std::uint8_t>(buffer.get(), buffer.get() + length);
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
