#include "frames/load/png_image_data.h"

#include <zlib.h>

#if defined(PELLIMO_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "frames/load/png_unfilter.h"

// libpng unfilters with plain byte loops on most builds, converts each row in a buffer of its
// own and then copies it out. Here the common case (8-bit RGB or RGBA, not interlaced, the
// form nearly every photo editor writes) is unfiltered by the kernels of png_unfilter.cpp
// straight into the picture's rows. It only ever accepts a stream that libpng accepts too,
// with the same pixels: every chunk's CRC is checked, the zlib stream must give exactly the
// image's bytes and end with them (its checksum checked by zlib, its window taken from its
// own header as libpng does), and no chunk is looked at beyond those libpng would read.
// Anything else goes back to libpng. Where ISA-L is built in, it inflates the streams with
// the usual 32 KiB window, faster than zlib; a stream with a smaller window, or one whose
// header does not lie whole in the first chunk, goes through zlib, so the window is always
// the one the header declares.

namespace frames {

namespace {

constexpr std::size_t kChunkHeaderBytes = 8;  // length, type
constexpr std::size_t kChunkCrcBytes = 4;
constexpr std::uint64_t kPngMaxChunkLength = 0x7fffffff;  // 2^31 - 1
// The largest row libpng counts per stored block when it bounds a chunk of image data.
constexpr std::uint64_t kMaxStoredBlock = 32566;

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

struct InflateEnd {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};

void RgbToBgra(const std::uint8_t* in, std::uint8_t* out, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x, in += 3, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 255;
  }
}

// Over black in proportion to alpha, rounded to nearest, as every other PNG gets it.
void RgbaToOpaqueBgra(const std::uint8_t* in, std::uint8_t* out, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x, in += 4, out += 4) {
    const unsigned alpha = in[3];
    if (alpha == 255) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    } else {
      out[0] = static_cast<std::uint8_t>((in[2] * alpha + 127) / 255);
      out[1] = static_cast<std::uint8_t>((in[1] * alpha + 127) / 255);
      out[2] = static_cast<std::uint8_t>((in[0] * alpha + 127) / 255);
    }
    out[3] = 255;
  }
}

// The IDAT chunks in file order, each handed out only once its whole data and CRC are in
// the file and the CRC matches.
class IdatChunks {
 public:
  IdatChunks(std::span<const std::byte> file, std::size_t firstData, std::uint64_t maxLength)
      : bytes_(reinterpret_cast<const std::uint8_t*>(file.data())),
        size_(file.size()),
        nextData_(firstData),
        maxLength_(maxLength) {}

  std::optional<std::span<const std::uint8_t>> Next() {
    const std::size_t start = nextData_;
    if (start < kChunkHeaderBytes || start > size_) return std::nullopt;
    const std::uint8_t* header = bytes_ + start - kChunkHeaderBytes;
    if (std::memcmp(header + 4, "IDAT", 4) != 0) return std::nullopt;
    const std::uint32_t length = BigEndian32(header);
    if (length > maxLength_ || size_ - start < std::size_t{length} + kChunkCrcBytes) {
      return std::nullopt;
    }
    const uLong crc = crc32_z(crc32_z(0, nullptr, 0), header + 4, std::size_t{length} + 4);
    if (crc != BigEndian32(bytes_ + start + length)) return std::nullopt;
    nextData_ = start + length + kChunkCrcBytes + kChunkHeaderBytes;
    return std::span<const std::uint8_t>(bytes_ + start, length);
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t nextData_;
  std::uint64_t maxLength_;
};

// zlib's state and window, taken from one block that exists before the picture does: left
// to malloc, the window would be allocated only at the first inflate, after the picture, and
// the small blocks above it would keep the heap from closing the gap each picture leaves, so
// a batch's peak would grow. What does not fit goes to malloc.
class InflateMemory {
 public:
  static voidpf Allocate(voidpf opaque, uInt items, uInt size) {
    auto* memory = static_cast<InflateMemory*>(opaque);
    const std::size_t bytes = (std::size_t{items} * size + 15) / 16 * 16;
    if (bytes <= memory->block_.size() - memory->used_) {
      void* p = memory->block_.data() + memory->used_;
      memory->used_ += bytes;
      return p;
    }
    return std::calloc(items, size);
  }
  static void Free(voidpf opaque, voidpf address) {
    auto* memory = static_cast<InflateMemory*>(opaque);
    const auto* p = static_cast<const std::uint8_t*>(address);
    if (p < memory->block_.data() || p >= memory->block_.data() + memory->block_.size()) {
      std::free(address);
    }
  }

