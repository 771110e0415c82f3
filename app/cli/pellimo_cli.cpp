// pellimo-cli: image files in, a looping animated GIF out, by the same frame code as the
// window. Exit status 0 on success, 1 on a failure, 2 on a usage error.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "app/cli/cli_options.h"
#include "frames/edit/clear_background.h"
#include "frames/errors.h"
#include "frames/frame.h"
#include "frames/load/canvas.h"
#include "frames/load/load_picture.h"
#include "frames/load/read_gif.h"
#include "frames/write/write_gif.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int UsageFailure(const std::string& message) {
  std::cerr << "pellimo-cli: " << message << "\n"
            << "詳しくは pellimo-cli --help を参照してください。\n";
  return kExitUsage;
}

class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled) {}
  void Show(const std::string& text) {
    if (!enabled_) return;
    std::cerr << "\r\033[K" << text << std::flush;
    shown_ = true;
  }
  ~Progress() {
    if (shown_) std::cerr << "\r\033[K" << std::flush;
  }

 private:
  bool enabled_;
  bool shown_ = false;
};

int PrintInfo(const std::string& path) {
  const std::vector<std::byte> bytes = frames::ReadFileBytes(path);
  const frames::GifFile gif = frames::ReadGif(bytes);
  std::cout << "論理画面: " << frames::SizeText(gif.screenWidth, gif.screenHeight) << "\n";
  std::cout << "グローバルカラーテーブル: ";
  if (gif.globalColourTable.empty()) {
    std::cout << "なし\n";
  } else {
    std::cout << gif.globalColourTable.size() << " 色（背景色 " << gif.backgroundIndex << "）\n";
  }
  std::cout << "ループ回数: ";
  if (gif.loopCount < 0) {
    std::cout << "なし（1回再生）\n";
  } else if (gif.loopCount == 0) {
    std::cout << "0（無限）\n";
  } else {
    std::cout << gif.loopCount << "\n";
  }
  std::cout << "フレーム数: " << gif.images.size() << "\n";
  for (std::size_t i = 0; i < gif.images.size(); ++i) {
    const frames::GifImageRecord& image = gif.images[i];
    std::cout << "フレーム " << i << ": 位置 " << image.left << "," << image.top << "  サイズ "
              << frames::SizeText(image.width, image.height) << "  表示時間 " << image.delayCs
              << "  処理方法 " << image.disposal << "  透過色 ";
    if (image.transparentIndex < 0) {
      std::cout << "なし";
    } else {
      std::cout << image.transparentIndex;
    }
    std::cout << "  カラーテーブル ";
    if (!image.localColourTable.empty()) {
      std::cout << image.localColourTable.size() << "（ローカル）";
    } else {
      std::cout << gif.globalColourTable.size() << "（グローバル）";
    }
    if (image.interlaced) std::cout << "  インターレース";
    std::cout << "\n";
  }
  return 0;
}

int MakeGif(const cli::Options& options) {
  Progress progress(!options.quiet && isatty(STDERR_FILENO) == 1);
  const std::size_t count = options.images.size();

  // The canvas is the first picture's size, as in the window; its picture is used for the
  // first frame directly instead of being decoded a second time.
  frames::FrameList frameList;
  frameList.reserve(count);
  std::int32_t canvasWidth = 0;
  std::int32_t canvasHeight = 0;
  {
    progress.Show("読み込み中 1/" + std::to_string(count) + ": " + options.images[0]);
    const frames::Picture first = frames::LoadPicture(options.images[0]);
    if (first.Empty()) throw frames::EInvalidGraphic("画像を読み込めません: " + options.images[0]);
    canvasWidth = first.Width();
    canvasHeight = first.Height();
    frameList.push_back(frames::CreateFrameBitmap(first, canvasWidth, canvasHeight));
  }
  for (std::size_t i = 1; i < count; ++i) {
    progress.Show("読み込み中 " + std::to_string(i + 1) + "/" + std::to_string(count) + ": " +
                  options.images[i]);
    frameList.push_back(frames::LoadImageFrame(options.images[i], canvasWidth, canvasHeight));
  }

  // Clear points are frame pixels; one outside the canvas is a usage error, found before
  // anything is cleared or written.
  for (const cli::ClearRequest& clear : options.clears) {
    if (clear.frame >= 0 && static_cast<std::size_t>(clear.frame) >= count) {
      return UsageFailure("フレーム " + std::to_string(clear.frame) + " はありません（フレーム数 " +
                          std::to_string(count) + "）");
    }
    if (clear.point.x >= canvasWidth || clear.point.y >= canvasHeight) {
      return UsageFailure("位置 " + std::to_string(clear.point.x) + "," +
                          std::to_string(clear.point.y) + " はキャンバス（" +
                          frames::SizeText(canvasWidth, canvasHeight) + "）の外です");
    }
  }
  for (const cli::ClearRequest& clear : options.clears) {
    for (std::size_t i = 0; i < count; ++i) {
      if (clear.frame < 0 || static_cast<std::size_t>(clear.frame) == i) {
        frames::ClearBackground(frameList[i], clear.point.x, clear.point.y, options.tolerance);
      }
    }
  }

  frames::WriteAnimatedGif(
      frameList, options.delayText, options.outputPath, options.loopCount,
      [&](std::size_t done, std::size_t total) {
        progress.Show(done < total ? "変換中 " + std::to_string(done) + "/" + std::to_string(total)
                                   : "書き込み中: " + options.outputPath);
      });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto parsed = cli::ParseArguments(args);
  if (const auto* usage = std::get_if<cli::UsageError>(&parsed)) {
    return UsageFailure(usage->message);
  }
  const cli::Options& options = std::get<cli::Options>(parsed);
  if (options.help) {
    std::cout << cli::UsageText();
    return 0;
  }
  if (options.version) {
    std::cout << "pellimo-cli " << PELLIMO_VERSION << "\n";
    return 0;
  }
  try {
    return options.infoPath.empty() ? MakeGif(options) : PrintInfo(options.infoPath);
  } catch (const std::bad_alloc&) {
    std::cerr << "pellimo-cli: メモリが不足しています\n";
  } catch (const std::exception& error) {
    std::cerr << "pellimo-cli: " << error.what() << "\n";
  }
  return kExitFailure;
}
