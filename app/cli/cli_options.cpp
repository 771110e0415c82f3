#include "app/cli/cli_options.h"

#include "frames/edit/delay.h"

namespace cli {

namespace {

// Numbers on the command line follow the same integer syntax as the delay text.
std::optional<std::int64_t> ParseRanged(std::string_view text, std::int64_t low,
                                        std::int64_t high) {
  const auto value = frames::ParseInteger(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return *value;
}

// "X,Y" or "I:X,Y".
std::optional<ClearRequest> ParseClear(std::string_view text) {
  ClearRequest request;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    const auto frame = ParseRanged(text.substr(0, colon), 0, INT32_MAX);
    if (!frame) return std::nullopt;
    request.frame = static_cast<std::int32_t>(*frame);
    text.remove_prefix(colon + 1);
  }
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = ParseRanged(text.substr(0, comma), 0, INT32_MAX);
  const auto y = ParseRanged(text.substr(comma + 1), 0, INT32_MAX);
  if (!x || !y) return std::nullopt;
  request.point = {static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
  return request;
}

}  // namespace

std::string UsageText() {
  return "使い方:\n"
         "  pellimo-cli -o 出力.gif [-d 表示時間] [-l ループ回数] [-c [I:]X,Y]... [-t 許容差] [-q] "
         "画像...\n"
         "  pellimo-cli --info ファイル.gif\n"
         "\n"
         "画像（PNG、JPEG、BMP、GIF）を1枚ずつフレームにして、無限ループのアニメーションGIFを書き出"
         "します。\n"
         "キャンバスは最初の画像の大きさで、ほかの画像は縦横比を保って中央に収めます。\n"
         "\n"
         "  -o, --output ファイル    書き出すGIFファイル（必須）\n"
         "  -d, --delays 文字列      各フレームの表示時間（1/100秒、カンマ区切り）。既定 "
         "\"100,100,100,100\"\n"
         "  -l, --loop N             ループ回数 0〜65535（0 は無限）。既定 0\n"
         "  -c, --clear [I:]X,Y      ピクセル X,Y の背景色の領域を透明にする。I: "
         "を付けるとフレーム I（0 から）だけ。\n"
         "                           繰り返し指定でき、指定順に適用します\n"
         "  -t, --tolerance N        透明にする色の差の上限 0〜765。既定 100\n"
         "  -q, --quiet              進行状況を表示しない\n"
         "      --info ファイル.gif   GIFファイルの構造を表示する（何も書き出さない）\n"
         "  -h, --help               この説明を表示する\n"
         "      --version            バージョンを表示する\n"
         "\n"
         "終了コード: 0 成功、1 失敗、2 使い方の誤り\n";
}

std::variant<Options, UsageError> ParseArguments(const std::vector<std::string_view>& args) {
  Options options;
  bool endOfOptions = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (endOfOptions || arg == "-" || !arg.starts_with('-')) {
      options.images.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }

    // "--name=value" and "-xVALUE" carry the value inline.
    std::string_view name = arg;
    std::optional<std::string_view> inlineValue;
    if (arg.starts_with("--")) {
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      inlineValue = arg.substr(2);
    }
    auto value = [&]() -> std::optional<std::string_view> {
      if (inlineValue) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto missing = [&] {
      return UsageError{"オプション " + std::string(name) + " には値が必要です"};
    };

    if (name == "-h" || name == "--help") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "-q" || name == "--quiet") {
      options.quiet = true;
    } else if (name == "-o" || name == "--output") {
      const auto v = value();
      if (!v || v->empty()) return missing();
      options.outputPath = std::string(*v);
    } else if (name == "--info") {
      const auto v = value();
      if (!v || v->empty()) return missing();
      options.infoPath = std::string(*v);
    } else if (name == "-d" || name == "--delays") {
      const auto v = value();
      if (!v) return missing();
      options.delayText = std::string(*v);
    } else if (name == "-l" || name == "--loop") {
      const auto v = value();
      if (!v) return missing();
      const auto loops = ParseRanged(*v, 0, 65535);
      if (!loops)
        return UsageError{"ループ回数は 0〜65535 の整数で指定してください: " + std::string(*v)};
      options.loopCount = static_cast<std::uint16_t>(*loops);
    } else if (name == "-t" || name == "--tolerance") {
      const auto v = value();
      if (!v) return missing();
      const auto tolerance = ParseRanged(*v, 0, 765);
      if (!tolerance)
        return UsageError{"許容差は 0〜765 の整数で指定してください: " + std::string(*v)};
      options.tolerance = static_cast<std::int32_t>(*tolerance);
    } else if (name == "-c" || name == "--clear") {
      const auto v = value();
      if (!v) return missing();
      const auto clear = ParseClear(*v);
      if (!clear)
        return UsageError{"透明にする位置は X,Y または I:X,Y で指定してください: " +
                          std::string(*v)};
      options.clears.push_back(*clear);
    } else {
      return UsageError{"不明なオプションです: " + std::string(arg)};
    }
  }

  if (options.help || options.version) return options;
  if (!options.infoPath.empty()) {
    if (!options.outputPath.empty() || !options.images.empty() || !options.clears.empty()) {
      return UsageError{"--info はほかの引数と一緒に指定できません"};
    }
    return options;
  }
  if (options.outputPath.empty()) return UsageError{"出力ファイルを -o で指定してください"};
  if (options.images.empty()) return UsageError{"画像ファイルを1つ以上指定してください"};
  return options;
}

}  // namespace cli