 private:
  // zlib's inflate state (about 7 KiB) and the largest window, 32 KiB.
  std::vector<std::uint8_t> block_ = std::vector<std::uint8_t>(48 * 1024);
  std::size_t used_ = 0;
};

// Inflates exactly the bytes asked for, taking IDAT chunks as it needs them.
class ImageDataStream {
 public:
  ImageDataStream(IdatChunks& chunks, InflateMemory& memory) : chunks_(chunks) {
    stream_.zalloc = InflateMemory::Allocate;
    stream_.zfree = InflateMemory::Free;
    stream_.opaque = &memory;
  }
  bool Open() {
#if defined(PELLIMO_HAVE_ISAL)
    if (!Fill()) return false;
    if (UsualHeader(stream_.next_in, stream_.avail_in)) {
      // Allocated here, before the picture, for the reason InflateMemory gives.
      fast_ = std::make_unique<inflate_state>();
      isal_inflate_init(fast_.get());
      // The zlib header read and the Adler-32 checksum checked; the window is 32 KiB.
      fast_->crc_flag = ISAL_ZLIB;
      fast_->next_in = stream_.next_in;
      fast_->avail_in = stream_.avail_in;
      return true;
    }
#endif
    // Window size 0: the one the stream's header declares, as libpng asks of zlib.
    if (inflateInit2(&stream_, 0) != Z_OK) return false;
    open_.reset(&stream_);
    return true;
  }

  // False when the stream is broken or ends, or the chunks do, before `length` bytes.
  bool Read(std::uint8_t* out, std::size_t length) {
#if defined(PELLIMO_HAVE_ISAL)
    if (fast_) return FastRead(out, length);
#endif
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(length);
    while (stream_.avail_out > 0) {
      if (ended_ || !Fill()) return false;
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        ended_ = true;
      } else if (result != Z_OK) {
        return false;
      }
    }
    return true;
  }

  // True when the stream ends right after what was read, with nothing after it in its chunk.
  bool EndsHere() {
    std::uint8_t extra = 0;
#if defined(PELLIMO_HAVE_ISAL)
    if (fast_) {
      if (!ended_ && FastRead(&extra, 1)) return false;
      return ended_ && fast_->avail_in == 0;
    }
#endif
    while (!ended_) {
      if (!Fill()) return false;
      stream_.next_out = &extra;
      stream_.avail_out = 1;
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (stream_.avail_out == 0) return false;
      if (result == Z_STREAM_END) {
        ended_ = true;
      } else if (result != Z_OK) {
        return false;
      }
    }
    return stream_.avail_in == 0;
  }

 private:
  // Zero-length IDAT chunks are allowed and skipped.
  bool Fill() {
    while (stream_.avail_in == 0) {
      const auto chunk = chunks_.Next();
      if (!chunk) return false;
      stream_.next_in = const_cast<Bytef*>(chunk->data());
      stream_.avail_in = static_cast<uInt>(chunk->size());
    }
    return true;
  }

#if defined(PELLIMO_HAVE_ISAL)
#if defined(__x86_64__)
  // ISA-L leaves the upper halves of the vector registers in use after its AVX-512 code.
  // Until they are cleared, every SSE instruction of the code after it (this program's is
  // built for plain x86-64) waits on them, the writer's dither among them. Cleared only where
  // the processor has AVX, which the clearing instruction needs; without AVX, ISA-L takes no
  // such path either.
  [[gnu::target("avx")]] static void ClearUpperHalves() { _mm256_zeroupper(); }
  static void AfterIsal() {
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx) ClearUpperHalves();
  }
#else
  static void AfterIsal() {}
