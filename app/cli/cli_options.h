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

struct Options {
  bool help = false;
  bool version = false;
  bool quiet = false;
  std::string infoPath;  // --info FILE: print the structure, write nothing
  std::string outputPath;
  std::string delayText = "100,100,100,100";  // what the window's delay edit starts with
  std::uint16_t loopCount = 0;
  std::int32_t tolerance = frames::BackgroundTolerance;
  std::vector<ClearRequest> clears;
  std::vector<std::string> images;
};

// A command line that cannot be used; the message says why (exit status 2).
struct UsageError {
  std::string message;
};

// Parses arguments without the program name. Returns the options or the usage error.
std::variant<Options, UsageError> ParseArguments(const std::vector<std::string_view>& args);

std::string UsageText();

}  // namespace cli
