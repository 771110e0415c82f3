/*
 * Turns the command-line words into an Options value or a UsageError, and supplies the helpers the
 * command uses after parsing: per-frame delays, play order, delay warnings, reading an @ image
 * list, and the usage text. ParseArguments drives getopt_long over a copied, writable argv. It
 * folds each value's full-width forms before handing it to the small parsers above it, and checks
 * combinations of options only after every argument has been read. getopt_long's global state
 * (optind, opterr, optarg, optopt) is reset at the start of each call and read inside its loop.
 * FpsDelay feeds both FrameDelays and DelayWarnings, so the warnings describe the delays the file
 * gets.
 */
#include "app/cli/cli_options.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "frames/edit/delay.h"
#include "frames/edit/frame_order.h"
#include "frames/errors.h"
#include "frames/frame.h"
#include "frames/limits.h"
#include "frames/system_error_text.h"

namespace cli {

namespace {

// Values for the options that have no short form; above every character getopt can return.
enum LongOnly : int {
  kInfo = 256,
  kFps,
  kScale,
  kWidth,
  kHeight,
  kLossy,
  kColours,
  kMaxSize,
  kReverse,
  kBounce,
  kMatte,
  kKeepAlpha,
  kFit,
  kCrop,
  kFrames,
};

// '-' first: images come back in their place as code 1, so those after "--" are told apart
// (and POSIXLY_CORRECT cannot make an option after an image an image); ':' reports a missing
// value. The letters follow these two.
constexpr char kShortOptions[] = "-:ho:d:l:c:t:qOV";
constexpr std::size_t kOptionLetters = 2;
constexpr int kImageArgument = 1;
const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"optimize", no_argument, nullptr, 'O'},
    {"output", required_argument, nullptr, 'o'},
    {"info", required_argument, nullptr, kInfo},
    {"delays", required_argument, nullptr, 'd'},
    {"fps", required_argument, nullptr, kFps},
    {"loop", required_argument, nullptr, 'l'},
    {"clear", required_argument, nullptr, 'c'},
    {"tolerance", required_argument, nullptr, 't'},
    {"scale", required_argument, nullptr, kScale},
    {"width", required_argument, nullptr, kWidth},
    {"height", required_argument, nullptr, kHeight},
    {"lossy", required_argument, nullptr, kLossy},
    {"colors", required_argument, nullptr, kColours},
    {"max-size", required_argument, nullptr, kMaxSize},
    {"reverse", no_argument, nullptr, kReverse},
    {"bounce", no_argument, nullptr, kBounce},
    {"matte", required_argument, nullptr, kMatte},
    {"keep-alpha", no_argument, nullptr, kKeepAlpha},
    {"fit", required_argument, nullptr, kFit},
    {"crop", required_argument, nullptr, kCrop},
    {"frames", no_argument, nullptr, kFrames},
    {nullptr, 0, nullptr, 0},
};

// The largest --max-size: a GIF of the largest canvas and frame count is far below it.
constexpr std::uint64_t kMostBytes = std::uint64_t{1} << 50;

// A size in bytes as upload limits state it: digits, a decimal fraction allowed, then K for
// 1,000 or M for 1,000,000 (either case), and an optional B: "8M", "1.5MB", "500k", "900000".
// At least 1 byte and whole bytes after the unit.
std::optional<std::uint64_t> ParseByteSize(std::string_view text) {
  // Suffixes are stripped from the end, B first and then K or M, so "1.5MB" becomes "1.5" with
  // unit 1,000,000; a B alone or no suffix leaves unit 1.
  std::uint64_t unit = 1;
  if (!text.empty() && (text.back() == 'B' || text.back() == 'b')) text.remove_suffix(1);
  if (!text.empty()) {
    const char last = text.back();
    if (last == 'K' || last == 'k') unit = 1000;
    if (last == 'M' || last == 'm') unit = 1000000;
    if (unit != 1) text.remove_suffix(1);
  }
  // Without a point, whole is the entire text and fraction stays empty; ".5" gives an empty whole,
  // which is allowed while the fraction has digits.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  // Refuses texts with no digits at all, such as "", "K", "MB" and ".".
  if (whole.empty() && fraction.empty()) return std::nullopt;
  // At most 15 whole digits keeps value below 10^15, and at most 6 fraction digits keeps numerator
  // times a unit of 1,000,000 below 10^12, so the loops cannot wrap; the multiplication of value
  // by the unit is guarded separately below.
  if (whole.size() > 15 || fraction.size() > 6) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // A trailing point with no fraction digits, as in "5." or "5.K", is refused.
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  std::uint64_t numerator = 0;
  std::uint64_t denominator = 1;
  for (const char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    numerator = numerator * 10 + static_cast<std::uint64_t>(c - '0');
    denominator *= 10;
  }
  // Checked before multiplying: value can reach 10^15 - 1, which times 1,000,000 would wrap a
  // uint64.
  if (value > kMostBytes / unit) return std::nullopt;
  // Worked example "1.5MB": value 1, numerator 5, denominator 10, so 1 × 1,000,000 + 5 × 1,000,000
  // / 10 = 1,500,000.
  const std::uint64_t bytes = value * unit + numerator * unit / denominator;
  // The remainder test refuses fractions of a byte: "0.5" gives 5 × 1 % 10 = 5 and fails,
  // "1.0005K" gives 5000 % 10000 and fails, while "1.005K" gives 5000 % 1000 = 0 and yields 1005;
  // "0" and "0K" fail the lower bound.
  if (bytes < 1 || bytes > kMostBytes || numerator * unit % denominator != 0) return std::nullopt;
  return bytes;
}

