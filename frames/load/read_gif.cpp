#include "frames/load/read_gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "frames/errors.h"
#include "frames/frame.h"
#include "frames/gif_format.h"
#include "frames/load/decoder_messages.h"
#include "frames/load/picture_limits.h"

namespace frames {

namespace {

struct MemorySource {
  std::span<const std::byte> data;
  std::size_t position = 0;
};

// giflib's input callback: a short count tells it the data has ended.
int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
  auto* source = static_cast<MemorySource*>(gif->UserData);
  if (length <= 0) {
    return 0;
  }
  const std::size_t left = source->data.size() - source->position;
  const std::size_t count = std::min(left, static_cast<std::size_t>(length));
  std::memcpy(buffer, source->data.data() + source->position, count);
  source->position += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

std::string BrokenText(int code) { return "GIF データが壊れています: " + GifErrorReason(code); }

[[noreturn]] void ThrowBroken(int code) { throw Error(BrokenText(code)); }

std::string PixelsText(std::int64_t pixels) { return std::to_string(pixels) + " ピクセル"; }

// No bound by the data's size here: a screen is only filled, never decoded, so a few bytes
// may rightly declare a large one (a 1 x 1 image on 4000 x 4000), and maxScreenPixels
// already bounds what filling it costs.
void CheckScreen(std::int32_t width, std::int32_t height, const GifReadOptions& options) {
  const std::int64_t pixels = std::int64_t{width} * height;
  if (pixels > options.maxScreenPixels) {
    throw ELimitExceeded("GIF の論理画面が大きすぎます（" + SizeText(width, height) + "、上限 " +
                         PixelsText(options.maxScreenPixels) + "）");
  }
}

void CheckImage(const GifImageRecord& image, std::size_t imagesSoFar, std::int64_t totalSoFar,
                std::size_t dataBytes, const GifReadOptions& options) {
  if (imagesSoFar >= static_cast<std::size_t>(std::max(options.maxImages, 0))) {
    throw ELimitExceeded("GIF のフレームが多すぎます（上限 " + std::to_string(options.maxImages) +
                         " フレーム）");
  }
  const std::int64_t pixels = std::int64_t{image.width} * image.height;
  if (pixels > options.maxScreenPixels) {
    throw ELimitExceeded("GIF の画像が大きすぎます（" + SizeText(image.width, image.height) +
                         "、上限 " + PixelsText(options.maxScreenPixels) + "）");
  }
  if (options.limitByDataSize) {
    CheckDeclaredPixels("GIF の画像", static_cast<std::uint64_t>(image.width),
                        static_cast<std::uint64_t>(image.height), dataBytes);
  }
  if (totalSoFar + pixels > options.maxTotalPixels) {
    throw ELimitExceeded("GIF の画像の合計が大きすぎます（上限 " +
                         PixelsText(options.maxTotalPixels) + "）");
  }
}

std::vector<RgbColour> CopyColourTable(const ColorMapObject* map) {
  std::vector<RgbColour> table;
  if (map == nullptr || map->Colors == nullptr || map->ColorCount <= 0) {
    return table;
  }
  const int count = std::min(map->ColorCount, 256);
  table.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    table.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  }
  return table;
}

struct PendingControl {
  bool present = false;
  std::int32_t delayCs = 0;
  gif::Disposal disposal = gif::Disposal::kUnspecified;
  std::int32_t transparentIndex = -1;
};

bool IsLoopingIdentifier(const GifByteType* block) {
  // GIF89a section 26: the application identifier and authentication code, 8 + 3 bytes.
  const auto identifier = [block](std::string_view name) {
    return std::memcmp(block + 1, name.data(), name.size()) == 0;
  };
  return block[0] == gif::kApplicationIdentifierBytes &&
         (identifier(gif::kLoopApplication) || identifier(gif::kLoopApplicationAlias));
}

// Reads one extension with all its sub-blocks. Returns false on a giflib error.
bool ReadExtension(GifFileType* gif, std::int32_t& loopCount, PendingControl& control) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
    return false;
  }
  bool looping = false;
  if (block != nullptr) {
    if (code == GRAPHICS_EXT_FUNC_CODE && block[0] >= gif::kGraphicControlBytes) {
      // GIF89a section 23: packed fields, delay (little-endian), transparent colour index.
      control.present = true;
      control.disposal = gif::UnpackDisposal(block[1]);
      control.delayCs = block[2] | (block[3] << 8);
      control.transparentIndex = gif::UnpackTransparent(block[1]) ? block[4] : -1;
    } else if (code == APPLICATION_EXT_FUNC_CODE) {
      looping = IsLoopingIdentifier(block);
    }
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
      return false;
    }
    if (looping && block != nullptr && loopCount < 0 && block[0] >= gif::kLoopSubBlockBytes &&
        block[1] == gif::kLoopSubBlockId) {
      loopCount = block[2] | (block[3] << 8);
    }
  }
  return true;
}

