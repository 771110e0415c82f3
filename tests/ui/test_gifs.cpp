#include "tests/ui/test_gifs.h"

#include <gif_lib.h>

#include <memory>
#include <stdexcept>

namespace uitest {

namespace {

int Append(GifFileType* gif, const GifByteType* bytes, int length) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
  return length;
}

struct MapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

std::unique_ptr<ColorMapObject, MapFreer> MakeMap(const std::vector<Rgb>& table) {
  if (table.empty()) return nullptr;
  std::vector<GifColorType> colours;
  for (const Rgb& c : table) colours.push_back({c[0], c[1], c[2]});
  std::unique_ptr<ColorMapObject, MapFreer> map(
      GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
  if (!map) throw std::invalid_argument("a colour table needs a power of two entries");
  return map;
}

void Check(int status, const char* step) {
  if (status != GIF_OK) throw std::runtime_error(std::string("test GIF: ") + step);
}

}  // namespace

TTestGifFrame SolidFrame(int left, int top, int width, int height, std::uint8_t index,
                         int delayCs, int disposal, int transparentIndex) {
  TTestGifFrame frame;
  frame.left = left;
  frame.top = top;
  frame.width = width;
  frame.height = height;
  frame.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), index);
  frame.delayCs = delayCs;
  frame.disposal = disposal;
  frame.transparentIndex = transparentIndex;
  return frame;
}

QByteArray EncodeTestGif(const TTestGif& gif) {
  QByteArray out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, Append, &error);
  if (file == nullptr) throw std::runtime_error("test GIF: open");
  auto close = [](GifFileType* f) {
    int closeError = 0;
    EGifCloseFile(f, &closeError);
  };
  std::unique_ptr<GifFileType, decltype(close)> owner(file, close);
  EGifSetGifVersion(file, true);

  const auto global = MakeMap(gif.globalTable);
  Check(EGifPutScreenDesc(file, gif.width, gif.height, 8, gif.backgroundIndex, global.get()),
        "screen");
  if (gif.loopCount >= 0) {
    const unsigned char loop[3] = {1, static_cast<unsigned char>(gif.loopCount & 0xFF),
                                   static_cast<unsigned char>(gif.loopCount >> 8)};
    Check(EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE), "loop");
    Check(EGifPutExtensionBlock(file, 11, "NETSCAPE2.0"), "loop");
    Check(EGifPutExtensionBlock(file, 3, loop), "loop");
    Check(EGifPutExtensionTrailer(file), "loop");
  }
  for (const TTestGifFrame& frame : gif.frames) {
    if (frame.control) {
      GraphicsControlBlock block{frame.disposal, false, frame.delayCs, frame.transparentIndex};
      GifByteType bytes[4];
      EGifGCBToExtension(&block, bytes);
      Check(EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, bytes), "control");
    }
    const auto local = MakeMap(frame.localTable);
    Check(EGifPutImageDesc(file, frame.left, frame.top, frame.width, frame.height, false,
                           local.get()),
          "image");
    std::vector<GifPixelType> row(static_cast<std::size_t>(frame.width));
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        row[static_cast<std::size_t>(x)] =
            frame.indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) +
                          static_cast<std::size_t>(x)];
      }
      Check(EGifPutLine(file, row.data(), frame.width), "line");
    }
  }
  if (EGifCloseFile(owner.release(), &error) != GIF_OK) throw std::runtime_error("test GIF: close");
  return out;
}

}  // namespace uitest
