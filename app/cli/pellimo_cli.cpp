// pellimo-cli: image files in, a looping animated GIF out, by the same frame code as the
// window. Exit status 0 on success, 1 on a failure, 2 on a usage error.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "app/cli/cli_options.h"
#include "frames/budget/fit_budget.h"
#include "frames/edit/clean_edges.h"
#include "frames/edit/clear_background.h"
#include "frames/edit/clear_record.h"
#include "frames/edit/crop.h"
#include "frames/edit/delay.h"
#include "frames/edit/frame_order.h"
#include "frames/edit/loop_count.h"
#include "frames/errors.h"
#include "frames/frame.h"
#include "frames/gif_format.h"
#include "frames/limits.h"
#include "frames/load/canvas.h"
#include "frames/load/gif_frames.h"
#include "frames/load/load_memory.h"
#include "frames/load/load_picture.h"
#include "frames/load/picture_kind.h"
#include "frames/load/read_gif.h"
#include "frames/scale/lanczos.h"
#include "frames/scale/resample.h"
#include "frames/system_error_text.h"
#include "frames/write/optimize_gif.h"
#include "frames/write/safe_file.h"
#include "frames/write/write_gif.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kStdinName = "標準入力";
constexpr std::string_view kStdoutName = "標準出力";

int UsageFailure(const std::string& message) {
  std::cerr << "pellimo-cli: " << message << "\n"
            << cli::UsageLine() << "\n"
            << "詳しくは pellimo-cli --help を参照してください。\n";
  return kExitUsage;
}

std::string DisplayName(const std::string& name) {
  return name == cli::kStdStream ? std::string(kStdinName) : name;
}

// The first bytes of standard input, read to tell its kind before anything is converted.
std::vector<std::byte> gStdinHead;

// Reads standard input until `size` bytes have come or it ends.
std::vector<std::byte> ReadStandardInputHead(std::size_t size) {
  std::vector<std::byte> head(size);
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(STDIN_FILENO, head.data() + filled, size - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw frames::Error(std::string(kStdinName) + "を読めません。" +
                          frames::SystemErrorText(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  head.resize(filled);
  return head;
}

// Standard input may be a pipe, so there is no size to check first: the limit of a file
// is checked as the bytes arrive.
std::vector<std::byte> ReadStandardInput() {
  std::vector<std::byte> bytes = std::exchange(gStdinHead, {});
  std::vector<std::byte> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw frames::Error(std::string(kStdinName) + "を読めません。" +
                          frames::SystemErrorText(errno));
    }
    if (got == 0) break;
    if (static_cast<std::int64_t>(bytes.size()) + got > frames::kMaxInputFileBytes) {
      throw frames::ELimitExceeded(std::string(kStdinName) + "が大きすぎます（上限 " +
                                   std::to_string(frames::kMaxInputFileBytes) + " バイト）");
    }
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
  }
  return bytes;
}

// A GIF is told by its signature: anything else on standard input is given to the scanner as
// its first bytes alone, which it refuses as it would the whole, without the rest being read.
std::vector<std::byte> ReadGifFromStandardInput() {
  gStdinHead = ReadStandardInputHead(frames::gif::kSignature.size());
  if (frames::SniffPictureKind(gStdinHead) != frames::PictureKind::Gif) {
    return std::exchange(gStdinHead, {});
  }
  return ReadStandardInput();
}

void WriteStandardOutput(std::span<const std::byte> data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t put = ::write(STDOUT_FILENO, data.data() + written, data.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw frames::EWriteError("ストリームへの書き込みエラー: " + frames::SystemErrorText(errno));
    }
    written += static_cast<std::size_t>(put);
  }
}

[[noreturn]] void ThrowUnknownStandardInput() {
  throw frames::EInvalidGraphic(
      std::string(kStdinName) +
      "の画像の種類がわかりません（PNG、JPEG、BMP、GIF のどれでもありません）");
}

// A failure of one input, led by its name as given, so that it is found in a long list.
[[noreturn]] void ThrowNamed(const std::string& name, const frames::Error& error) {
  if (name == cli::kStdStream) {
    const std::string message = error.what();
    if (message.starts_with(kStdinName)) throw;
    throw frames::Error(std::string(kStdinName) + ": " + message);
  }
  // An empty name would leave the message starting with a bare colon.
  throw frames::Error(
      frames::LoadFailureText(name, name.empty() ? "\"\"" : name, error.what(), true));
}

std::mutex gWarningLock;

// Warnings come from the threads that read pictures; a line each, whole.
void Warn(const std::string& text) {
  const std::lock_guard<std::mutex> lock(gWarningLock);
  // A picture read more than once (--max-size tries several ways) warns once.
  static std::set<std::string> given;
  if (!given.insert(text).second) return;
  // Over the progress line, where there is one.
  if (isatty(STDERR_FILENO) == 1) std::cerr << "\r\033[K";
  std::cerr << "pellimo-cli: 警告: " << text << "\n";
}