// The image whose header giflib has just read, with the control extension before it.
GifImageRecord ImageRecord(const GifFileType* gif, const PendingControl& control) {
  GifImageRecord image;
  image.left = gif->Image.Left;
  image.top = gif->Image.Top;
  image.width = gif->Image.Width;
  image.height = gif->Image.Height;
  image.interlaced = gif->Image.Interlace;
  image.localColourTable = CopyColourTable(gif->Image.ColorMap);
  image.hasControl = control.present;
  image.delayCs = control.delayCs;
  image.disposal = control.disposal;
  image.transparentIndex = control.transparentIndex;
  return image;
}

// What giflib reads when it reads from GifBytes: the file from its start up to `spliceAt`,
// then the file from `resumeAt` on. Spliced after the global colour table, giflib reads the
// header and the screen as when it opened the file and then goes on at a record further
// in, as if it had read the records between; that lets a scan resume, and one image be
// decoded, without reading through the file again.
struct SplicedSource {
  const GifBytes* bytes = nullptr;
  std::size_t spliceAt = std::numeric_limits<std::size_t>::max();
  std::size_t resumeAt = 0;
  std::size_t position = 0;  // in what giflib reads
  // giflib asked for bytes beyond those known, and more are still to come.
  bool starved = false;

  std::size_t FilePosition() const {
    return position < spliceAt ? position : resumeAt + (position - spliceAt);
  }
};

int ReadSpliced(GifFileType* gif, GifByteType* buffer, int length) {
  auto* source = static_cast<SplicedSource*>(gif->UserData);
  if (length <= 0) {
    return 0;
  }
  const auto wanted = static_cast<std::size_t>(length);
  std::size_t done = 0;
  while (done < wanted) {
    std::size_t count = wanted - done;
    if (source->position < source->spliceAt) {
      count = std::min(count, source->spliceAt - source->position);
    }
    const std::size_t got = source->bytes->Read(
        source->FilePosition(), std::as_writable_bytes(std::span(buffer + done, count)));
    source->position += got;
    done += got;
    if (got < count) {
      source->starved = !source->bytes->Complete();
      break;
    }
  }
  return static_cast<int>(done);
}

// Passes over the data sub-blocks of the image whose header giflib has just read. Returns
// false on a giflib error.
bool SkipImageData(GifFileType* gif) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) {
    return false;
  }
  while (block != nullptr) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
      return false;
    }
  }
  return true;
}

