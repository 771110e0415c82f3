#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frames/edit/clear_background.h"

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
  // How often the animation plays, as in the window's loop edit: 0 forever, 1 once.
  std::uint16_t loopCount = 0;
  std::int32_t tolerance = frames::BackgroundTolerance;
  std::vector<ClearRequest> clears;
  std::vector<std::string> images;  // as given: "-" and "@LIST" are not yet expanded
  std::vector<std::string> warnings;
};

// A command line that cannot be used; the message says why (exit status 2).
struct UsageError {
  std::string message;
};

// Parses arguments without the program name, as getopt_long does: bundled short options,
// "--name=value", "--" ending the options, options and images in any order. Returns the
// options or the usage error.
std::variant<Options, UsageError> ParseArguments(const std::vector<std::string_view>& args);

// The delay that --fps N stands for: round(100 / N) hundredths of a second.
std::int32_t DelayForFps(std::int32_t fps);

// One warning for each item of a delay text that is not a number and so counts as the
// default delay; empty items are left out, as they ask for the default on purpose.
std::vector<std::string> DelayWarnings(std::string_view delayText);

// The file names of an image list: one per line, LF or CRLF, empty lines skipped.
std::vector<std::string> SplitListLines(std::string_view text);

// The one line shown with every usage error.
std::string UsageLine();

std::string UsageText();

}  // namespace cli
