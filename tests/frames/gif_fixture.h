/*
 * Builds GIF bytes from a plain description and inspects decoded frames. Gif holds the screen, the
 * global table, the application extensions and the images. Encode walks this description in file
 * order through giflib's encoder into a byte vector. Solid and Looping build common parts of the
 * description. MapHolder ties each colour table's giflib object to a scope, so the object is freed
 * when Encode returns or throws. Render and AllOpaque read frames back for assertions.
 */
#pragma once

// GIF fixtures written with giflib's own encoder, so that the tests read files made by an
// independent writer rather than by the code under test.

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frames/frame.h"
#include "frames/load/read_gif.h"

namespace gif_fixture {

// Encode turns this into a graphic control extension written just before its image; an image
// without one gets no such extension. The delay goes in as the block's delay time, which GIF
// counts in hundredths of a second.
struct Control {
  int delayCs = 0;
  int disposal = 0;
  int transparentIndex = -1;  // -1: none
};

// Encode reads indices at y * width + x, so there must be at least width * height of them; Solid
// fills exactly that many.
struct Image {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  std::vector<frames::RgbColour> localTable;  // size a power of two, or empty
  std::vector<std::uint8_t> indices;          // row order; written in pass order if interlaced
  std::optional<Control> control;
};

struct Application {
  std::string identifier;                         // 11 bytes
  std::vector<std::vector<std::uint8_t>> blocks;  // data sub-blocks
};

struct Gif {
  int width = 0;
  int height = 0;
  int backgroundIndex = 0;
  std::vector<frames::RgbColour> globalTable;  // size a power of two, or empty
  std::vector<Application> applications;       // written right after the screen descriptor
  std::vector<Image> images;
};

// The data sub-block is 1 and then the count, low byte first: 300 (0x012C) gives 1, 0x2C, 0x01.
// The casts keep only 16 bits, so larger counts lose their high bits.
inline Application Looping(int count, const char* identifier = "NETSCAPE2.0") {
  return {identifier,
          {{1, static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)}}};
}

// A one-colour image: every index the same.
inline Image Solid(int left, int top, int width, int height, std::uint8_t index,
                   std::optional<Control> control = std::nullopt) {
  Image image;
  image.left = left;
  image.top = top;
  image.width = width;
  image.height = height;
  image.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), index);
  image.control = control;
  return image;
}

namespace detail {

// Output callback for EGifOpen: UserData is the vector handed to EGifOpen, and returning the full
// length tells giflib that every byte was taken.
inline int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::byte>*>(gif->UserData);
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

// Turns giflib's error status into an exception, so that Encode's catch closes the handle on any
// failed step.
inline void Check(int status, const char* what) {
  if (status == GIF_ERROR) {
    throw std::runtime_error(std::string("giflib encoder failed: ") + what);
  }
}

// An empty table leaves map null, which Encode passes on as no colour table. Copying is deleted so
// that each map is freed only once.
struct MapHolder {
  ColorMapObject* map = nullptr;
  explicit MapHolder(const std::vector<frames::RgbColour>& table) {
    if (table.empty()) {
      return;
    }
    std::vector<GifColorType> colours;
    for (const auto& c : table) {
      colours.push_back({c.red, c.green, c.blue});
    }
    map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    if (map == nullptr) {
      throw std::runtime_error("colour table size must be a power of two");
    }
  }
  ~MapHolder() { GifFreeMapObject(map); }
  MapHolder(const MapHolder&) = delete;
  MapHolder& operator=(const MapHolder&) = delete;
};

}  // namespace detail