// Reads the pixel data of the image whose header giflib has just read into `indices`.
// Returns false on a giflib error; the caller then drops the image.
bool DecodeIndices(GifFileType* gif, const GifImageRecord& image,
                   std::vector<std::uint8_t>& indices) {
  if (image.width == 0 || image.height == 0) {
    // DGifGetLine takes a length of 0 as "the whole width", so skip the data sub-blocks here.
    indices.clear();
    return SkipImageData(gif);
  }

  const auto width = static_cast<std::size_t>(image.width);
  try {
    indices.resize(width * static_cast<std::size_t>(image.height));
  } catch (const std::bad_alloc&) {
    throw ELimitExceeded("GIF の画像のメモリを確保できません（" +
                         SizeText(image.width, image.height) + "）");
  }
  auto readRow = [&](std::int32_t y) {
    return DGifGetLine(gif, indices.data() + static_cast<std::size_t>(y) * width, image.width) !=
           GIF_ERROR;
  };
  if (image.interlaced) {
    // GIF89a appendix E: rows 0, 8, 16 ..., then 4, 12 ..., then 2, 6 ..., then the odd rows.
    constexpr std::int32_t kStarts[] = {0, 4, 2, 1};
    constexpr std::int32_t kSteps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (std::int32_t y = kStarts[pass]; y < image.height; y += kSteps[pass]) {
        if (!readRow(y)) {
          return false;
        }
      }
    }
  } else {
    for (std::int32_t y = 0; y < image.height; ++y) {
      if (!readRow(y)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

GifFile ReadGif(std::span<const std::byte> data, const GifReadOptions& options) {
  // giflib reports a file shorter than its 6-byte stamp as a read failure; the user is better
  // told that this is no GIF at all.
  if (data.size() < 3 || std::memcmp(data.data(), "GIF", 3) != 0) {
    throw Error("GIF のシグネチャが無効です");
  }

  MemorySource source{data, 0};
  int openError = 0;
  GifHandle gif(DGifOpen(&source, ReadFromMemory, &openError));
  if (!gif) {
    ThrowBroken(openError);
  }

  GifFile file;
  file.screenWidth = gif->SWidth;
  file.screenHeight = gif->SHeight;
  CheckScreen(file.screenWidth, file.screenHeight, options);
  file.backgroundIndex = gif->SBackGroundColor;
  file.globalColourTable = CopyColourTable(gif->SColorMap);

  PendingControl control;
  std::int64_t totalPixels = 0;
  bool broken = false;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      broken = true;
      break;
    }
    if (type == TERMINATE_RECORD_TYPE) {
      break;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(gif.get(), file.loopCount, control)) {
        broken = true;
        break;
      }
      continue;
    }
    // DGifGetImageHeader, not DGifGetImageDesc: the latter also appends to giflib's own list
    // of saved images, which would grow with every descriptor of a hostile file.
    if (DGifGetImageHeader(gif.get()) == GIF_ERROR) {
      broken = true;
      break;
    }
    GifImageRecord image = ImageRecord(gif.get(), control);
    control = PendingControl{};

    CheckImage(image, file.images.size(), totalPixels, data.size(), options);
    if (!DecodeIndices(gif.get(), image, image.indices)) {
      broken = true;
      break;
    }
    totalPixels += std::int64_t{image.width} * image.height;
    file.images.push_back(std::move(image));
    if (options.firstImageOnly) {
      break;
    }
  }

  if (broken && file.images.empty()) {
    ThrowBroken(gif->Error);
  }
  return file;
}

GifBytes::GifBytes(std::vector<std::byte> whole) {
  Append(std::move(whole));
  Finish();
}

void GifBytes::Append(std::vector<std::byte> piece) {
  assert(!complete_);
  if (piece.empty()) {
    return;
  }
  starts_.push_back(size_);
  size_ += piece.size();
  pieces_.push_back(std::move(piece));
}

std::size_t GifBytes::Read(std::size_t position, std::span<std::byte> out) const {
  if (position >= size_) {
    return 0;
  }
  // The last piece that starts at or before `position`.
  auto piece = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), position) -
                                        starts_.begin() - 1);
  std::size_t done = 0;
  while (done < out.size() && piece < pieces_.size()) {
    const std::vector<std::byte>& bytes = pieces_[piece];
    const std::size_t from = position + done - starts_[piece];
    const std::size_t count = std::min(out.size() - done, bytes.size() - from);
    std::memcpy(out.data() + done, bytes.data() + from, count);
    done += count;
    ++piece;
  }
  return done;
}

GifScanner::GifScanner(const GifReadOptions& options) : options_(options) {
  options_.maxTotalPixels = std::numeric_limits<std::int64_t>::max();
}

