#include "app/cli/cli_options.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>

#include "frames/edit/delay.h"

namespace cli {

namespace {

// Values for the options that have no short form; above every character getopt can return.
enum LongOnly : int { kInfo = 256, kFps };

constexpr char kShortOptions[] = ":ho:d:l:c:t:qOV";  // the leading ':' reports a missing value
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
    {nullptr, 0, nullptr, 0},
};

// Plain decimal digits only (full-width ones already read as ASCII): the hexadecimal forms of
// the delay text ("$10" is 16) would surprise anyone typing a count, and a sign has no place
// in a count.
std::optional<std::int64_t> ParseDecimal(std::string_view text, std::int64_t low,
                                         std::int64_t high) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "X,Y" or "I:X,Y".
std::optional<ClearRequest> ParseClear(std::string_view text) {
  ClearRequest request;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    const auto frame = ParseDecimal(text.substr(0, colon), 0, INT32_MAX);
    if (!frame) return std::nullopt;
    request.frame = static_cast<std::int32_t>(*frame);
    text.remove_prefix(colon + 1);
  }
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = ParseDecimal(text.substr(0, comma), 0, INT32_MAX);
  const auto y = ParseDecimal(text.substr(comma + 1), 0, INT32_MAX);
  if (!x || !y) return std::nullopt;
  request.point = {static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
  return request;
}

constexpr std::int64_t kMaxFps = 100;  // a faster rate would need a delay below 1/100 s

}  // namespace

std::int32_t DelayForFps(std::int32_t fps) {
  // round(100 / fps) with halves rounded up, in integers.
  return (200 + fps) / (2 * fps);
}

std::vector<std::string> DelayWarnings(std::string_view delayText) {
  std::vector<std::string> warnings;
  for (const std::string& item : frames::SplitDelayText(delayText)) {
    const std::string_view trimmed = frames::TrimBlanks(item);
    if (trimmed.empty() || frames::ParseInteger(trimmed)) continue;
    warnings.push_back("表示時間の \"" + std::string(trimmed) + "\" は整数ではないため " +
                       std::to_string(frames::kDefaultDelayCs) + " とします");
  }
  return warnings;
}

std::vector<std::string> SplitListLines(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) names.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return names;
}

std::string UsageLine() { return "使い方: pellimo-cli -o 出力.gif [オプション]... 画像..."; }

