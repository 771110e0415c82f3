/*
 * Decodes a GIF held in memory through giflib into plain structs. DecodeGif feeds giflib from a
 * span via ReadFromMemory, slurps every image, and copies the screen, colour tables, control
 * blocks and index rasters. DecodedGif turns an image's indices into ARGB pixels and frames, and
 * ComposeFrames replays the images onto a single screen frame, applying disposal 2 or 3 after each
 * one is shown. The Input cursor is shared with giflib's callback, and its final position becomes
 * bytesRead.
 */
#include "tests/support/gif_decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "tests/support/files.h"

namespace test_support {

namespace {

// A read cursor over the span that giflib's callback advances; pos never passes data.size().
struct Input {
  std::span<const std::byte> data;
  std::size_t pos = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
  auto* input = static_cast<Input*>(gif->UserData);
  // The read is clamped to the bytes left, so at the end of the span giflib gets a short or zero
  // read and never reads past the span.
  const std::size_t n = std::min(static_cast<std::size_t>(length), input->data.size() - input->pos);
  std::memcpy(buffer, input->data.data() + input->pos, n);
  input->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  // The error out-parameter is not wanted, so null is passed.
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

std::vector<RgbColour> Table(const ColorMapObject* map) {
  std::vector<RgbColour> table;
  // A missing global or local table gives an empty vector, which TableOf and DecodedGif read as no
  // table.
  if (map == nullptr) return table;
  for (int i = 0; i < map->ColorCount; ++i) {
    table.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  }
  return table;
}

// The loop count of a NETSCAPE2.0 extension among the blocks before an image: its identifier
// block, then a data sub-block of 3 bytes whose first byte is 1.
int LoopCount(const SavedImage& image) {
  // Each block is paired with the one after it, so the loop stops one short of the end.
  for (int b = 0; b + 1 < image.ExtensionBlockCount; ++b) {
    const ExtensionBlock& app = image.ExtensionBlocks[b];
    const ExtensionBlock& data = image.ExtensionBlocks[b + 1];
    if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
        std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && data.Function == CONTINUE_EXT_FUNC_CODE &&
        data.ByteCount == 3 && data.Bytes[0] == 1) {
      // The count is little-endian: data bytes 1, 5, 1 give 5 | 256 = 261.
      return data.Bytes[1] | (data.Bytes[2] << 8);
    }
  }
  return -1;
}

}  // namespace

const std::vector<RgbColour>& DecodedGif::TableOf(const DecodedImage& image) const {
  // An image without its own table falls back to the global table, which may also be empty.
  return image.localTable.empty() ? globalTable : image.localTable;
}

std::uint32_t DecodedGif::Argb(const DecodedImage& image, int x, int y) const {
  const int index =
      image.indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                    static_cast<std::size_t>(x)];
  // Transparency is checked before the table lookup, so a transparent index beyond the table still
  // yields 0.
  if (index == image.transparentIndex) return 0;
  const std::vector<RgbColour>& table = TableOf(image);
  // An index past the table gives opaque black instead of throwing.
  if (static_cast<std::size_t>(index) >= table.size()) return 0xFF000000u;
  const RgbColour& c = table[static_cast<std::size_t>(index)];
  return 0xFF000000u | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
}

frames::Frame DecodedGif::ToFrame(const DecodedImage& image) const {
  frames::Frame frame(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    auto row = frame.Row(y);
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t argb = Argb(image, x, y);
      const auto at = static_cast<std::size_t>(x) * 4;
      // Bytes go low first (blue, green, red, alpha), the same order DrawAntiAliased writes into
      // frames.
      row[at] = static_cast<std::uint8_t>(argb);
      row[at + 1] = static_cast<std::uint8_t>(argb >> 8);
      row[at + 2] = static_cast<std::uint8_t>(argb >> 16);
      row[at + 3] = static_cast<std::uint8_t>(argb >> 24);
    }
  }
  return frame;
}