#endif

  // A zlib header zlib would accept, declaring deflate with the 32 KiB window and no preset
  // dictionary: the only kind given to ISA-L, whose window is always 32 KiB.
  static bool UsualHeader(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return false;
    const unsigned method = data[0];
    const unsigned flags = data[1];
    return method == 0x78 && (flags & 0x20) == 0 && (method * 256 + flags) % 31 == 0;
  }

  // Read through ISA-L. It keeps a few bytes of input and of output of its own, so it is
  // called until the output is full, fed the next chunk whenever it has used up one, and
  // given up on only when it makes no progress with no input left.
  bool FastRead(std::uint8_t* out, std::size_t length) {
    fast_->next_out = out;
    fast_->avail_out = static_cast<std::uint32_t>(length);
    while (fast_->avail_out > 0) {
      if (ended_) return false;
      while (fast_->avail_in == 0) {
        const auto chunk = chunks_.Next();
        if (!chunk) break;
        fast_->next_in = const_cast<std::uint8_t*>(chunk->data());
        fast_->avail_in = static_cast<std::uint32_t>(chunk->size());
      }
      const std::uint32_t outBefore = fast_->avail_out;
      const std::uint32_t inBefore = fast_->avail_in;
      const int result = isal_inflate(fast_.get());
      AfterIsal();
      if (result != ISAL_DECOMP_OK) return false;
      if (fast_->block_state == ISAL_BLOCK_FINISH) {
        ended_ = true;
      } else if (fast_->avail_out == outBefore && fast_->avail_in == inBefore) {
        return false;
      }
    }
    return true;
  }

  std::unique_ptr<inflate_state> fast_;
#endif

  IdatChunks& chunks_;
  z_stream stream_{};
  std::unique_ptr<z_stream, InflateEnd> open_;
  bool ended_ = false;
};

// The bytes per pixel are a template argument so that each pixel moves as one word.
template <std::size_t bpp>
std::optional<Picture> DecodeRows(ImageDataStream& stream, std::int32_t width,
                                  std::int32_t height) {
  const auto columns = static_cast<std::size_t>(width);
  const std::size_t rowBytes = columns * bpp;
  // Two filtered rows behind their filter bytes, and three unfiltered ones: the row above,
  // zeros above the first, and the two being made; each with its spare byte.
  std::vector<std::uint8_t> buffers(5 * (rowBytes + 1) + 1, 0);
  std::uint8_t* filtered = buffers.data();
  std::uint8_t* filteredNext = filtered + rowBytes + 1;
  std::uint8_t* prior = filteredNext + rowBytes + 2;
  std::uint8_t* current = prior + rowBytes + 1;
  std::uint8_t* next = current + rowBytes + 1;
  // Allocated last of all, see InflateMemory.
  Picture picture(width, height, Picture::Unfilled{});
  const auto convert = [&](const std::uint8_t* row, std::int32_t y) {
    std::uint8_t* out = picture.Row(y).data();
    if constexpr (bpp == 3) {
      RgbToBgra(row, out, columns);
    } else {
      RgbaToOpaqueBgra(row, out, columns);
    }
  };
  for (std::int32_t y = 0; y < height;) {
    if (y + 1 < height) {
      if (!stream.Read(filtered, 2 * (rowBytes + 1))) return std::nullopt;
      if (UnfilterRowPair<bpp>(filtered[0], current, filtered + 1, prior, filteredNext[0], next,
                               filteredNext + 1, rowBytes)) {
        convert(current, y);
        convert(next, y + 1);
        std::swap(prior, next);
        y += 2;
        continue;
      }
      for (const std::uint8_t* row : {filtered, filteredNext}) {
        if (!UnfilterRow<bpp>(row[0], current, row + 1, prior, rowBytes)) return std::nullopt;
        convert(current, y++);
        std::swap(prior, current);
      }
      continue;
    }
    if (!stream.Read(filtered, rowBytes + 1)) return std::nullopt;
    if (!UnfilterRow<bpp>(filtered[0], current, filtered + 1, prior, rowBytes)) return std::nullopt;
    convert(current, y++);
    std::swap(prior, current);
  }
  if (!stream.EndsHere()) return std::nullopt;
  return picture;
}

}  // namespace

std::optional<Picture> DecodePlainPngImage(std::span<const std::byte> file, std::size_t idatStart,
                                           int channels, std::int32_t width, std::int32_t height) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  // A chunk larger than the filtered image and what zlib adds to it at most goes to libpng,
  // whose own limit for one chunk of image data is at least this, so nothing refused there
  // is taken here: zlib's header and checksum, 5 bytes for each stored block of up to 32 KiB.
  const std::uint64_t filteredBytes = static_cast<std::uint64_t>(height) * (rowBytes + 1);
  const std::uint64_t maxIdat = std::min<std::uint64_t>(
      filteredBytes + 6 + 5 * (filteredBytes / kMaxStoredBlock + 1), kPngMaxChunkLength);
  IdatChunks chunks(file, idatStart, maxIdat);
  InflateMemory memory;
  ImageDataStream stream(chunks, memory);
  if (!stream.Open()) return std::nullopt;
  return channels == 3 ? DecodeRows<3>(stream, width, height)
                       : DecodeRows<4>(stream, width, height);
}

}  // namespace frames