// Plain decimal digits only (full-width ones already read as ASCII): the hexadecimal forms of
// the delay text ("$10" is 16) would surprise anyone typing a count, and a sign has no place
// in a count.
std::optional<std::int64_t> ParseDecimal(std::string_view text, std::int64_t low,
                                         std::int64_t high) {
  // At most 12 digits keeps value below 10^12, so the accumulation cannot overflow int64 before
  // the bounds are checked; an empty text is refused rather than read as zero.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Both bounds are inclusive: with low 1 and high 100, "0" fails and "100" gives 100.
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "X,Y" or "I:X,Y".
std::optional<ClearRequest> ParseClear(std::string_view text) {
  // frame keeps its default of -1, every frame, unless an "I:" prefix is given.
  ClearRequest request;
  // Only the first colon splits: "1:2:3,4" leaves "2:3" as the X text, which ParseDecimal refuses.
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    const auto frame = ParseDecimal(text.substr(0, colon), 0, INT32_MAX);
    if (!frame) return std::nullopt;
    request.frame = static_cast<std::int32_t>(*frame);
    text.remove_prefix(colon + 1);
  }
  // The first comma separates X and Y; a second one stays in the Y text and makes it fail, so
  // "1,2,3" is refused. Example: "2:10,20" gives frame 2 at point (10, 20).
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = ParseDecimal(text.substr(0, comma), 0, INT32_MAX);
  const auto y = ParseDecimal(text.substr(comma + 1), 0, INT32_MAX);
  if (!x || !y) return std::nullopt;
  request.point = {static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
  return request;
}

// "X,Y,W,H": a corner and a size in canvas pixels, the size at least 1 x 1.
std::optional<frames::PixelRect> ParseCrop(std::string_view text) {
  std::int32_t values[4] = {};
  for (int i = 0; i < 4; ++i) {
    const auto comma = text.find(',');
    // Demands a comma after each of the first three numbers and none after the fourth, so exactly
    // three commas: "10,20,100,50" parses, while "10,20,100" and "1,2,3,4,5" do not.
    if ((comma == std::string_view::npos) != (i == 3)) return std::nullopt;
    // Corner coordinates may be 0, width and height start at 1; only each number's range is
    // checked, not whether the rectangle fits a canvas.
    const auto value = ParseDecimal(text.substr(0, comma), i < 2 ? 0 : 1, INT32_MAX);
    if (!value) return std::nullopt;
    values[i] = static_cast<std::int32_t>(*value);
    if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
  }
  return frames::PixelRect{values[0], values[1], values[2], values[3]};
}

// "0.5" or "50%": plain digits with at most one decimal point, as for the counts, so that
// "1e-1", "inf" and "nan", which std::from_chars would take, stay typing errors. Above 0 and at
// most 1 (at most 100%), since the output is never larger than the canvas.
std::optional<double> ParseScaleFactor(std::string_view text) {
  // A percent sign is accepted only as the last character and divides the value by 100, so "50%"
  // gives 0.5 and "150%" gives 1.5, which the range check refuses.
  const bool percent = text.ends_with('%');
  if (percent) text.remove_suffix(1);
  // The character filter runs before from_chars, so only digits and at most one point reach it;
  // "." alone is refused explicitly, and the length cap bounds what the parser is given.
  if (text.empty() || text.size() > 20 || std::count(text.begin(), text.end(), '.') > 1 ||
      text == "." || !std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.';
      })) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The whole text must be consumed, so a parse that stops early fails instead of giving a partial
  // value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (percent) value /= 100;
  // 0 and "0%" fail, while "1" and "100%" pass.
  if (!(value > 0 && value <= 1)) return std::nullopt;
  return value;
}

// The largest side a GIF's logical screen can hold (GIF89a section 18: 16 bits unsigned).
constexpr std::int64_t kMaxScaledSide = 65535;

constexpr std::int64_t kMaxFps = 100;  // a faster rate would need a delay below 1/100 s

// Chromium and Firefox show a frame of 1/100 s or none as 1/10 s, as older browsers did.
constexpr std::int32_t kFirstDelayBrowsersKeep = 2;
// 100 / 2 = 50: at --fps 50 every FpsDelay is exactly 2, while at 51 the first frame already gets
// floor(100 / 51) = 1.
constexpr std::int32_t kFastestFpsBrowsersKeep = 100 / kFirstDelayBrowsersKeep;