// The steps follow the file's order: screen descriptor, application extensions, then for each
// image its control extension, its descriptor and its lines. EGifCloseFile ends the file.
// EGifSetGifVersion with true asks for a GIF89a header, which the extensions need.
inline std::vector<std::byte> Encode(const Gif& spec) {
  std::vector<std::byte> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, detail::WriteToVector, &error);
  if (gif == nullptr) {
    throw std::runtime_error("EGifOpen failed");
  }
  EGifSetGifVersion(gif, true);
  try {
    detail::MapHolder global(spec.globalTable);
    detail::Check(
        EGifPutScreenDesc(gif, spec.width, spec.height, 8, spec.backgroundIndex, global.map),
        "screen");
    for (const auto& app : spec.applications) {
      detail::Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "leader");
      detail::Check(EGifPutExtensionBlock(gif, static_cast<int>(app.identifier.size()),
                                          app.identifier.data()),
                    "identifier");
      for (const auto& block : app.blocks) {
        detail::Check(EGifPutExtensionBlock(gif, static_cast<int>(block.size()), block.data()),
                      "block");
      }
      detail::Check(EGifPutExtensionTrailer(gif), "trailer");
    }
    for (const auto& image : spec.images) {
      if (image.control) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = image.control->disposal;
        gcb.UserInputFlag = false;
        gcb.DelayTime = image.control->delayCs;
        gcb.TransparentColor = image.control->transparentIndex;
        GifByteType bytes[4];
        const auto length = EGifGCBToExtension(&gcb, bytes);
        detail::Check(
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes),
            "control");
      }
      detail::MapHolder local(image.localTable);
      if (local.map == nullptr && gif->Image.ColorMap != nullptr) {
        // giflib 5.2.1's encoder drops, without freeing, the previous image's local table when
        // the next image has none.
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
      }
      detail::Check(EGifPutImageDesc(gif, image.left, image.top, image.width, image.height,
                                     image.interlaced, local.map),
                    "image descriptor");
      // A zero width or height leaves no lines to put, so the image's data is ended through
      // EGifPutCodeNext instead.
      if (image.width == 0 || image.height == 0) {
        detail::Check(EGifPutCodeNext(gif, nullptr), "empty image");
        continue;
      }
      std::vector<int> rows;
      if (image.interlaced) {
        // The four interlace passes start at rows 0, 4, 2 and 1 and step by 8, 8, 4 and 2. For a
        // height of 5 this gives rows 0, 4, 2, 1, 3.
        const int starts[] = {0, 4, 2, 1};
        const int steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
          for (int y = starts[pass]; y < image.height; y += steps[pass]) rows.push_back(y);
        }
      } else {
        for (int y = 0; y < image.height; ++y) rows.push_back(y);
      }
      std::vector<GifPixelType> line(static_cast<std::size_t>(image.width));
      // Each row is copied out of indices into one contiguous line for EGifPutLine, in the order
      // listed in rows.
      for (int y : rows) {
        for (int x = 0; x < image.width; ++x) {
          line[static_cast<std::size_t>(x)] =
              image.indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)];
        }
        detail::Check(EGifPutLine(gif, line.data(), image.width), "line");
      }
    }
  } catch (...) {
    // The handle is closed before rethrowing so it is not leaked; the status of that close is not
    // checked.
    EGifCloseFile(gif, &error);
    throw;
  }
  // Closing ends the output, so a failure here means the bytes in out are incomplete.
  if (EGifCloseFile(gif, &error) == GIF_ERROR) {
    throw std::runtime_error("EGifCloseFile failed");
  }
  return out;
}

// The picture as rows of letters, one per pixel, by a legend of colour values; a colour not in
// the legend shows as '?'. Pixel-exact comparisons then read like the picture itself.
inline std::vector<std::string> Render(const frames::Frame& frame,
                                       const std::map<std::uint32_t, char>& legend) {
  // Pixel drops alpha, and red is its low byte. So for a 2 x 1 frame of red then black, the legend
  // {0xFF: 'R', 0: '.'} renders as {"R."}.
  std::vector<std::string> rows;
  for (std::int32_t y = 0; y < frame.Height(); ++y) {
    std::string row;
    for (std::int32_t x = 0; x < frame.Width(); ++x) {
      const auto it = legend.find(frame.Pixel(x, y));
      row += it == legend.end() ? '?' : it->second;
    }
    rows.push_back(row);
  }
  return rows;
}

inline bool AllOpaque(const frames::Frame& frame) {
  const auto bytes = frame.Bytes();
  // Bytes go blue, green, red, alpha for each pixel, so starting at 3 and stepping by 4 visits
  // each alpha byte. A frame with no bytes counts as opaque.
  for (std::size_t i = 3; i < bytes.size(); i += 4) {
    if (bytes[i] != 255) return false;
  }
  return true;
}

}  // namespace gif_fixture
