#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frames/edit/clear_background.h"
#include "frames/load/canvas.h"
#include "frames/scale/resample.h"
#include "frames/write/gif_settings.h"

namespace cli {

// A background clear requested on the command line: frame -1 means every frame.
struct ClearRequest {
  std::int32_t frame = -1;
  frames::PixelPoint point;
};

// The name that stands for standard input (as an image or a list) and standard output.
inline constexpr std::string_view kStdStream = "-";

struct Options {
  bool help = false;
  bool version = false;
  bool quiet = false;
  bool optimize = false;  // -O: frames as changed rectangles over what is already shown
  std::string infoPath;   // --info FILE: print the structure, write nothing
  std::string outputPath;
  std::string delayText = "100,100,100,100";  // what the window's delay edit starts with
  std::int32_t fps = 0;  // --fps N, which stands for the delays; 0 when delayText does
  // How often the animation plays, as in the window's loop edit: 0 forever, 1 once.
  std::uint16_t loopCount = 0;
  std::int32_t tolerance = frames::kBackgroundTolerance;
  std::vector<ClearRequest> clears;
  // --matte COLOUR: after the clears, their anti-aliased edges are mixed onto this colour value
  // (red in the low byte) instead of the background they were cleared from.
  std::optional<std::uint32_t> matte;
  // --fit and --keep-alpha: how the pictures arrive on the canvas.
  frames::FitOptions fit;
  // --scale, --width or --height: the output size asked for; none keeps the canvas's.
  std::optional<frames::ScaleRequest> scale;
  // --lossy and --colors: what the writer may give up for a smaller file.
  frames::GifSettings settings;
  // --max-size: the file is to be at most this many bytes, the size, writer, lossy level and
  // colours chosen to fit.
  std::optional<std::size_t> maxBytes;
  // --crop X,Y,W,H: every frame, fitted and cleared, cut to this rectangle of canvas pixels
  // before any scaling; it must lie wholly inside the canvas.
  std::optional<frames::PixelRect> crop;
  // --reverse and --bounce: the frames, cleared, played backwards and then forth and back.
  bool reverse = false;
  bool bounce = false;
  // --frames: every frame of a GIF given becomes a frame, as a browser composes it, with the
  // GIF's delays and loop count where -d, --fps and -l do not give them.
  bool frames = false;
  bool delaysGiven = false;         // -d or --fps
  bool loopGiven = false;           // -l
  std::vector<std::string> images;  // as given: "-" and "@LIST" are not yet expanded
  // How many of the images, the last ones, came after "--": names, even those starting with @.
  std::size_t namesAfterDashes = 0;
};

// A command line that cannot be used; the message says why (exit status 2).
struct UsageError {
  std::string message;
};

// Parses arguments without the program name, as getopt_long does: bundled short options,
// "--name=value", "--" ending the options, options and images in any order. Returns the
// options or the usage error.
std::variant<Options, UsageError> ParseArguments(const std::vector<std::string_view>& args);

// The delay of frame `frameIndex` (from 0) at `fps` frames a second, 1 to 100: the rounding is
// spread over the frames, so that the first i frames last floor(100 i / fps) hundredths and
// every fps frames exactly one second.
std::int32_t FpsDelay(std::int32_t fps, std::size_t frameIndex);

// The delays of `frameCount` frames, in hundredths of a second, as the GIF will hold them:
// FpsDelay's for --fps, else what -d's text gives each frame (frames::FrameDelays).
std::vector<std::int32_t> FrameDelays(const Options& options, std::size_t frameCount);

// The image each written frame comes from, for `imageCount` images: their order, reversed
// for --reverse, then forth and back for --bounce (frames::BounceOrder).
std::vector<std::size_t> PlayOrder(const Options& options, std::size_t imageCount);

// The warnings for the delays of `frameCount` frames: one for each item of the delay text that
// a frame uses and that does not go into the file as typed (clamped to 1 or 65535, or not a
// number and so the default), and one for each delay under 2, which browsers show as 10. Empty
// items ask for the default on purpose and get none; items beyond the last frame are not read.
std::vector<std::string> DelayWarnings(const Options& options, std::size_t frameCount);

// The file names of an image list: one per line, LF or CRLF, empty lines skipped, a UTF-8
// byte-order mark at the start ignored.
std::vector<std::string> SplitListLines(std::string_view text);

// The file names in the image list `path`: a plain file, or anything else that can be read to
// its end (a pipe, a device), at most kMaxInputFileBytes. Throws frames::Error naming the list
// ("リスト "<path>" ...") when it cannot be read or is too large.
std::vector<std::string> ReadImageList(const std::filesystem::path& path);

// A colour as --matte takes it: #RRGGBB or #RGB in hexadecimal (either case), or one of the
// names white, black, gray (grey), red, green, blue, yellow; as a colour value.
std::optional<std::uint32_t> ParseColour(std::string_view text);

// The one line shown with every usage error.
std::string UsageLine();

std::string UsageText();

}  // namespace cli