// The long options that `name` abbreviates, in the table's order.
std::vector<std::string> LongOptionsStartingWith(std::string_view name) {
  // An empty name would match every option, so it yields no names.
  std::vector<std::string> names;
  if (name.empty()) return names;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    // Results carry the "--" prefix, ready to be listed in ParseArguments' ambiguity message.
    if (std::string_view(o->name).starts_with(name)) names.push_back("--" + std::string(o->name));
  }
  return names;
}

// What ParseInteger reads, without its bound: an item of this form that it refuses is a number
// too long for 32 bits, not a word.
bool HasIntegerForm(std::string_view text) {
  // Accepts an optional sign, then either plain decimal digits or a $, x, X, 0x or 0X prefix
  // followed by hexadecimal digits; DelayWarnings uses it to tell a number too large from a word.
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  bool hex = true;
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
  } else {
    hex = false;
  }
  // A prefix with nothing after it, such as "$" or "-0x", is not of integer form.
  return !text.empty() && std::all_of(text.begin(), text.end(), [hex](char c) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  });
}

// "フレーム 3", or for the last item, which serves every later frame, "フレーム 3〜9".
std::string FramesOfItem(std::size_t item, std::size_t itemCount, std::size_t frameCount) {
  // item is the 0-based index of a delay item: with 3 items and 10 frames, item 2 serves frames 2
  // to 9 and gets the range, while items 0 and 1 name one frame each.
  std::string text = "フレーム " + std::to_string(item);
  // When there are no more frames than items, the last item serves one frame and no range is
  // added.
  if (item + 1 == itemCount && frameCount > itemCount) {
    text += "〜" + std::to_string(frameCount - 1);
  }
  return text;
}

[[noreturn]] void ThrowListError(const std::string& list, const char* what, int error) {
  // Always throws, so each call through the fail lambda in ReadImageList ends that function; the
  // message is the list's name, the fixed text, then the system's text for the error number.
  throw frames::Error(list + what + frames::SystemErrorText(error));
}

