#include "frames/load/read_gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "frames/errors.h"
#include "frames/frame.h"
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

[[noreturn]] void ThrowBroken(int code) {
  throw Error("GIF データが壊れています: " + GifErrorReason(code));
}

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
  std::int32_t disposal = 0;
  std::int32_t transparentIndex = -1;
};

bool IsLoopingIdentifier(const GifByteType* block) {
  // GIF89a section 26: the application identifier and authentication code, 8 + 3 bytes.
  return block[0] == 11 && (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
                            std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
}

// Reads one extension with all its sub-blocks. Returns false on a giflib error.
bool ReadExtension(GifFileType* gif, GifFile& file, PendingControl& control) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
    return false;
  }
  bool looping = false;
  if (block != nullptr) {
    if (code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4) {
      // GIF89a section 23: packed fields, delay (little-endian), transparent colour index.
      control.present = true;
      control.disposal = (block[1] >> 2) & 0x07;
      control.delayCs = block[2] | (block[3] << 8);
      control.transparentIndex = (block[1] & 0x01) != 0 ? block[4] : -1;
    } else if (code == APPLICATION_EXT_FUNC_CODE) {
      looping = IsLoopingIdentifier(block);
    }
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
      return false;
    }
    if (looping && block != nullptr && file.loopCount < 0 && block[0] >= 3 && block[1] == 1) {
      file.loopCount = block[2] | (block[3] << 8);
    }
  }
  return true;
}

// Reads the pixel data of the image whose header giflib has just read. Returns false on a
// giflib error; the caller then drops the image.
bool ReadIndices(GifFileType* gif, GifImageRecord& image) {
  if (image.width == 0 || image.height == 0) {
    // DGifGetLine takes a length of 0 as "the whole width", so skip the data sub-blocks here.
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

  const auto width = static_cast<std::size_t>(image.width);
  try {
    image.indices.resize(width * static_cast<std::size_t>(image.height));
  } catch (const std::bad_alloc&) {
    throw ELimitExceeded("GIF の画像のメモリを確保できません（" +
                         SizeText(image.width, image.height) + "）");
  }
  auto readRow = [&](std::int32_t y) {
    return DGifGetLine(gif, image.indices.data() + static_cast<std::size_t>(y) * width,
                       image.width) != GIF_ERROR;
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
      if (!ReadExtension(gif.get(), file, control)) {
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
    control = PendingControl{};

    CheckImage(image, file.images.size(), totalPixels, data.size(), options);
    if (!ReadIndices(gif.get(), image)) {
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

}  // namespace frames