// The type of a named file comes from its extension, as in the window; standard input has
// no name, so its first bytes tell.
frames::Picture LoadInput(const std::string& name, const frames::FitOptions& fit) {
  const frames::PictureAlpha alpha =
      fit.keepAlpha ? frames::PictureAlpha::Kept : frames::PictureAlpha::OverBlack;
  frames::PictureNotes notes;
  frames::Picture picture;
  try {
    if (name == cli::kStdStream) {
      const std::vector<std::byte> bytes = ReadStandardInput();
      const frames::PictureKind kind = frames::SniffPictureKind(bytes);
      if (kind == frames::PictureKind::Unknown) ThrowUnknownStandardInput();
      picture = frames::DecodePictureOfKind(kind, bytes, &notes, alpha);
    } else {
      picture = frames::LoadPicture(name, &notes, alpha);
    }
  } catch (const frames::Error& error) {
    ThrowNamed(name, error);
  }
  if (notes.cutShort) {
    Warn(DisplayName(name) + ": データが途中で切れています（欠けた部分は灰色になります）");
  }
  return picture;
}

// Every input is looked at before the first is converted: that it exists, can be read and is
// of a kind we read, so that a run of many pictures does not fail at the last one. Standard
// input is told by its first bytes, read now and kept for its turn. The earliest input that
// fails decides the message.
void CheckInputs(const std::vector<std::string>& images) {
  frames::CheckWritableFrameCount(images.size());
  for (const std::string& name : images) {
    try {
      if (name == cli::kStdStream) {
        gStdinHead = ReadStandardInputHead(16);
        if (frames::SniffPictureKind(gStdinHead) == frames::PictureKind::Unknown) {
          ThrowUnknownStandardInput();
        }
      } else {
        frames::CheckPictureFile(name);
      }
    } catch (const frames::Error& error) {
      ThrowNamed(name, error);
    }
  }
}

frames::Frame FitFrame(frames::Picture picture, const std::string& name, std::int32_t canvasWidth,
                       std::int32_t canvasHeight, const frames::FitOptions& fit) {
  if (picture.Empty()) throw frames::EInvalidGraphic("画像を読み込めません: " + DisplayName(name));
  return frames::CreateFrameBitmap(std::move(picture), canvasWidth, canvasHeight, fit);
}

frames::Frame LoadFrame(const std::string& name, std::int32_t canvasWidth,
                        std::int32_t canvasHeight, const frames::FitOptions& fit) {
  return FitFrame(LoadInput(name, fit), name, canvasWidth, canvasHeight, fit);
}

// --frames: the inputs taken apart, a GIF into every frame a browser shows, each frame fitted
// onto the canvas of the first input. A GIF's frames are composed one upon the other, so they
// are all held in memory, checked against what is available before they are composed.
struct ExpandedInputs {
  frames::FrameList frames;
  std::vector<std::size_t> inputs;  // the input each frame comes from
  // Each frame's delay as its GIF has it; none for a frame of another picture.
  std::vector<std::optional<std::int32_t>> gifDelaysCs;
  std::optional<std::int32_t> gifLoopCount;  // the first GIF's; -1 without a looping extension
};

// A frame of the canvas's size keeps its cleared pixels; one of another size is fitted as any
// later picture is, made opaque.
frames::Frame FitExpanded(frames::Frame frame, std::int32_t canvasWidth, std::int32_t canvasHeight,
                          const frames::FitOptions& fit) {
  if (frame.Width() == canvasWidth && frame.Height() == canvasHeight) return frame;
  return frames::CreateFrameBitmap(std::move(frame), canvasWidth, canvasHeight, fit);
}

ExpandedInputs ExpandInputs(const std::vector<std::string>& images, const frames::FitOptions& fit) {
  ExpandedInputs expanded;
  std::int32_t canvasWidth = 0;
  std::int32_t canvasHeight = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string& name = images[i];
    std::vector<std::byte> bytes;
    bool gif = false;
    frames::PictureKind kind = frames::PictureKind::Unknown;
    try {
      if (name == cli::kStdStream) {
        bytes = ReadStandardInput();
        kind = frames::SniffPictureKind(bytes);
        if (kind == frames::PictureKind::Unknown) ThrowUnknownStandardInput();
      } else {
        kind = frames::PictureKindOfExtension(name);
        if (kind == frames::PictureKind::Gif) bytes = frames::ReadFileBytes(name);
      }
      gif = kind == frames::PictureKind::Gif;
    } catch (const frames::Error& error) {
      ThrowNamed(name, error);
    }
    frames::FrameList pictures;
    std::vector<std::int32_t> delaysCs;
    if (gif) {
      frames::GifFrames composed;
      try {
        composed = frames::ComposeGifFrames(bytes, frames::AvailableMemoryBytes());
      } catch (const frames::Error& error) {
        ThrowNamed(name, error);
      }
      if (composed.frames.empty()) {
        throw frames::EInvalidGraphic("画像を読み込めません: " + DisplayName(name));
      }
      if (!expanded.gifLoopCount) expanded.gifLoopCount = composed.loopCount;
      pictures = std::move(composed.frames);
      delaysCs = std::move(composed.delaysCs);
    } else if (name == cli::kStdStream) {
      frames::PictureNotes notes;
      try {
        pictures.push_back(frames::DecodePictureOfKind(kind, bytes, &notes));
      } catch (const frames::Error& error) {
        ThrowNamed(name, error);
      }
    } else {
      pictures.push_back(LoadInput(name, fit));
    }
    if (i == 0) {
      if (pictures.front().Empty()) {
        throw frames::EInvalidGraphic("画像を読み込めません: " + DisplayName(name));
      }
      canvasWidth = pictures.front().Width();
      canvasHeight = pictures.front().Height();
    }
    for (std::size_t f = 0; f < pictures.size(); ++f) {
      if (pictures[f].Empty()) {
        throw frames::EInvalidGraphic("画像を読み込めません: " + DisplayName(name));
      }
      expanded.frames.push_back(
          FitExpanded(std::move(pictures[f]), canvasWidth, canvasHeight, fit));
      expanded.inputs.push_back(i);
      expanded.gifDelaysCs.push_back(gif ? std::optional<std::int32_t>(delaysCs[f]) : std::nullopt);
    }
  }
  return expanded;
}