// Owns one open file descriptor for the length of a read.
class OpenFile {
 public:
  // A negative fd is held but never closed; with copying deleted, the descriptor is closed once,
  // by the destructor, on every exit including a throw.
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Lowercases the text first, so names and hexadecimal digits match in either case; names are tried
// before the # forms.
std::optional<std::uint32_t> ParseColour(std::string_view text) {
  struct Named {
    std::string_view name;
    std::uint32_t colour;
  };
  // The CSS colours of these names, which is what a web page's author knows them as.
  static constexpr Named kNames[] = {
      {"white", frames::ColourValue(255, 255, 255)}, {"black", frames::ColourValue(0, 0, 0)},
      {"gray", frames::ColourValue(128, 128, 128)},  {"grey", frames::ColourValue(128, 128, 128)},
      {"red", frames::ColourValue(255, 0, 0)},       {"green", frames::ColourValue(0, 128, 0)},
      {"blue", frames::ColourValue(0, 0, 255)},      {"yellow", frames::ColourValue(255, 255, 0)},
  };
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const Named& named : kNames) {
    if (lower == named.name) return named.colour;
  }
  // Only "#RGB" (4 characters) or "#RRGGBB" (7) go on; any other length, such as "#RGBA", fails
  // here.
  if (lower.size() != 4 && lower.size() != 7) return std::nullopt;
  if (lower[0] != '#') return std::nullopt;
  std::uint32_t digits[6] = {};
  const std::size_t count = lower.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = lower[i + 1];
    if (c >= '0' && c <= '9') {
      digits[i] = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digits[i] = static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  // #RGB stands for #RRGGBB, each digit doubled.
  const auto channel = [&](std::size_t i) {
    return static_cast<std::uint8_t>(count == 3 ? digits[i] * 17
                                                : digits[2 * i] * 16 + digits[2 * i + 1]);
  };
  return frames::ColourValue(channel(0), channel(1), channel(2));
}

std::int32_t FpsDelay(std::int32_t fps, std::size_t frameIndex) {
  // The range is only asserted: ParseArguments keeps fps within 1 to 100, and both callers here
  // call this only when fps is above 0.
  assert(fps >= 1 && fps <= kMaxFps);
  // elapsed(n) is the total of the first n delays, floor(100 n / fps), computed in uint64 so a
  // large frame index cannot overflow.
  const auto elapsed = [fps](std::uint64_t frameCount) {
    return frameCount * 100 / static_cast<std::uint64_t>(fps);
  };
  const std::uint64_t i = frameIndex;
  // The difference of consecutive totals spreads the rounding: at fps 30 the first three delays
  // are 3 - 0 = 3, 6 - 3 = 3 and 10 - 6 = 4, and every 30 frames total exactly 100.
  return static_cast<std::int32_t>(elapsed(i + 1) - elapsed(i));
}

std::vector<std::int32_t> FrameDelays(const Options& options, std::size_t frameCount) {
  // fps 0 means --fps was not given, so the -d text, or its default, decides every delay.
  if (options.fps == 0) return frames::FrameDelays(options.delayText, frameCount);
  std::vector<std::int32_t> delays(frameCount);
  for (std::size_t i = 0; i < frameCount; ++i) delays[i] = FpsDelay(options.fps, i);
  return delays;
}

std::vector<std::size_t> PlayOrder(const Options& options, std::size_t imageCount) {
  // Reversing comes before bouncing, so with both the reversed order is played there and back, as
  // the usage text states.
  std::vector<std::size_t> order = frames::ForwardOrder(imageCount);
  if (options.reverse) order = frames::ReverseOrder(order);
  if (options.bounce) order = frames::BounceOrder(order);
  return order;
}

std::vector<std::string> DelayWarnings(const Options& options, std::size_t frameCount) {
  std::vector<std::string> warnings;
  // With --fps the delay text is unused, so only FpsDelay's values are checked and the function
  // returns before looking at the text.
  if (options.fps > 0) {
    std::size_t stretched = 0;
    for (std::size_t i = 0; i < frameCount; ++i) {
      // At fps 60 the delays run 1, 2, 2, 1, 2, 2, ..., so one frame in three is counted; at fps
      // 50 or below none are.
      if (FpsDelay(options.fps, i) < kFirstDelayBrowsersKeep) ++stretched;
    }
    // A single warning sums up all the stretched frames, with the frame count and the fastest rate
    // browsers keep.
    if (stretched > 0) {
      warnings.push_back("--fps " + std::to_string(options.fps) + " では " +
                         std::to_string(frameCount) + " フレーム中 " + std::to_string(stretched) +
                         " フレームの表示時間が 1/100 秒になり、ブラウザーではそれらが 1/10 "
                         "秒で表示されます（ブラウザーで速さどおりに再生されるのは --fps " +
                         std::to_string(kFastestFpsBrowsersKeep) + " までです）");
    }
    return warnings;
  }
  // Item k gives frame k's delay, and FramesOfItem treats the last item as serving every later
  // frame.
  const std::vector<std::string> items =
      frames::SplitDelayText(frames::FoldFullWidthForms(options.delayText));
  // Items past the last frame are never used and get no warning; with more frames than items, each
  // item is still checked only once.
  for (std::size_t k = 0; k < std::min(items.size(), frameCount); ++k) {
    const std::string_view item = frames::TrimBlanks(items[k]);
    // An empty item asks for the default on purpose, so it gets neither warning.
    if (item.empty()) continue;
    // What GetFrameDelay makes of the item.
    const std::int32_t written =
        std::min(frames::ParseDelay(item, frames::kDefaultDelayCs), frames::kMaxDelayCs);
    // Comparing the typed integer with the written value picks the reason: no integer at all,
    // raised because it was below 1, or lowered because it was above the limit; when they are
    // equal, only the browser warning below can apply.
    const std::optional<std::int32_t> number = frames::ParseInteger(item);
    const char* reason = nullptr;
    if (!number) {
      // An item of integer form that ParseInteger still refuses is too long for 32 bits, not a
      // word.
      reason = HasIntegerForm(item) ? "は大きすぎて読めないため" : "は整数ではないため";
    } else if (*number < written) {
      reason = "は 1 未満のため";
    } else if (*number > written) {
      reason = "は上限を超えるため";
    }
    const std::string named = "表示時間の \"" + std::string(item) + "\"";
    if (reason != nullptr) {
      warnings.push_back(named + " " + reason + " " + std::to_string(written) + " とします");
    }
    // Independent of the reason warning above, so one item can get both warnings.
    if (written < kFirstDelayBrowsersKeep) {
      warnings.push_back(named + "（" + FramesOfItem(k, items.size(), frameCount) + "）は " +
                         std::to_string(kFirstDelayBrowsersKeep) +
                         " 未満のため、ブラウザーでは 1/10 秒で表示されます");
    }
  }
  return warnings;
}

std::vector<std::string> SplitListLines(std::string_view text) {
  // Windows editors may start a UTF-8 text with a byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> names;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a CR right before the LF, or at the end of the text, is removed; spaces in a line are
    // kept as part of the name.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Empty lines, including a lone CR, are skipped: "a\r\n\r\nb" gives "a" and "b".
    if (!line.empty()) names.emplace_back(line);
    // A last line without a newline is still kept.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return names;
}

std::vector<std::string> ReadImageList(const std::filesystem::path& path) {
  const std::string list = "リスト \"" + path.string() + "\"";
  // errno is read as the argument of each call, before the message is built, so the string work
  // cannot change the reported error.
  const auto fail = [&list](const char* what, int error) { ThrowListError(list, what, error); };
  // Blocking, unlike a picture's open: a named pipe's writer may well come after us, and a
  // list is only ever read to its end.
  int fd;
  // open is retried when a signal interrupts it, which a blocking open of a FIFO waiting for its
  // writer can meet.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(" を開けません。", errno);
  // From here on the descriptor is closed on every return and every throw.
  const OpenFile file(fd);

  const std::string tooLarge =
      list + " が大きすぎます（上限 " + std::to_string(frames::kMaxInputFileBytes) + " バイト）";
  struct stat status {};
  // A directory is refused here, with EISDIR's text, before any read is tried.
  if (::fstat(file.Get(), &status) != 0) fail(" を開けません。", errno);
  if (S_ISDIR(status.st_mode)) fail(" を開けません。", EISDIR);
  // Only a regular file's size is known up front; a file that is too large is refused before any
  // byte is read.
  if (S_ISREG(status.st_mode) && status.st_size > frames::kMaxInputFileBytes) {
    throw frames::ELimitExceeded(tooLarge);
  }
  // A pipe or a device tells no size, and one may never end: the limit is checked as the
  // bytes arrive.
  std::string text;
  // Reads come in 64 KiB chunks into this one reused buffer.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(file.Get(), buffer.data(), buffer.size());
    if (got < 0) {
      // Interrupted reads are retried; any other read error throws.
      if (errno == EINTR) continue;
      fail(" を読めません。", errno);
    }
    if (got == 0) break;
    // Checked before appending, so text never grows past kMaxInputFileBytes, even from an endless
    // device.
    if (static_cast<std::int64_t>(text.size()) + got > frames::kMaxInputFileBytes) {
      throw frames::ELimitExceeded(tooLarge);
    }
    // No file name holds a NUL byte: this is a picture or a device given with @ by mistake,
    // refused at once rather than read to the limit.
    if (std::memchr(buffer.data(), 0, static_cast<std::size_t>(got)) != nullptr) {
      throw frames::Error(list + " はファイル名の一覧ではありません（NUL バイトを含みます）");
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return SplitListLines(text);
}

// A short reminder shown with every usage error, unlike the full text of UsageText.
std::string UsageLine() { return "使い方: pellimo-cli -o 出力.gif [オプション]... 画像..."; }

// The ranges and defaults stated here are those ParseArguments enforces, such as 0 to 65535 for
// -l, 1 to 100 for --fps and 0 to 765 for -t; changing one means changing the other.
std::string UsageText() {
  return "使い方:\n"
         "  pellimo-cli -o 出力.gif [-d 表示時間 | --fps N] [-l ループ回数] [-c [I:]X,Y]... "
         "[-t 許容差]\n"
         "              [--matte 色] [--fit pad|transparent|fill] [--keep-alpha]\n"
         "              [--crop X,Y,W,H] [--scale F | --width W | --height H] [-O] [--reverse] "
         "[--bounce]\n"
         "              [--frames] [-q] 画像...\n"
         "  pellimo-cli --info ファイル.gif\n"
         "\n"
         "画像（PNG、JPEG、BMP、GIF）を1枚ずつフレームにして、無限ループのアニメーションGIFを書き出"
         "します。\n"
         "キャンバスは最初の画像の大きさで、ほかの画像は縦横比を保って中央に収めます（--fit）。\n"
         "向きのタグ（Exif、eXIf）が付いた写真は、先に正しい向きに回します。\n"
         "画像の種類は拡張子で決まります。画像に - を指定すると標準入力から1枚読み、種類は先頭の"
         "バイトで決まります。\n"
         "@リスト を指定すると、リスト（ファイル、パイプ、<(...) など）から1行に1つずつ画像の名前を"
         "読みます（@- は標準入力）。\n"
         "\n"
         "  -o, --output ファイル    書き出すGIFファイル（必須）。- なら標準出力\n"
         "  -d, --delays 文字列      各フレームの表示時間（1/100秒、カンマ区切り）。既定 "
         "\"100,100,100,100\"\n"
         "                           空の項目は "
         "10。書いたとおりに使えない項目は警告して直します。\n"
         "                           2 未満はブラウザーでは 10 として表示されます\n"
         "      --fps N              -d の代わりに毎秒のフレーム数 "
         "1〜100（端数はフレームに振り分け、"
         "\n"
         "                           N 枚でちょうど1秒。50 を超えるとブラウザーでは遅くなります）\n"
         "  -l, --loop N             ループ回数（再生する回数）0〜65535（0 は無限、1 "
         "は1回だけ）。既定 0\n"
         "  -c, --clear [I:]X,Y      ピクセル X,Y の背景色の領域を透明にする。I: "
         "を付けるとフレーム I（0 から）だけ。\n"
         "                           繰り返し指定でき、指定順に適用します\n"
         "  -t, --tolerance N        透明にする色の差の上限 0〜765。既定 100\n"
         "      --matte 色           -c "
         "で透明にした部分の縁（背景と混ざった輪郭）から元の背景色を\n"
         "                           除き、この色（GIF "
         "を載せるページの色）と混ぜ直す。ほとんど背景\n"
         "                           の縁は透明にします。white、black、gray、red、green、blue、\n"
         "                           yellow か #RRGGBB、#RGB。-c が必要です\n"
         "      --fit 方法           大きさや縦横比の違う画像の収め方。pad "
         "は黒い余白の中央（既定）、\n"
         "                           transparent は透明な余白の中央、fill はキャンバスを覆うまで\n"
         "                           拡大・縮小して中央に置き、はみ出した部分を切り取ります\n"
         "      --keep-alpha         画像（PNG、GIF）の透明部分を保つ。不透明度が 128 未満の\n"
         "                           ピクセルは透明に、ほかは黒と混ぜずにその色で不透明にします\n"
         "                           （既定では透明部分を黒と混ぜて不透明にします）\n"
         "      --crop X,Y,W,H       すべてのフレームを、左上 X,Y から幅 W、高さ H "
         "の範囲に切り抜く\n"
         "                           （キャンバスのピクセル。-c "
         "の後、縮小の前）。範囲がキャンバス\n"
         "                           から少しでもはみ出すと使い方の誤りです\n"
         "      --scale F            書き出す大きさをキャンバスの F 倍にする（0 < F ≦ 1、0.5 "
         "や 50% など）\n"
         "      --width W            書き出す幅を W ピクセルにする（高さは縦横比を保って決まる）\n"
         "      --height H           書き出す高さを H ピクセルにする（幅は縦横比を保って決まる）\n"
         "                           3つのうち1つだけ指定できます。拡大はしません（キャンバスより"
         "\n"
         "                           大きな W、H はキャンバスの大きさ）。-c "
         "の位置は縮小前のキャンバス"
         "\n"
         "                           のピクセルです\n"
         "  -O, --optimize           変化した部分だけを各フレームに書き、ファイルを小さくする\n"
         "                           （静止した背景の多いアニメーション向け）\n"
         "      --lossy N            圧縮で色を少し変えてファイルを小さくする 0〜200（0 "
         "は変えない）。\n"
         "                           N は1ピクセルの色を変えてよい距離（RGB 各 0〜255、明るさの"
         "\n"
         "                           差を重く見る）。変えた分の半分を次のピクセルに持ち越すので"
         "\n"
         "                           面の色は保たれます。5〜10 "
         "ではほとんど目立ちません\n"
         "      --colors N           各フレームの色数の上限 2〜256（透明を含む）。既定 256\n"
         "      --max-size サイズ    "
         "ファイルをこの大きさ以下にする。大きさ、-O、--lossy、--colors\n"
         "                           を選んで、上限に収まるいちばんきれいなファイルを書きます。\n"
         "                           サイズはバイト数。K は 1000、M は 1000000（8M、1.5MB "
         "など）。\n"
         "                           --scale、--width、--height、--lossy、--colors "
         "とは一緒に使えません\n"
         "      --reverse            "
         "フレームを逆の順に書き出す（逆再生。表示時間もフレームとともに）\n"
         "      --bounce             往復させる: "
         "最後のフレームの後に、その前から2番目までを逆順に\n"
         "                           複製して足す（1,2,3,4 は 1,2,3,4,3,2）。--reverse "
         "と一緒なら\n"
         "                           逆順にしてから往復させます。-c の I は並べる前の順番です\n"
         "      --frames             GIF の全フレームをフレームにする（ブラウザーと同じ重ね方で、"
         "透明な\n"
         "                           ピクセルは透明のまま）。-d、--fps、-l がなければ表示時間と"
         "\n"
         "                           ループ回数は GIF のもの（最初の GIF のループ回数）。-c の I "
         "は\n"
         "                           展開したフレームの番号です\n"
         "  -q, --quiet              進行状況を表示しない\n"
         "      --info ファイル.gif   GIFファイルの構造を表示する（何も書き出さない）。- "
         "なら標準入力\n"
         "                           画像や -q 以外のオプションとは一緒に使えません\n"
         "  -h, --help               この説明を表示する\n"
         "  -V, --version            バージョンを表示する\n"
         "\n"
         "短いオプションはまとめて書けます（-qo 出力.gif）。-- より後ろの引数はすべて画像です"
         "（@ で始まっても）。\n"
         "終了コード: 0 成功、1 失敗、2 使い方の誤り\n";
}

std::variant<Options, UsageError> ParseArguments(const std::vector<std::string_view>& args) {
  // getopt_long wants writable C strings with the program name first, and may reorder them.
  std::vector<std::string> storage{"pellimo-cli"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  Options options;
  // Local flags for the -d and --fps clash; options.delaysGiven is set by either and cannot tell
  // them apart.
  bool fpsGiven = false;
  bool delaysGiven = false;
  // A count rather than a flag, so a repeated --info can be refused.
  int infoGiven = 0;
  std::string scaleOption;  // which of --scale, --width and --height was given
  std::string budgetClash;  // the first option given that --max-size chooses for itself
  // Only the first such option is kept, and the clash is checked after the loop, so --max-size may
  // come before or after it.
  const auto chosenByBudget = [&budgetClash](const char* name) {
    if (budgetClash.empty()) budgetClash = name;
  };
  const auto scaling = [&](const char* name,
                           const frames::ScaleRequest& request) -> std::optional<UsageError> {
    // Repeating the same scaling option is allowed, the later value winning; a different one is
    // refused at once.
    if (!scaleOption.empty() && scaleOption != name) {
      return UsageError{scaleOption + " と " + name + " は一緒に指定できません"};
    }
    scaleOption = name;
    options.scale = request;
    return std::nullopt;
  };
  std::string conversionOption;  // the first option given that --info has no use for
  // -q, -h, -V and --info itself are never recorded here, so they stay usable with --info.
  const auto converting = [&conversionOption](const char* name) {
    if (conversionOption.empty()) conversionOption = name;
  };
  optind = 0;  // 0, not 1: glibc then starts afresh, as each call is a new command line
  // Silences getopt's own messages; every problem is reported through a UsageError instead.
  opterr = 0;
  for (;;) {
    int longIndex = -1;
    const int opt = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, &longIndex);
    if (opt == -1) break;
    // optarg is null for options that take no value; value is then empty.
    const std::string value = optarg != nullptr ? optarg : "";
    // What the numeric options read: digits, signs and commas typed by a Japanese input
    // method come full-width. File names stay as given; messages quote the value as given.
    const std::string number = frames::FoldFullWidthForms(value);
    // The argument getopt last consumed, quoted only by the ':' and '?' messages below.
    const std::string typed = argv[static_cast<std::size_t>(optind - 1)];
    switch (opt) {
      case 'h':
        options.help = true;
        break;
      case 'V':
        options.version = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case kImageArgument:
        options.images.push_back(value);
        break;
      case 'O':
        options.optimize = true;
        converting("-O");
        break;
      case 'o':
        if (value.empty()) return UsageError{"出力ファイルの名前が空です"};
        options.outputPath = value;
        converting("-o");
        break;
      case kInfo:
        if (value.empty()) return UsageError{"--info のファイル名が空です"};
        options.infoPath = value;
        ++infoGiven;
        break;
      case 'd':
        // The folded text is stored unparsed; FrameDelays reads it later, and DelayWarnings
        // reports the items it cannot use as typed.
        options.delayText = number;
        delaysGiven = true;
        options.delaysGiven = true;
        converting("-d");
        break;
      case kFps: {
        const auto fps = ParseDecimal(number, 1, kMaxFps);
        if (!fps) return UsageError{"--fps は 1〜100 の整数で指定してください: " + value};
        options.fps = static_cast<std::int32_t>(*fps);
        fpsGiven = true;
        options.delaysGiven = true;
        converting("--fps");
        break;
      }
      case 'l': {
        const auto loops = ParseDecimal(number, 0, 65535);
        if (!loops) return UsageError{"ループ回数は 0〜65535 の整数で指定してください: " + value};
        // The 0 to 65535 range fits uint16 exactly.
        options.loopCount = static_cast<std::uint16_t>(*loops);
        options.loopGiven = true;
        converting("-l");
        break;
      }
      case 't': {
        const auto tolerance = ParseDecimal(number, 0, 765);
        if (!tolerance) return UsageError{"許容差は 0〜765 の整数で指定してください: " + value};
        options.tolerance = static_cast<std::int32_t>(*tolerance);
        converting("-t");
        break;
      }
      case 'c': {
        const auto clear = ParseClear(number);
        if (!clear)
          return UsageError{"透明にする位置は X,Y または I:X,Y で指定してください: " + value};
        // Each -c is appended, keeping the order in which the clears are applied.
        options.clears.push_back(*clear);
        converting("-c");
        break;
      }
      case kScale: {
        const auto factor = ParseScaleFactor(number);
        if (!factor) {
          return UsageError{
              "--scale は 0 より大きく 1 以下の数（0.5 など）か 100% 以下の百分率（50% "
              "など）で指定してください: " +
              value};
        }
        // scaling sets options.scale; on a clash it returns before the option is recorded.
        if (auto clash = scaling("--scale", frames::ScaleFactor{*factor})) return *clash;
        converting("--scale");
        chosenByBudget("--scale");
        break;
      }
      case kWidth:
      case kHeight: {
        const bool width = opt == kWidth;
        const char* name = width ? "--width" : "--height";
        const auto side = ParseDecimal(number, 1, kMaxScaledSide);
        if (!side) {
          return UsageError{std::string(name) +
                            " は 1〜65535 の整数（ピクセル）で指定してください: " + value};
        }
        const auto pixels = static_cast<std::int32_t>(*side);
        const frames::ScaleRequest request =
            width ? frames::ScaleRequest{frames::ScaleToWidth{pixels}}
                  : frames::ScaleRequest{frames::ScaleToHeight{pixels}};
        if (auto clash = scaling(name, request)) return *clash;
        converting(name);
        chosenByBudget(name);
        break;
      }
      case kLossy: {
        const auto level = ParseDecimal(number, 0, frames::kMaxLossyLevel);
        if (!level) return UsageError{"--lossy は 0〜200 の整数で指定してください: " + value};
        options.settings.lossy = static_cast<std::int32_t>(*level);
        converting("--lossy");
        chosenByBudget("--lossy");
        break;
      }
      case kColours: {
        const auto colours = ParseDecimal(number, frames::kMinColourCount, frames::kMaxColourCount);
        if (!colours) return UsageError{"--colors は 2〜256 の整数で指定してください: " + value};
        options.settings.colours = static_cast<std::int32_t>(*colours);
        converting("--colors");
        chosenByBudget("--colors");
        break;
      }
      case kMaxSize: {
        const auto bytes = ParseByteSize(number);
        if (!bytes) {
          return UsageError{
              "--max-size はバイト数で指定してください（8000000、8M、1.5MB、500K など。K は 1000、"
              "M は 1000000）: " +
              value};
        }
        options.maxBytes = static_cast<std::size_t>(*bytes);
        converting("--max-size");
        break;
      }
      case kReverse:
        options.reverse = true;
        converting("--reverse");
        break;
      case kBounce:
        options.bounce = true;
        converting("--bounce");
        break;
      case kMatte: {
        const auto colour = ParseColour(number);
        if (!colour) {
          return UsageError{
              "--matte は色の名前（white、black、gray、red、green、blue、yellow）か #RRGGBB、#RGB "
              "で指定してください: " +
              value};
        }
        options.matte = *colour;
        converting("--matte");
        break;
      }
      case kKeepAlpha:
        options.fit.keepAlpha = true;
        converting("--keep-alpha");
        break;
      case kFit:
        if (number == "pad") {
          options.fit.mode = frames::FitMode::Pad;
        } else if (number == "transparent") {
          options.fit.mode = frames::FitMode::Transparent;
        } else if (number == "fill") {
          options.fit.mode = frames::FitMode::Fill;
        } else {
          return UsageError{"--fit は pad、transparent、fill のどれかで指定してください: " + value};
        }
        converting("--fit");
        break;
      case kCrop: {
        const auto crop = ParseCrop(number);
        if (!crop) {
          return UsageError{
              "--crop は X,Y,W,H（キャンバスのピクセル。W と H は 1 以上）で指定してください: " +
              value};
        }
        options.crop = *crop;
        converting("--crop");
        break;
      }
      case kFrames:
        options.frames = true;
        converting("--frames");
        break;
      // A required value is missing, reported so because of the ':' after '-' in kShortOptions;
      // typed is then the option itself.
      case ':':
        return UsageError{"オプション " + typed + " には値が必要です"};
      default:  // '?'
        // optopt 0 marks a long option getopt could not resolve; its name is cut at '=' and
        // matched against the table to tell an ambiguous abbreviation from an unknown word.
        if (optopt == 0) {
          // An unknown long option, or an abbreviation of more than one.
          const std::string name = typed.substr(0, typed.find('='));
          const std::vector<std::string> meant = name.starts_with("--")
                                                     ? LongOptionsStartingWith(name.substr(2))
                                                     : std::vector<std::string>{};
          // No match, or just one, falls back to the unknown-option message.
          if (meant.size() < 2) return UsageError{"不明なオプションです: " + typed};
          std::string list;
          for (const std::string& m : meant) list += (list.empty() ? "" : "、") + m;
          return UsageError{"オプション " + name + " はあいまいです（" + list + " のどれか）"};
        }
        // A nonzero optopt that is a long-only code or a known letter means a value was given to
        // an option that takes none, as in --help=x; kOptionLetters skips the leading "-:" so
        // those two characters never count as letters.
        if (optopt >= 256 || std::strchr(kShortOptions + kOptionLetters, optopt) != nullptr)
          return UsageError{"オプション " + typed + " は値を取りません"};
        // Otherwise optopt is a short letter that is not in the table.
        return UsageError{"不明なオプションです: -" + std::string(1, static_cast<char>(optopt))};
    }
  }
  // What is left came after "--", in its order.
  for (int i = optind; i < argc; ++i) {
    options.images.emplace_back(argv[static_cast<std::size_t>(i)]);
    ++options.namesAfterDashes;
  }
  // The combination checks run after every argument, so the order of the options does not matter,
  // and they are reported even with -h or -V.
  if (fpsGiven && delaysGiven) return UsageError{"-d と --fps は一緒に指定できません"};
  if (options.maxBytes && !budgetClash.empty()) {
    return UsageError{"--max-size と " + budgetClash + " は一緒に指定できません"};
  }

  // Help and version need neither -o nor images.
  if (options.help || options.version) return options;
  // --info is handled before the conversion requirements, so it needs no -o; its problems are
  // reported in this order: repeated, a conversion option, an image.
  if (infoGiven > 0) {
    if (infoGiven > 1) return UsageError{"--info は1回しか指定できません"};
    if (!conversionOption.empty()) {
      return UsageError{"--info と " + conversionOption + " は一緒に指定できません"};
    }
    if (!options.images.empty()) {
      return UsageError{"--info と画像 \"" + options.images[0] + "\" は一緒に指定できません"};
    }
    return options;
  }
  // --matte only adjusts the edges of cleared areas, so it needs at least one -c.
  if (options.matte && options.clears.empty()) {
    return UsageError{"--matte は -c で透明にした部分の縁をなじませます。-c を指定してください"};
  }
  if (options.outputPath.empty()) return UsageError{"出力ファイルを -o で指定してください"};
  if (options.images.empty()) return UsageError{"画像ファイルを1つ以上指定してください"};
  return options;
}

}  // namespace cli