std::vector<frames::Frame> ComposeFrames(const DecodedGif& gif, int passes) {
  frames::Frame screen(gif.width, gif.height);
  std::vector<frames::Frame> shown;
  for (int pass = 0; pass < passes; ++pass) {
    for (const DecodedImage& image : gif.images) {
      // A copy of the screen before this image, kept for disposal 3, which restores it.
      const frames::Frame before = screen;
      const frames::Frame drawn = gif.ToFrame(image);
      // Clips the image's pixels that would land past the screen's right or bottom edge.
      const auto inside = [&](int x, int y) {
        return x + image.left < gif.width && y + image.top < gif.height;
      };
      for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
          // Pixels with alpha 0 (the transparent index) leave the screen as it was; every other
          // pixel overwrites all four bytes.
          if (!inside(x, y) || drawn.Row(y)[static_cast<std::size_t>(x) * 4 + 3] == 0) continue;
          std::copy_n(
              drawn.Row(y).data() + static_cast<std::size_t>(x) * 4, 4,
              screen.Row(y + image.top).data() + static_cast<std::size_t>(x + image.left) * 4);
        }
      }
      // The shown frame is taken after drawing and before disposal, so it is what a player
      // displays during this image's delay.
      shown.push_back(screen);
      if (image.disposal == 2) {
        for (int y = 0; y < image.height; ++y) {
          for (int x = 0; x < image.width; ++x) {
            if (!inside(x, y)) continue;
            // Disposal 2 zeroes the image's clipped rectangle, which stands for the background.
            std::fill_n(
                screen.Row(y + image.top).data() + static_cast<std::size_t>(x + image.left) * 4, 4,
                std::uint8_t{0});
          }
        }
      } else if (image.disposal == 3) {
        // Disposal 3 puts back the screen saved before this image was drawn; other disposal values
        // leave the drawing in place.
        screen = before;
      }
    }
  }
  return shown;
}

DecodedGif DecodeGif(std::span<const std::byte> file) {
  Input input{file, 0};
  int error = 0;
  // The unique_ptr closes the giflib file on every exit, including the throws below.
  const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, ReadFromMemory, &error));
  if (!gif) throw std::runtime_error(std::string("giflib cannot open: ") + GifErrorString(error));
  // DGifSlurp reads all images and their extension blocks into SavedImages.
  if (DGifSlurp(gif.get()) != GIF_OK) {
    throw std::runtime_error(std::string("giflib cannot decode: ") + GifErrorString(gif->Error));
  }
  DecodedGif decoded;
  // The first six bytes, taken straight from the file, hold the signature and version.
  decoded.version.assign(reinterpret_cast<const char*>(file.data()),
                         std::min<std::size_t>(6, file.size()));
  decoded.width = gif->SWidth;
  decoded.height = gif->SHeight;
  decoded.backgroundIndex = gif->SBackGroundColor;
  decoded.globalTable = Table(gif->SColorMap);
  // Only the extension blocks before the first image are searched for a loop count.
  if (gif->ImageCount > 0) decoded.loopCount = LoopCount(gif->SavedImages[0]);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& saved = gif->SavedImages[i];
    DecodedImage image;
    image.left = saved.ImageDesc.Left;
    image.top = saved.ImageDesc.Top;
    image.width = saved.ImageDesc.Width;
    image.height = saved.ImageDesc.Height;
    // When no control extension precedes the image, the defaults remain: hasControl false, delay
    // 0, disposal 0, no transparent index.
    GraphicsControlBlock control{};
    if (DGifSavedExtensionToGCB(gif.get(), i, &control) == GIF_OK) {
      image.hasControl = true;
      image.delayCs = control.DelayTime;
      image.disposal = control.DisposalMode;
      image.transparentIndex = control.TransparentColor;
    }
    image.localTable = Table(saved.ImageDesc.ColorMap);
    // Copies exactly width x height indices from giflib's raster.
    image.indices.assign(saved.RasterBits,
                         saved.RasterBits + static_cast<std::size_t>(image.width) *
                                                static_cast<std::size_t>(image.height));
    decoded.images.push_back(std::move(image));
  }
  // How far the callback advanced in the span before giflib stopped reading.
  decoded.bytesRead = input.pos;
  return decoded;
}

DecodedGif DecodeGifFile(const std::filesystem::path& path) {
  try {
    return DecodeGif(ReadFile(path));
  } catch (const std::runtime_error& error) {
    // Prefixes the path to the message; only runtime_error is caught, so other exceptions pass
    // through unchanged.
    throw std::runtime_error(path.string() + ": " + error.what());
  }
}

}  // namespace test_support