// The delays of the expanded frames: -d's or --fps's where given, else each GIF frame's own and
// the default list's for the frames of other pictures.
std::vector<std::int32_t> ExpandedDelays(const cli::Options& options,
                                         const ExpandedInputs& expanded) {
  std::vector<std::int32_t> delaysCs = cli::FrameDelays(options, expanded.frames.size());
  if (options.delaysGiven) return delaysCs;
  for (std::size_t i = 0; i < delaysCs.size(); ++i) {
    if (expanded.gifDelaysCs[i]) delaysCs[i] = *expanded.gifDelaysCs[i];
  }
  return delaysCs;
}

// The second picture, read on another thread while the first is read for the canvas, when
// that changes nothing but the time: the writer has more than one thread (so the picture
// would be among the first ones read anyway, and memory peaks no higher), the file is a
// plain file (reading it early consumes nothing), no clear point or crop is given (whose
// check against the canvas must come before any other picture is read) and the frames keep their
// order (reversed, the second picture is written late; bounced, it is read twice). An
// invalid future otherwise; what the reading throws comes out of the future in its turn.
std::future<frames::Picture> ReadSecondAhead(const cli::Options& options,
                                             const std::vector<std::string>& images) {
  if (images.size() < 2 || images[1] == cli::kStdStream || !options.clears.empty() ||
      options.crop || options.reverse || options.bounce || frames::WriterThreads() < 2) {
    return {};
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(images[1], error)) return {};
  try {
    return std::async(std::launch::async,
                      [name = images[1], fit = options.fit] { return LoadInput(name, fit); });
  } catch (const std::system_error&) {
    return {};  // no thread to spare: read in its turn
  }
}