void GifScanner::Scan(const GifBytes& bytes) {
  if (ended_) {
    return;
  }
  if (screenEnd_ == 0) {
    std::byte stamp[3] = {};
    const std::size_t got = bytes.Read(0, stamp);
    if (got < sizeof stamp && !bytes.Complete()) {
      return;
    }
    if (got < sizeof stamp || std::memcmp(stamp, "GIF", 3) != 0) {
      throw Error("GIF のシグネチャが無効です");
    }
  }

  SplicedSource source;
  source.bytes = &bytes;
  if (screenEnd_ != 0) {
    source.spliceAt = screenEnd_;
    source.resumeAt = next_;
  }
  int openError = 0;
  GifHandle gif(DGifOpen(&source, ReadSpliced, &openError));
  if (!gif) {
    if (source.starved) {
      return;
    }
    ended_ = true;
    ThrowBroken(openError);
  }
  if (screenEnd_ == 0) {
    CheckScreen(gif->SWidth, gif->SHeight, options_);
    file_.screenWidth = gif->SWidth;
    file_.screenHeight = gif->SHeight;
    file_.backgroundIndex = gif->SBackGroundColor;
    file_.globalColourTable = CopyColourTable(gif->SColorMap);
    screenEnd_ = source.position;
    next_ = screenEnd_;
  }

  // Each record is read into locals and taken over only once it is whole, so that a record
  // cut off by the end of the bytes so far is read again from its start next time.
  bool broken = false;
  for (;;) {
    const std::size_t start = source.FilePosition();
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      broken = true;
      break;
    }
    if (type == TERMINATE_RECORD_TYPE) {
      ended_ = true;
      trailer_ = true;
      return;
    }
    PendingControl control{control_.present, control_.delayCs, control_.disposal,
                           control_.transparentIndex};
    if (type == EXTENSION_RECORD_TYPE) {
      std::int32_t loopCount = file_.loopCount;
      if (!ReadExtension(gif.get(), loopCount, control)) {
        broken = true;
        break;
      }
      file_.loopCount = loopCount;
      control_ = {control.present, control.delayCs, control.disposal, control.transparentIndex};
      next_ = source.FilePosition();
      continue;
    }
    if (DGifGetImageHeader(gif.get()) == GIF_ERROR) {
      broken = true;
      break;
    }
    GifImageRecord image = ImageRecord(gif.get(), control);
    // Complete bytes are checked as ReadGif checks them, before the data; growing bytes once
    // the data is there, so that the bound by the data's size counts it.
    if (bytes.Complete()) {
      CheckImage(image, file_.images.size(), 0, bytes.Size(), options_);
    }
    if (!SkipImageData(gif.get())) {
      broken = true;
      break;
    }
    if (!bytes.Complete()) {
      CheckImage(image, file_.images.size(), 0, bytes.Size(), options_);
    }
    file_.images.push_back(std::move(image));
    imageStarts_.push_back(start);
    control_ = {};
    next_ = source.FilePosition();
  }
  if (source.starved) {
    return;
  }
  ended_ = true;
  if (broken && file_.images.empty()) {
    ThrowBroken(gif->Error);
  }
  brokenReason_ = BrokenText(gif->Error);
}

std::string GifScanner::ReadIndices(const GifBytes& bytes, std::size_t image,
                                    std::vector<std::uint8_t>& indices) const {
  assert(image < file_.images.size());
  SplicedSource source;
  source.bytes = &bytes;
  source.spliceAt = screenEnd_;
  source.resumeAt = imageStarts_[image];
  int openError = 0;
  GifHandle gif(DGifOpen(&source, ReadSpliced, &openError));
  if (!gif) {
    return BrokenText(openError);
  }
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR || type != IMAGE_DESC_RECORD_TYPE ||
      DGifGetImageHeader(gif.get()) == GIF_ERROR ||
      !DecodeIndices(gif.get(), file_.images[image], indices)) {
    return BrokenText(gif->Error);
  }
  return {};
}

}  // namespace frames
