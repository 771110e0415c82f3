#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "frames/frame.h"
#include "frames/load/canvas.h"
#include "ui/load_job.h"

namespace ui {

// The window's loads made up instead of read, for as long as it lives: every file is a picture
// of width x height, fitted into its frame by `draw` from the file's name (a test tells the
// frames apart by the letter it names them with), and the memory available is what the test
// sets.
class TFakePictures {
 public:
  using TDraw = std::function<frames::Frame(const std::filesystem::path& path, std::int32_t width,
                                            std::int32_t height)>;

  TFakePictures(std::int32_t width, std::int32_t height, TDraw draw)
      : FPrevious(SetLoadCalls(&FCalls)) {
    FCalls.loadPicture = [width, height](const std::filesystem::path&) {
      return frames::Picture(width, height);
    };
    FCalls.loadFrame = [draw = std::move(draw)](const std::filesystem::path& path,
                                                std::int32_t frameWidth, std::int32_t frameHeight,
                                                const frames::FitOptions&, frames::PictureNotes&) {
      return draw(path, frameWidth, frameHeight);
    };
    FCalls.availableMemory = [this] { return Available; };
    FCalls.progressDelayMs = 60000;
  }
  ~TFakePictures() { SetLoadCalls(FPrevious); }
  TFakePictures(const TFakePictures&) = delete;
  TFakePictures& operator=(const TFakePictures&) = delete;

  std::optional<std::uint64_t> Available;

 private:
  TLoadCalls FCalls;
  TLoadCalls* FPrevious;
};

}  // namespace ui
