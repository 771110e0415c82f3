/*
 * Writes small GIFs in memory with giflib's encoder, and reads GIF files back with its decoder
 * into plain values that tests can compare. EncodeTestGif writes a screen descriptor with an
 * optional global table, an optional NETSCAPE2.0 loop block, and then, per frame, an optional
 * graphic control extension, an image descriptor with an optional local table, and its index rows.
 * DecodeGifFile slurps a file, recovers the version, the loop count and each frame's control
 * values, and paints each frame into an ARGB32 image from its local table, or else the global one.
 * Both functions keep the giflib handle in a unique_ptr, so it is closed when a step throws.
 */
#include "tests/ui/test_gifs.h"

#include <QFile>

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace uitest {

namespace {

// EGifOpen's write callback: UserData is the QByteArray passed there, so every encoded byte lands
// in it, and returning length reports the whole write as done.
int Append(GifFileType* gif, const GifByteType* bytes, int length) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
  return length;
}

struct MapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// An empty table gives a null map, so the block is written without that table; GifMakeMapObject
// returns null when the count is not a power of two, hence the throw.
std::unique_ptr<ColorMapObject, MapFreer> MakeMap(const std::vector<Rgb>& table) {
  if (table.empty()) return nullptr;
  std::vector<GifColorType> colours;
  for (const Rgb& c : table) colours.push_back({c[0], c[1], c[2]});
  std::unique_ptr<ColorMapObject, MapFreer> map(
      GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
  if (!map) throw std::invalid_argument("a colour table needs a power of two entries");
  return map;
}

// Turns any status other than GIF_OK into an exception naming the step.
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
  // Every index gets the same value; for example, 3 by 2 gives six entries.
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
  // Passing true selects the GIF89a signature.
  EGifSetGifVersion(file, true);

  const auto global = MakeMap(gif.globalTable);
  Check(EGifPutScreenDesc(file, gif.width, gif.height, 8, gif.backgroundIndex, global.get()),
        "screen");
  // The count follows sub-block id 1 in little-endian order; for example, 300 gives the bytes 1,
  // 44, 1.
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
      // The fields are, in order: disposal, no user input, delay in hundredths of a second, and
      // transparent index.
      GraphicsControlBlock block{frame.disposal, false, frame.delayCs, frame.transparentIndex};
      GifByteType bytes[4];
      EGifGCBToExtension(&block, bytes);
      Check(EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, bytes), "control");
    }
    const auto local = MakeMap(frame.localTable);
    Check(EGifPutImageDesc(file, frame.left, frame.top, frame.width, frame.height, false,
                           local.get()),
          "image");
    // Indices are stored row by row, so row y starts at y times width; each row is copied out and
    // written as one line.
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
  // release() passes the handle to this checked close, so the deleter does not close it a second
  // time.
  if (EGifCloseFile(owner.release(), &error) != GIF_OK) throw std::runtime_error("test GIF: close");
  return out;
}

TDecodedGif DecodeGifFile(const QString& path) {
  int error = 0;
  GifFileType* file = DGifOpenFileName(QFile::encodeName(path).constData(), &error);
  if (file == nullptr) throw std::runtime_error("giflib cannot open " + path.toStdString());
  auto close = [](GifFileType* f) {
    int closeError = 0;
    DGifCloseFile(f, &closeError);
  };
  std::unique_ptr<GifFileType, decltype(close)> owner(file, close);
  if (DGifSlurp(file) != GIF_OK) {
    throw std::runtime_error("giflib cannot decode " + path.toStdString() + ": error " +
                             std::to_string(file->Error));
  }

  TDecodedGif gif;
  QFile raw(path);
  // The six signature bytes come from the file itself; if the file cannot be opened, version stays
  // empty.
  if (raw.open(QIODevice::ReadOnly)) gif.version = raw.read(6);
  gif.width = file->SWidth;
  gif.height = file->SHeight;
  gif.hasGlobalTable = file->SColorMap != nullptr;
  for (int i = 0; i < file->ImageCount; ++i) {
    const SavedImage& saved = file->SavedImages[i];
    if (i == 0) {
      // The loop block is sought only among the first image's extensions: an 11-byte NETSCAPE2.0
      // application block, followed by a 3-byte continuation whose first byte is 1.
      for (int b = 0; b + 1 < saved.ExtensionBlockCount; ++b) {
        const ExtensionBlock& app = saved.ExtensionBlocks[b];
        const ExtensionBlock& data = saved.ExtensionBlocks[b + 1];
        if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
            std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 &&
            data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount == 3 &&
            data.Bytes[0] == 1) {
          gif.loopCount = data.Bytes[1] | (data.Bytes[2] << 8);
          break;
        }
      }
    }
    TDecodedFrame frame;
    frame.left = saved.ImageDesc.Left;
    frame.top = saved.ImageDesc.Top;
    frame.width = saved.ImageDesc.Width;
    frame.height = saved.ImageDesc.Height;
    GraphicsControlBlock control{};
    // When giflib finds no control block, the delay, disposal and transparent index keep their
    // defaults.
    if (DGifSavedExtensionToGCB(file, i, &control) == GIF_OK) {
      for (int b = 0; b < saved.ExtensionBlockCount; ++b) {
        if (saved.ExtensionBlocks[b].Function == GRAPHICS_EXT_FUNC_CODE) frame.hasControl = true;
      }
      frame.delayCs = control.DelayTime;
      frame.disposal = control.DisposalMode;
      frame.transparentIndex = control.TransparentColor;
    }
    frame.hasLocalTable = saved.ImageDesc.ColorMap != nullptr;
    const ColorMapObject* table =
        saved.ImageDesc.ColorMap != nullptr ? saved.ImageDesc.ColorMap : file->SColorMap;
    frame.image = QImage(frame.width, frame.height, QImage::Format_ARGB32);
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        // A pixel matching the transparent index gets alpha 0; an index past the table, or any
        // pixel with no table at all, stays opaque black.
        const int index = saved.RasterBits[y * frame.width + x];
        QRgb colour = qRgba(0, 0, 0, 255);
        if (index == frame.transparentIndex) {
          colour = qRgba(0, 0, 0, 0);
        } else if (table != nullptr && index < table->ColorCount) {
          const GifColorType& c = table->Colors[index];
          colour = qRgb(c.Red, c.Green, c.Blue);
        }
        frame.image.setPixel(x, y, colour);
      }
    }
    gif.frames.push_back(std::move(frame));
  }
  return gif;
}

}  // namespace uitest