// "@LIST" stands for the names in LIST, "@-" for those on standard input; the list's order
// is kept. Names in a list, and images after "--", are taken as they are.
std::vector<std::string> ExpandImageLists(const cli::Options& options) {
  const std::size_t lists = options.images.size() - options.namesAfterDashes;
  std::vector<std::string> images;
  for (std::size_t i = 0; i < options.images.size(); ++i) {
    const std::string& argument = options.images[i];
    if (i >= lists || argument.size() < 2 || argument[0] != '@') {
      images.push_back(argument);
      continue;
    }
    const std::string list = argument.substr(1);
    std::vector<std::string> names;
    if (list == cli::kStdStream) {
      const std::vector<std::byte> bytes = ReadStandardInput();
      names = cli::SplitListLines(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
      names = cli::ReadImageList(list);
    }
    images.insert(images.end(), names.begin(), names.end());
  }
  return images;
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

// What --info says of a file: its records as they are, read without decoding the whole file
// at once, and every image's data decoded in its turn, so that a file cut short or broken is
// said to be so (exit status 1) instead of passing for a shorter whole one.
int PrintInfo(const std::string& path) {
  const std::string shown = DisplayName(path);
  const auto bytes = std::make_shared<frames::GifBytes>(
      path == cli::kStdStream ? ReadGifFromStandardInput() : frames::ReadFileBytes(path));
  frames::GifScanner scanner;
  try {
    scanner.Scan(*bytes);
  } catch (const frames::Error& error) {
    throw frames::Error(shown + ": " + error.what());
  }
  const frames::GifFile& gif = scanner.File();
  std::cout << "論理画面: " << frames::SizeText(gif.screenWidth, gif.screenHeight) << "\n";
  std::cout << "グローバルカラーテーブル: ";
  if (gif.globalColourTable.empty()) {
    std::cout << "なし\n";
  } else {
    std::cout << gif.globalColourTable.size() << " 色（背景色 " << gif.backgroundIndex << "）\n";
  }
  // The count the file holds, with the plays a browser gives it, which -l asks for.
  std::cout << "ループ回数: ";
  if (gif.loopCount < 0) {
    std::cout << "なし（1回再生）\n";
  } else if (gif.loopCount == 0) {
    std::cout << "0（無限）\n";
  } else {
    std::cout << gif.loopCount << "（" << gif.loopCount + 1 << "回再生）\n";
  }
  std::cout << "フレーム数: " << gif.images.size() << "\n";
  std::string broken;
  std::vector<std::uint8_t> indices;
  for (std::size_t i = 0; i < gif.images.size(); ++i) {
    const frames::GifImageRecord& image = gif.images[i];
    if (broken.empty() && image.width > 0 && image.height > 0) {
      const std::string reason = scanner.ReadIndices(*bytes, i, indices);
      if (!reason.empty()) broken = "フレーム " + std::to_string(i) + ": " + reason;
    }
    std::cout << "フレーム " << i << ": 位置 " << image.left << "," << image.top << "  サイズ "
              << frames::SizeText(image.width, image.height) << "  表示時間 " << image.delayCs
              << "  処理方法 " << static_cast<int>(image.disposal) << "  透過色 ";
    if (image.transparentIndex < 0) {
      std::cout << "なし";
    } else {
      std::cout << image.transparentIndex;
    }
    std::cout << "  カラーテーブル ";
    if (!image.localColourTable.empty()) {
      std::cout << image.localColourTable.size() << "（ローカル）";
    } else if (!gif.globalColourTable.empty()) {
      std::cout << gif.globalColourTable.size() << "（グローバル）";
    } else {
      std::cout << "なし";
    }
    if (image.interlaced) std::cout << "  インターレース";
    std::cout << "\n";
  }
  if (broken.empty() && scanner.EndedEarly()) {
    broken = "フレーム " + std::to_string(gif.images.size()) + " 以降がありません（" +
             scanner.BrokenReason() + "）";
  }
  if (!broken.empty()) {
    std::cout.flush();
    std::cerr << "pellimo-cli: " << shown << ": GIF が完全ではありません: " << broken << "\n";
    return kExitFailure;
  }
  return 0;
}

// Clears the points asked for in frame `index`, in the order they were given; with --matte,
// then cleans the edges of what they cleared.
void ClearFrame(frames::Frame& frame, std::size_t index, const cli::Options& options) {
  std::optional<frames::ClearedBackgrounds> backgrounds;
  if (options.matte) backgrounds.emplace(frame.Width(), frame.Height());
  for (const cli::ClearRequest& clear : options.clears) {
    if (clear.frame < 0 || static_cast<std::size_t>(clear.frame) == index) {
      if (backgrounds) {
        backgrounds->AddClear(
            frames::ClearRecord::Clear(frame, clear.point.x, clear.point.y, options.tolerance));
      } else {
        frames::ClearBackground(frame, clear.point.x, clear.point.y, options.tolerance);
      }
    }
  }
  if (backgrounds) frames::EdgeRecord::Clean(frame, *backgrounds, *options.matte);
}

// A frame as the options make it at the canvas's size: cleared, then cut to --crop.
void EditFrame(frames::Frame& frame, std::size_t index, const cli::Options& options) {
  ClearFrame(frame, index, options);
  if (options.crop) frame = frames::CropFrame(frame, *options.crop);
}

// The size of the frames once edited: the crop's, or the canvas's.
frames::FrameSize EditedSize(const cli::Options& options, std::int32_t canvasWidth,
                             std::int32_t canvasHeight) {
  if (options.crop) return {options.crop->width, options.crop->height};
  return {canvasWidth, canvasHeight};
}

// The optimising encoder compares each frame with the one before, so the frames go to it one
// after another; the next picture is read and fitted on another thread meanwhile.
void StreamOptimizedGif(const cli::Options& options, std::span<const std::int32_t> delaysCs,
                        std::int32_t canvasWidth, std::int32_t canvasHeight,
                        const frames::FrameSource& makeFrame, const frames::GifSink& sink,
                        const frames::WriteProgress& progress) {
  frames::OptimizedGifEncoder encoder(canvasWidth, canvasHeight,
                                      frames::GetLoopExtensionCount(options.loopCount), sink,
                                      options.settings);
  const std::size_t count = delaysCs.size();
  std::future<frames::Frame> next = std::async(std::launch::async, makeFrame, std::size_t{0});
  for (std::size_t i = 0; i < count; ++i) {
    const frames::Frame frame = next.get();
    if (i + 1 < count) next = std::async(std::launch::async, makeFrame, i + 1);
    encoder.AddFrame(frame, delaysCs[i]);
    progress(i + 1, count);
  }
  encoder.Finish();
}

// The temporary file being written, for the signal handler: a stopped run leaves the output
// as it was and nothing beside it. A fixed buffer, since the handler may use nothing else.
char gTemporaryPath[4096];
volatile std::sig_atomic_t gTemporaryWatched = 0;
// While the finished file is put in place, a stop waits: once an existing file is being
// overwritten in place (hard links), stopping halfway would leave neither content.
volatile std::sig_atomic_t gStopsDeferred = 0;
volatile std::sig_atomic_t gDeferredStop = 0;

extern "C" void RemoveTemporaryAndStop(int signal) {
  if (gStopsDeferred != 0) {
    gDeferredStop = signal;
    return;
  }
  if (gTemporaryWatched != 0) ::unlink(gTemporaryPath);
  // Ends as the signal would have ended it, so the caller sees the usual status.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void HandleStoppingSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryAndStop;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStoppingSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kStoppingSignals) {
    // A signal the caller chose to ignore (nohup) stays ignored.
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

// Shows the handler the temporary file while it lives, and hides it again on every way out.
class TemporaryFileGuard {
 public:
  TemporaryFileGuard() = default;
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
  ~TemporaryFileGuard() { gTemporaryWatched = 0; }

  void Watch(const std::filesystem::path& path) {
    const std::string& name = path.native();
    if (name.empty() || name.size() >= sizeof(gTemporaryPath)) return;
    gTemporaryWatched = 0;
    std::memcpy(gTemporaryPath, name.c_str(), name.size() + 1);
    gTemporaryWatched = 1;
  }
};

// Holds stopping signals back for its lifetime and acts on the last one held when it ends.
class DeferredStops {
 public:
  DeferredStops() { gStopsDeferred = 1; }
  DeferredStops(const DeferredStops&) = delete;
  DeferredStops& operator=(const DeferredStops&) = delete;
  ~DeferredStops() {
    gStopsDeferred = 0;
    if (const int signal = gDeferredStop; signal != 0) RemoveTemporaryAndStop(signal);
  }
};

// Frames arrive one by one, in any order and on several threads, and go out as GIF bytes in
// frame order, to the output file (which takes its place only once complete) or to standard
// output.
// The name of the output in messages.
std::string OutputName(const cli::Options& options) {
  return options.outputPath == cli::kStdStream ? std::string(kStdoutName) : options.outputPath;
}

// Hands encode the sink of the output: standard output, or the output file, which takes its
// place only once encode has returned. Write errors are led by the output's name.
void WriteOutput(const cli::Options& options,
                 const std::function<void(const frames::GifSink&)>& encode) {
  const std::string outputName = OutputName(options);
  try {
    if (options.outputPath == cli::kStdStream) {
      encode(WriteStandardOutput);
      return;
    }
    TemporaryFileGuard guard;
    frames::SafeFileStream file(options.outputPath);
    guard.Watch(file.TemporaryPath());
    encode([&](std::span<const std::byte> bytes) { file.Write(bytes); });
    const DeferredStops waitForTheFile;
    file.Commit();
  } catch (const frames::EWriteError& error) {
    // Named like the inputs, unless the message quotes the file already.
    const std::string message = error.what();
    if (message.find("\"" + outputName + "\"") != std::string::npos) throw;
    throw frames::EWriteError(outputName + ": " + message);
  }
}

// Writes the frames makeFrame gives for 0 .. delaysCs.size() - 1, each with its delay.
void WriteGif(const cli::Options& options, std::span<const std::int32_t> delaysCs,
              std::int32_t canvasWidth, std::int32_t canvasHeight,
              const frames::FrameSource& makeFrame, Progress& progress) {
  const std::string outputName = OutputName(options);
  const auto showProgress = [&](std::size_t done, std::size_t total) {
    progress.Show(done < total ? "変換中 " + std::to_string(done) + "/" + std::to_string(total)
                               : "書き込み中: " + outputName);
  };
  const std::size_t count = delaysCs.size();
  const auto encode = [&](const frames::GifSink& sink) {
    if (options.optimize) {
      StreamOptimizedGif(options, delaysCs, canvasWidth, canvasHeight, makeFrame, sink,
                         showProgress);
    } else {
      frames::StreamAnimatedGif(count, canvasWidth, canvasHeight, makeFrame, sink, delaysCs,
                                frames::GetLoopExtensionCount(options.loopCount), showProgress, 0,
                                nullptr, options.settings);
    }
  };
  WriteOutput(options, encode);
}

// What --max-size chose, in one line.
std::string PlanText(const frames::GifPlan& plan, std::size_t bytes) {
  return std::to_string(plan.size.width) + " x " + std::to_string(plan.size.height) + "、最適化 " +
         (plan.optimize ? "あり" : "なし") + "、ロッシー " + std::to_string(plan.settings.lossy) +
         "、色数 " + std::to_string(plan.settings.colours) + " で " + std::to_string(bytes) +
         " バイト";
}

// --max-size: the frames are asked for more than once (trial encodes of a few, then whole
// ones), each read and cleared afresh; a picture from standard input, which can be read only
// once, is kept.
void WriteGifWithin(const cli::Options& options, const std::vector<std::string>& images,
                    std::span<const std::size_t> order, frames::Frame firstFrame,
                    Progress& progress) {
  const std::size_t count = order.size();
  const std::int32_t canvasWidth = firstFrame.Width();
  const std::int32_t canvasHeight = firstFrame.Height();
  const frames::FrameSize edited = EditedSize(options, canvasWidth, canvasHeight);
  std::mutex standardInputLock;
  std::optional<frames::Frame> standardInputFrame;
  const frames::FrameSource canvasFrame = [&](std::size_t place) {
    const std::size_t i = order[place];
    frames::Frame frame;
    if (i == 0) {
      frame = firstFrame;
    } else if (images[i] == cli::kStdStream) {
      const std::lock_guard<std::mutex> lock(standardInputLock);
      if (!standardInputFrame) {
        standardInputFrame = LoadFrame(images[i], canvasWidth, canvasHeight, options.fit);
      }
      frame = *standardInputFrame;
    } else {
      frame = LoadFrame(images[i], canvasWidth, canvasHeight, options.fit);
    }
    EditFrame(frame, i, options);
    return frame;
  };
  const std::vector<std::int32_t> delaysCs =
      frames::ReorderDelays(cli::FrameDelays(options, images.size()), order);
  const auto showProgress = [&](const frames::GifPlan& plan, std::size_t done, std::size_t total) {
    progress.Show("変換中 " + std::to_string(done) + "/" + std::to_string(total) + " (" +
                  std::to_string(plan.size.width) + " x " + std::to_string(plan.size.height) +
                  "、ロッシー " + std::to_string(plan.settings.lossy) + ")");
  };
  const frames::BudgetResult result = frames::FitToBudget(
      count, edited.width, edited.height, canvasFrame, delaysCs,
      frames::GetLoopExtensionCount(options.loopCount), *options.maxBytes, showProgress);
  progress.Show("書き込み中: " + OutputName(options));
  WriteOutput(options, [&](const frames::GifSink& sink) { sink(result.file); });
  if (!options.quiet) {
    progress.Show("");
    std::cerr << "pellimo-cli: " << PlanText(result.plan, result.file.size()) << "\n";
  }
}

// The images the run converts, lists expanded; a usage error when there is none or standard
// input is asked for twice.
std::variant<std::vector<std::string>, std::string> ImagesToConvert(const cli::Options& options) {
  std::vector<std::string> images = ExpandImageLists(options);
  if (images.empty()) return std::string("画像ファイルを1つ以上指定してください");
  const auto stdinUses =
      std::count(images.begin(), images.end(), cli::kStdStream) +
      std::count(options.images.begin(),
                 options.images.end() - static_cast<std::ptrdiff_t>(options.namesAfterDashes),
                 "@-");
  if (stdinUses > 1) return std::string("標準入力（- と @-）は1回しか使えません");
  return images;
}

// The first picture's frame, which sets the canvas as in the window; made from the picture
// already read instead of decoding it a second time.
frames::Frame ReadCanvasFrame(const std::string& name, const frames::FitOptions& fit) {
  frames::Picture first = LoadInput(name, fit);
  if (first.Empty()) throw frames::EInvalidGraphic("画像を読み込めません: " + DisplayName(name));
  const std::int32_t width = first.Width();
  const std::int32_t height = first.Height();
  return frames::CreateFrameBitmap(std::move(first), width, height, fit);
}

// Clear points are frame pixels: a usage error for one in a frame that does not exist or
// outside the canvas, found before any other picture is read and before anything is written.
std::optional<std::string> CheckClearPoints(const cli::Options& options, std::size_t count,
                                            std::int32_t canvasWidth, std::int32_t canvasHeight) {
  for (const cli::ClearRequest& clear : options.clears) {
    if (clear.frame >= 0 && static_cast<std::size_t>(clear.frame) >= count) {
      return "フレーム " + std::to_string(clear.frame) + " はありません（フレーム数 " +
             std::to_string(count) + "）";
    }
    if (clear.point.x >= canvasWidth || clear.point.y >= canvasHeight) {
      return "位置 " + std::to_string(clear.point.x) + "," + std::to_string(clear.point.y) +
             " はキャンバス（" + frames::SizeText(canvasWidth, canvasHeight) + "）の外です";
    }
  }
  return std::nullopt;
}

// The crop names canvas pixels as well: a usage error for one that does not lie wholly inside
// the canvas, rather than a crop of whatever part does, which would write a size not asked for.
std::optional<std::string> CheckCrop(const cli::Options& options, std::int32_t canvasWidth,
                                     std::int32_t canvasHeight) {
  if (!options.crop || frames::RectInsideCanvas(*options.crop, canvasWidth, canvasHeight)) {
    return std::nullopt;
  }
  const frames::PixelRect& crop = *options.crop;
  return "切り抜く範囲 " + std::to_string(crop.x) + "," + std::to_string(crop.y) + "," +
         std::to_string(crop.width) + "," + std::to_string(crop.height) + " はキャンバス（" +
         frames::SizeText(canvasWidth, canvasHeight) + "）からはみ出しています";
}

// --frames: as MakeGif, over the frames the inputs expand into, which are all held in memory;
// the first GIF's loop count where -l is not given.
int MakeGifOfFrames(cli::Options options, const std::vector<std::string>& images) {
  CheckInputs(images);
  Progress progress(!options.quiet && isatty(STDERR_FILENO) == 1);
  progress.Show("読み込み中: " + DisplayName(images[0]));
  const ExpandedInputs expanded = ExpandInputs(images, options.fit);
  const std::size_t count = expanded.frames.size();
  if (options.delaysGiven) {
    for (const std::string& warning : cli::DelayWarnings(options, count)) {
      std::cerr << "pellimo-cli: 警告: " << warning << "\n";
    }
  }
  if (!options.loopGiven && expanded.gifLoopCount) {
    options.loopCount = frames::GetBrowserPlays(*expanded.gifLoopCount);
  }
  const std::int32_t canvasWidth = expanded.frames.front().Width();
  const std::int32_t canvasHeight = expanded.frames.front().Height();
  if (const auto usage = CheckClearPoints(options, count, canvasWidth, canvasHeight)) {
    return UsageFailure(*usage);
  }
  if (const auto usage = CheckCrop(options, canvasWidth, canvasHeight)) {
    return UsageFailure(*usage);
  }
  const std::vector<std::size_t> order = cli::PlayOrder(options, count);
  frames::CheckWritableFrameCount(order.size());
  const std::vector<std::int32_t> delaysCs =
      frames::ReorderDelays(ExpandedDelays(options, expanded), order);
  const frames::FrameSize edited = EditedSize(options, canvasWidth, canvasHeight);
  const auto editedFrame = [&](std::size_t place) {
    frames::Frame frame = expanded.frames[order[place]];
    EditFrame(frame, order[place], options);
    return frame;
  };

  if (options.maxBytes) {
    const auto showProgress = [&](const frames::GifPlan& plan, std::size_t done,
                                  std::size_t total) {
      progress.Show("変換中 " + std::to_string(done) + "/" + std::to_string(total) + " (" +
                    std::to_string(plan.size.width) + " x " + std::to_string(plan.size.height) +
                    "、ロッシー " + std::to_string(plan.settings.lossy) + ")");
    };
    const frames::BudgetResult result = frames::FitToBudget(
        order.size(), edited.width, edited.height, editedFrame, delaysCs,
        frames::GetLoopExtensionCount(options.loopCount), *options.maxBytes, showProgress);
    progress.Show("書き込み中: " + OutputName(options));
    WriteOutput(options, [&](const frames::GifSink& sink) { sink(result.file); });
    if (!options.quiet) {
      progress.Show("");
      std::cerr << "pellimo-cli: " << PlanText(result.plan, result.file.size()) << "\n";
    }
    return 0;
  }
  const frames::FrameSize output =
      options.scale ? frames::ComputeScaledSize(edited.width, edited.height, *options.scale)
                    : edited;
  std::optional<frames::LanczosResampler> resampler;
  if (output != edited) resampler.emplace(edited.width, edited.height, output.width, output.height);
  const auto makeFrame = [&](std::size_t place) {
    frames::Frame frame = editedFrame(place);
    if (resampler) frame = resampler->Resample(frame);
    return frame;
  };
  WriteGif(options, delaysCs, output.width, output.height, makeFrame, progress);
  return 0;
}

// The conversion: the images named and checked, the canvas read, the clear points checked,
// then every frame made in its turn and written.
int MakeGif(const cli::Options& options) {
  const auto chosen = ImagesToConvert(options);
  if (const auto* usage = std::get_if<std::string>(&chosen)) return UsageFailure(*usage);
  const auto& images = std::get<std::vector<std::string>>(chosen);
  if (options.frames) return MakeGifOfFrames(options, images);
  const std::size_t count = images.size();
  // Only now is the frame count known, and only the delays of frames are read.
  for (const std::string& warning : cli::DelayWarnings(options, count)) {
    std::cerr << "pellimo-cli: 警告: " << warning << "\n";
  }
  CheckInputs(images);
  // Clear points and delays belong to the images; the frames take their order after.
  const std::vector<std::size_t> order = cli::PlayOrder(options, count);
  frames::CheckWritableFrameCount(order.size());

  Progress progress(!options.quiet && isatty(STDERR_FILENO) == 1);
  progress.Show("読み込み中 1/" + std::to_string(count) + ": " + DisplayName(images[0]));
  std::future<frames::Picture> second = ReadSecondAhead(options, images);
  frames::Frame firstFrame = ReadCanvasFrame(images[0], options.fit);
  const std::int32_t canvasWidth = firstFrame.Width();
  const std::int32_t canvasHeight = firstFrame.Height();
  if (const auto usage = CheckClearPoints(options, count, canvasWidth, canvasHeight)) {
    return UsageFailure(*usage);
  }
  if (const auto usage = CheckCrop(options, canvasWidth, canvasHeight)) {
    return UsageFailure(*usage);
  }

  if (options.maxBytes) {
    WriteGifWithin(options, images, order, std::move(firstFrame), progress);
    return 0;
  }

  // Clear points name canvas pixels, so frames are fitted and cleared at the canvas's size and
  // reduced only then. At the canvas's own size there is no resampler: the file is then the
  // one written without any scale option.
  // The crop, too, names canvas pixels: scaling starts from its size.
  const frames::FrameSize edited = EditedSize(options, canvasWidth, canvasHeight);
  const frames::FrameSize output =
      options.scale ? frames::ComputeScaledSize(edited.width, edited.height, *options.scale)
                    : edited;
  std::optional<frames::LanczosResampler> resampler;
  if (output != edited) resampler.emplace(edited.width, edited.height, output.width, output.height);

  // Each picture is read, fitted, cleared and reduced just before its frame is converted, on
  // the writer's threads, and let go once written, so a few frames are in memory at a time
  // however many there are.
  // Standard input can be read only once: bounced, the frame of a picture read from it is kept
  // for its second place.
  std::mutex standardInputLock;
  std::optional<frames::Frame> standardInputFrame;
  const auto loadFrame = [&](std::size_t i) {
    if (images[i] != cli::kStdStream || !options.bounce) {
      return LoadFrame(images[i], canvasWidth, canvasHeight, options.fit);
    }
    const std::lock_guard<std::mutex> lock(standardInputLock);
    if (!standardInputFrame) {
      standardInputFrame = LoadFrame(images[i], canvasWidth, canvasHeight, options.fit);
    }
    return *standardInputFrame;
  };
  // The first image has one place in every order, so its frame can be handed over.
  const auto makeFrame = [&](std::size_t place) {
    const std::size_t i = order[place];
    frames::Frame frame =
        i == 0 ? std::move(firstFrame)
        : i == 1 && second.valid()
            ? FitFrame(second.get(), images[1], canvasWidth, canvasHeight, options.fit)
            : loadFrame(i);
    EditFrame(frame, i, options);
    if (resampler) frame = resampler->Resample(frame);
    return frame;
  };
  const std::vector<std::int32_t> delaysCs =
      frames::ReorderDelays(cli::FrameDelays(options, count), order);
  WriteGif(options, delaysCs, output.width, output.height, makeFrame, progress);
  return 0;
}

// Stands between std::cout and its own buffer and keeps the cause of the first write that
// failed: once a stream has failed it writes nothing more, so errno after a final flush would
// no longer tell why (a full disk, a reader gone), only that the stream is bad.
class ErrorNotingBuffer : public std::streambuf {
 public:
  explicit ErrorNotingBuffer(std::streambuf* inner) : inner_(inner) {}
  int FirstError() const { return firstError_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    errno = 0;
    const int_type written = inner_->sputc(traits_type::to_char_type(c));
    if (traits_type::eq_int_type(written, traits_type::eof())) Note();
    return written;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    errno = 0;
    const std::streamsize written = inner_->sputn(text, count);
    if (written < count) Note();
    return written;
  }
  int sync() override {
    errno = 0;
    const int result = inner_->pubsync();
    if (result != 0) Note();
    return result;
  }

 private:
  void Note() {
    if (firstError_ == 0) firstError_ = errno != 0 ? errno : EIO;
  }

  std::streambuf* inner_;
  int firstError_ = 0;
};

// Never destroyed: std::cout is flushed once more after every static object of main's is gone.
ErrorNotingBuffer& StandardOutputBuffer() {
  static auto* const buffer = new ErrorNotingBuffer(std::cout.rdbuf());
  return *buffer;
}

// What went to standard output through std::cout must have arrived: a full disk or a closed
// output fails the run, as it does for the GIF itself.
int FinishStandardOutput(int status) {
  std::cout.flush();
  const int error = StandardOutputBuffer().FirstError();
  if (std::cout && error == 0) return status;
  std::cerr << "pellimo-cli: " << kStdoutName << ": ストリームへの書き込みエラー: "
            << frames::SystemErrorText(error != 0 ? error : EIO) << "\n";
  return kExitFailure;
}

}  // namespace

// The largest block malloc takes from the heap rather than from a mapping of its own: the
// most glibc allows, room for the buffers of a frame of 2896 x 2896.
constexpr int kHeapBufferBytes = 32 * 1024 * 1024;

int main(int argc, char** argv) {
  frames::TakeClosedStandardDescriptors();
  std::cout.rdbuf(&StandardOutputBuffer());
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto parsed = cli::ParseArguments(args);
  if (const auto* usage = std::get_if<cli::UsageError>(&parsed)) {
    return UsageFailure(usage->message);
  }
  const cli::Options& options = std::get<cli::Options>(parsed);
  if (options.help) {
    std::cout << cli::UsageText();
    return FinishStandardOutput(0);
  }
  if (options.version) {
    std::cout << "pellimo-cli " << PELLIMO_VERSION << "\n";
    return FinishStandardOutput(0);
  }
  // A reader that went away (head, a closed pipe) is a write error with a message, not a
  // silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  HandleStoppingSignals();
  // Every frame needs picture, frame and index buffers of the same few megabytes. Served from
  // the heap and kept there between frames, they reuse the pages of the frame before instead
  // of each being mapped afresh, faulted in page by page and unmapped again.
  ::mallopt(M_MMAP_THRESHOLD, kHeapBufferBytes);
  ::mallopt(M_TRIM_THRESHOLD, 4 * kHeapBufferBytes);
  // One heap for every thread: a frame is read on one thread and let go on another, and with
  // a heap per thread each thread that reads pictures would fault in buffers of its own. The
  // few large blocks per frame leave the shared heap's lock idle.
  ::mallopt(M_ARENA_MAX, 1);
  try {
    if (!options.infoPath.empty()) return FinishStandardOutput(PrintInfo(options.infoPath));
    return MakeGif(options);
  } catch (const std::bad_alloc&) {
    std::cerr << "pellimo-cli: メモリが不足しています\n";
  } catch (const std::exception& error) {
    std::cerr << "pellimo-cli: " << error.what() << "\n";
  }
  return kExitFailure;
}
