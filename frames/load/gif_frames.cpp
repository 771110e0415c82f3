/*
 * Turns a GIF's bytes into whole-screen frames. GifScanner parses the file once and reports any
 * break; then, for each image with pixels, the loop reads its indices, applies the previous
 * image's disposal to the shared screen, draws the image over it with DrawGifImage and copies the
 * screen out as a frame. One screen Frame lives across the loop, so each frame shows everything
 * earlier images left behind. One SavedArea holds the rectangle under the latest image whose
 * disposal restores. Memory is checked once, after the images are counted and before any frame is
 * built.
 */
#include "frames/load/gif_frames.h"

#include <algorithm>
#include <string>
#include <utility>

#include "frames/errors.h"
#include "frames/gif_format.h"
#include "frames/load/decode_gif.h"
#include "frames/load/load_memory.h"
#include "frames/load/read_gif.h"

namespace frames {

namespace {

// Stands in for a delay of 0 centiseconds.
constexpr std::int32_t kBrowserZeroDelayCs = 10;

// One rectangle of the screen's pixels, kept for disposal 3.
struct SavedArea {
  ScreenArea area;
  std::vector<std::uint8_t> pixels;
};

// Four bytes per pixel: an area from left 3 to right 8 gives 20 bytes a row.
std::size_t RowBytes(const ScreenArea& area) {
  return 4 * static_cast<std::size_t>(area.right - area.left);
}

// Sets every byte of the rows from top (inclusive) to bottom (exclusive) to 0, which is
// transparent black and not the GIF's background colour.
void ClearArea(Frame& screen, const ScreenArea& area) {
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    std::fill_n(screen.Row(y).data() + 4 * static_cast<std::size_t>(area.left), RowBytes(area),
                std::uint8_t{0});
  }
}

// Rows are packed one after another with no padding, so RestoreArea finds row y at (y - top) *
// RowBytes.
SavedArea SaveArea(const Frame& screen, const ScreenArea& area) {
  SavedArea saved{area, {}};
  saved.pixels.reserve(RowBytes(area) * static_cast<std::size_t>(area.bottom - area.top));
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    const std::uint8_t* row = screen.Row(y).data() + 4 * static_cast<std::size_t>(area.left);
    saved.pixels.insert(saved.pixels.end(), row, row + RowBytes(area));
  }
  return saved;
}

// Reverses SaveArea, writing each packed row back to the same columns of the same screen row.
void RestoreArea(Frame& screen, const SavedArea& saved) {
  const std::size_t stride = RowBytes(saved.area);
  for (std::int32_t y = saved.area.top; y < saved.area.bottom; ++y) {
    std::copy_n(saved.pixels.data() + static_cast<std::size_t>(y - saved.area.top) * stride, stride,
                screen.Row(y).data() + 4 * static_cast<std::size_t>(saved.area.left));
  }
}

// Browsers take the value 4 for disposal 3: some descriptions of the format put "restore to
// previous" in the third bit of the field, and files written by them do so.
bool RestoresPrevious(gif::Disposal disposal) {
  return disposal == gif::Disposal::kRestorePrevious || static_cast<int>(disposal) == 4;
}

}  // namespace

GifFrames ComposeGifFrames(std::span<const std::byte> data,
                           std::optional<std::uint64_t> availableMemory) {
  // Copies the input into owned storage; ReadIndices reads these bytes again on each pass, so they
  // must outlive the loop.
  const GifBytes bytes(std::vector<std::byte>(data.begin(), data.end()));
  GifScanner scanner;
  scanner.Scan(bytes);
  // The player plays what comes before a break; frames to edit must be the whole file.
  if (scanner.EndedEarly()) throw Error(scanner.BrokenReason());
  const GifFile& file = scanner.File();

  GifFrames result;
  result.loopCount = file.loopCount;
  // A zero-sized screen gives no frames but still reports the loop count.
  if (file.screenWidth <= 0 || file.screenHeight <= 0) return result;
  // Positions in file.images, not a renumbering, because ReadIndices takes the file's index.
  std::vector<std::size_t> images;
  for (std::size_t i = 0; i < file.images.size(); ++i) {
    if (file.images[i].width > 0 && file.images[i].height > 0) images.push_back(i);
  }
  if (images.empty()) return result;
  // Counts only the images that become frames: a 400 x 300 screen with 50 such images needs 400 *
  // 300 * 4 * 50 = 24,000,000 bytes.
  CheckLoadMemory(file.screenWidth, file.screenHeight, images.size(), availableMemory);

  result.frames.reserve(images.size());
  result.delaysCs.reserve(images.size());
  Frame screen(file.screenWidth, file.screenHeight);
  std::vector<std::uint8_t> indices;
  // One slot is enough because it is filled for the image just drawn and used only before the next
  // image.
  SavedArea saved;
  const GifImageRecord* previous = nullptr;
  for (const std::size_t i : images) {
    const GifImageRecord& image = file.images[i];
    // `indices` is reused for each image; an empty string means the read succeeded.
    if (const std::string broken = scanner.ReadIndices(bytes, i, indices); !broken.empty()) {
      throw Error(broken);
    }
    // The previous image's disposal runs before this one is drawn; the first image sees the
    // cleared screen.
    if (previous != nullptr) {
      if (previous->disposal == gif::Disposal::kRestoreBackground) {
        ClearArea(screen, ClipToScreen(*previous, screen.Width(), screen.Height()));
      } else if (RestoresPrevious(previous->disposal)) {
        // Puts back the rectangle as it was before the previous image, taken on the previous pass.
        RestoreArea(screen, saved);
      }
    }
    // Saved after the previous disposal has run and before drawing, so it holds exactly what this
    // image covers.
    if (RestoresPrevious(image.disposal)) {
      saved = SaveArea(screen, ClipToScreen(image, screen.Width(), screen.Height()));
    }
    DrawGifImage(screen, image, indices, file.globalColourTable, true);
    // Pushes a copy, so later drawing on `screen` does not change earlier frames.
    result.frames.push_back(screen);
    result.delaysCs.push_back(image.delayCs == 0 ? kBrowserZeroDelayCs : image.delayCs);
    // Points into file.images, which stays unchanged for the whole loop.
    previous = &image;
  }
  return result;
}

}  // namespace frames