std::string UsageText() {
  return "使い方:\n"
         "  pellimo-cli -o 出力.gif [-d 表示時間 | --fps N] [-l ループ回数] [-c [I:]X,Y]... "
         "[-t 許容差] [-O] [-q] 画像...\n"
         "  pellimo-cli --info ファイル.gif\n"
         "\n"
         "画像（PNG、JPEG、BMP、GIF）を1枚ずつフレームにして、無限ループのアニメーションGIFを書き出"
         "します。\n"
         "キャンバスは最初の画像の大きさで、ほかの画像は縦横比を保って中央に収めます。\n"
         "向きのタグ（Exif、eXIf）が付いた写真は、先に正しい向きに回します。\n"
         "画像の種類は拡張子で決まります。画像に - を指定すると標準入力から1枚読み、種類は先頭の"
         "バイトで決まります。\n"
         "@リスト を指定すると、ファイル リスト から1行に1つずつ画像の名前を読みます（@- "
         "は標準入力）。\n"
         "\n"
         "  -o, --output ファイル    書き出すGIFファイル（必須）。- なら標準出力\n"
         "  -d, --delays 文字列      各フレームの表示時間（1/100秒、カンマ区切り）。既定 "
         "\"100,100,100,100\"\n"
         "      --fps N              -d の代わりに毎秒のフレーム数 1〜100（表示時間は 100/N "
         "を四捨五入）\n"
         "  -l, --loop N             ループ回数（再生する回数）0〜65535（0 は無限、1 "
         "は1回だけ）。既定 0\n"
         "  -c, --clear [I:]X,Y      ピクセル X,Y の背景色の領域を透明にする。I: "
         "を付けるとフレーム I（0 から）だけ。\n"
         "                           繰り返し指定でき、指定順に適用します\n"
         "  -t, --tolerance N        透明にする色の差の上限 0〜765。既定 100\n"
         "  -O, --optimize           変化した部分だけを各フレームに書き、ファイルを小さくする\n"
         "                           （静止した背景の多いアニメーション向け）\n"
         "  -q, --quiet              進行状況を表示しない\n"
         "      --info ファイル.gif   GIFファイルの構造を表示する（何も書き出さない）。- "
         "なら標準入力\n"
         "  -h, --help               この説明を表示する\n"
         "  -V, --version            バージョンを表示する\n"
         "\n"
         "短いオプションはまとめて書けます（-qo 出力.gif）。-- より後ろの引数はすべて画像です。\n"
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
  bool fpsGiven = false;
  bool delaysGiven = false;
  optind = 0;  // 0, not 1: glibc then starts afresh, as each call is a new command line
  opterr = 0;
  for (;;) {
    int longIndex = -1;
    const int opt = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, &longIndex);
    if (opt == -1) break;
    const std::string value = optarg != nullptr ? optarg : "";
    // What the numeric options read: digits, signs and commas typed by a Japanese input
    // method come full-width. File names stay as given; messages quote the value as given.
    const std::string number = frames::FoldFullWidthForms(value);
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
      case 'O':
        options.optimize = true;
        break;
      case 'o':
        if (value.empty()) return UsageError{"出力ファイルの名前が空です"};
        options.outputPath = value;
        break;
      case kInfo:
        if (value.empty()) return UsageError{"--info のファイル名が空です"};
        options.infoPath = value;
        break;
      case 'd':
        options.delayText = number;
        delaysGiven = true;
        break;
      case kFps: {
        const auto fps = ParseDecimal(number, 1, kMaxFps);
        if (!fps) return UsageError{"--fps は 1〜100 の整数で指定してください: " + value};
        options.delayText = std::to_string(DelayForFps(static_cast<std::int32_t>(*fps)));
        fpsGiven = true;
        break;
      }
      case 'l': {
        const auto loops = ParseDecimal(number, 0, 65535);
        if (!loops) return UsageError{"ループ回数は 0〜65535 の整数で指定してください: " + value};
        options.loopCount = static_cast<std::uint16_t>(*loops);
        break;
      }
      case 't': {
        const auto tolerance = ParseDecimal(number, 0, 765);
        if (!tolerance) return UsageError{"許容差は 0〜765 の整数で指定してください: " + value};
        options.tolerance = static_cast<std::int32_t>(*tolerance);
        break;
      }
      case 'c': {
        const auto clear = ParseClear(number);
        if (!clear)
          return UsageError{"透明にする位置は X,Y または I:X,Y で指定してください: " + value};
        options.clears.push_back(*clear);
        break;
      }
      case ':':
        return UsageError{"オプション " + typed + " には値が必要です"};
      default:  // '?'
        if (optopt == 0) return UsageError{"不明なオプションです: " + typed};
        if (optopt >= 256 || std::strchr(kShortOptions + 1, optopt) != nullptr)
          return UsageError{"オプション " + typed + " は値を取りません"};
        return UsageError{"不明なオプションです: -" + std::string(1, static_cast<char>(optopt))};
    }
  }
  for (int i = optind; i < argc; ++i)
    options.images.emplace_back(argv[static_cast<std::size_t>(i)]);
  if (fpsGiven && delaysGiven) return UsageError{"-d と --fps は一緒に指定できません"};

  if (options.help || options.version) return options;
  if (!options.infoPath.empty()) {
    if (!options.outputPath.empty() || !options.images.empty() || !options.clears.empty()) {
      return UsageError{"--info はほかの引数と一緒に指定できません"};
    }
    return options;
  }
  if (options.outputPath.empty()) return UsageError{"出力ファイルを -o で指定してください"};
  if (options.images.empty()) return UsageError{"画像ファイルを1つ以上指定してください"};
  options.warnings = DelayWarnings(options.delayText);
  return options;
}

}  // namespace cli
