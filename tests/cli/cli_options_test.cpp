/*
 * Tests the command-line parser ParseArguments and the helpers that read its result: FrameDelays,
 * FpsDelay, DelayWarnings, PlayOrder, ParseColour and SplitListLines. Each test builds an argument
 * list, parses it into a variant holding either Options or a UsageError, then checks fields of the
 * Options, the output of a helper given that Options and a frame or image count, or a fragment of
 * the error message. Most tests are tables of cases run in a loop under SCOPED_TRACE, so a failure
 * names the command line that caused it. No state is shared between tests, and every Parse call
 * starts from nothing.
 */
#include "app/cli/cli_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <variant>

#include "frames/edit/delay.h"
#include "frames/frame.h"

namespace {

// Lets tests pass a brace list of literals; the views point into string literals, so they outlive
// the parse.
std::variant<cli::Options, cli::UsageError> Parse(std::vector<std::string_view> args) {
  return cli::ParseArguments(args);
}

// Builds trace text only: each argument is followed by a space, so {"-o", "x"} becomes "-o x "
// with a trailing space.
std::string Joined(const std::vector<std::string_view>& args) {
  std::string joined;
  for (auto a : args) joined += std::string(a) + " ";
  return joined;
}

// One command line uses nearly every option in every value form: a separate argument, "=value", a
// value attached to a short option ("-c2:3,4"), and full-width digits.
TEST(ParseArguments, ReadsEveryOption) {
  const auto parsed =
      Parse({"-o",           "out.gif",  "-d",          "20,30",     "--loop=3", "-c",
             "1,2",          "-c2:3,4",  "-t",          "0",         "-q",       "-O",
             "--lossy",      "２０",     "--colors=64", "--reverse", "--bounce", "--crop",
             "１,2,30,４０", "--frames", "a.png",       "--",        "-b.jpg"});
  ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed));
  const auto& o = std::get<cli::Options>(parsed);
  EXPECT_EQ(o.outputPath, "out.gif");
  EXPECT_EQ(o.delayText, "20,30");
  EXPECT_EQ(o.loopCount, 3);
  EXPECT_EQ(o.tolerance, 0);
  EXPECT_TRUE(o.quiet);
  EXPECT_TRUE(o.optimize);
  // --lossy takes the full-width "２０" as 20 and --colors=64 gives 64; together they form the
  // settings pair.
  EXPECT_EQ(o.settings, (frames::GifSettings{20, 64}));
  ASSERT_EQ(o.clears.size(), 2u);
  // "-c 1,2" names no frame and stores -1, while "-c2:3,4" stores frame 2 with point (3,4).
  EXPECT_EQ(o.clears[0].frame, -1);
  EXPECT_EQ(o.clears[0].point, (frames::PixelPoint{1, 2}));
  EXPECT_EQ(o.clears[1].frame, 2);
  EXPECT_EQ(o.clears[1].point, (frames::PixelPoint{3, 4}));
  // "-b.jpg" comes after "--", so it is an image rather than an option, and it is the one name
  // counted in namesAfterDashes.
  EXPECT_EQ(o.images, (std::vector<std::string>{"a.png", "-b.jpg"}));
  EXPECT_EQ(o.namesAfterDashes, 1u);
  // --fps was not given, so fps stays 0 while -d supplies the delays.
  EXPECT_EQ(o.fps, 0);
  EXPECT_TRUE(o.reverse);
  EXPECT_TRUE(o.bounce);
  EXPECT_EQ(o.crop, (std::optional<frames::PixelRect>{{1, 2, 30, 40}}));
  EXPECT_TRUE(o.frames);
  EXPECT_TRUE(o.delaysGiven);
  EXPECT_TRUE(o.loopGiven);
}

// Only -o and one image are given, so every other field shows the value the parser starts with.
TEST(ParseArguments, DefaultsMatchTheWindow) {
  const auto parsed = Parse({"-o", "x.gif", "a.png"});
  const auto& o = std::get<cli::Options>(parsed);
  EXPECT_EQ(o.delayText, "100,100,100,100");
  EXPECT_EQ(o.loopCount, 0);
  EXPECT_EQ(o.tolerance, 100);
  EXPECT_FALSE(o.optimize);
  // With neither --lossy nor --colors, the settings report Exact().
  EXPECT_TRUE(o.settings.Exact());
  EXPECT_FALSE(o.reverse);
  EXPECT_FALSE(o.bounce);
  EXPECT_FALSE(o.crop);
  // With --frames a GIF's own delays and loop count apply unless these are given.
  EXPECT_FALSE(o.frames);
  EXPECT_FALSE(o.delaysGiven);
  EXPECT_FALSE(o.loopGiven);
}

// --fps stands for the delays as -d does, so a GIF's own delays give way to it too.
TEST(ParseArguments, FpsGivesTheDelays) {
  // --frames plus --fps without -d still sets delaysGiven, because --fps supplies the delays;
  // loopGiven stays false because no -l was given.
  const auto parsed = Parse({"-o", "x.gif", "--frames", "--fps", "12", "a.gif"});
  const auto& o = std::get<cli::Options>(parsed);
  EXPECT_TRUE(o.delaysGiven);
  EXPECT_FALSE(o.loopGiven);
}

// namesAfterDashes defaults to 0 in the Case struct, so only the cases that use "--" spell it out.
TEST(ParseArguments, ReadsTheCommandLineAsGetoptDoes) {
  struct Case {
    std::vector<std::string_view> args;
    std::string output;
    std::vector<std::string> images;
    bool quiet;
    std::uint16_t loops;
    std::size_t namesAfterDashes = 0;
  };
  // Example: "-ql7" is -q, then -l with "7" attached, so loops is 7. "-o - - -- -q -l" writes to
  // "-", and the images are "-", "-q" and "-l", two of which follow "--".
  const Case cases[] = {
      // Bundled short options, the last one taking the next argument or the rest.
      {{"-qo", "out.gif", "a.png"}, "out.gif", {"a.png"}, true, 0},
      {{"-qoout.gif", "a.png"}, "out.gif", {"a.png"}, true, 0},
      {{"-ql7", "-o", "x.gif", "a.png"}, "x.gif", {"a.png"}, true, 7},
      // Options after images, "=" values, abbreviated long names.
      {{"a.png", "b.png", "--output=x.gif", "--qui"}, "x.gif", {"a.png", "b.png"}, true, 0},
      // "-" is an image (standard input) and standard output; "--" ends the options.
      {{"-o", "-", "-", "--", "-q", "-l"}, "-", {"-", "-q", "-l"}, false, 0, 2},
      {{"-o", "x.gif", "@list.txt", "@-"}, "x.gif", {"@list.txt", "@-"}, false, 0},
      // Images keep their order around options and "--"; those after it are names.
      {{"@a", "-o", "x.gif", "b", "--", "@c", "-"}, "x.gif", {"@a", "b", "@c", "-"}, false, 0, 2},
      {{"a.png", "-qo", "x.gif", "--", "-ox.gif"}, "x.gif", {"a.png", "-ox.gif"}, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const auto parsed = Parse(c.args);
    // The message is built only when the assertion fails, which is exactly when parsed holds a
    // UsageError, so std::get finds the alternative it asks for.
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed))
        << std::get<cli::UsageError>(parsed).message;
    const auto& o = std::get<cli::Options>(parsed);
    EXPECT_EQ(o.outputPath, c.output);
    EXPECT_EQ(o.images, c.images);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.loopCount, c.loops);
    EXPECT_EQ(o.namesAfterDashes, c.namesAfterDashes);
  }
}

// A Japanese input method types full-width digits, signs and commas; every option that takes
// a number reads them as their ASCII forms.
TEST(ParseArguments, ReadsFullWidthFormsAsAscii) {
  // Each case is run against four images, so delays lists all four frames. When there are more
  // frames than items, the last item repeats: "50,20" gives 50,20,20,20.
  struct Case {
    std::vector<std::string_view> args;
    std::string delayText;
    std::vector<std::int32_t> delays;  // of four frames
    std::uint16_t loops;
    std::int32_t tolerance;
    std::vector<cli::ClearRequest> clears;
  };
  const std::string defaultText = "100,100,100,100";
  const std::vector<std::int32_t> defaultDelays = {100, 100, 100, 100};
  // "＄１４,ｘ１Ｅ" reads as "$14,x1E", two hexadecimal forms, giving 20 and 30. "0３" is read as 3, so a
  // leading zero is allowed. --fps 25 gives 100/25 = 4 per frame.
  const Case cases[] = {
      {{"-d", "５０，２０"}, "50,20", {50, 20, 20, 20}, 0, 100, {}},
      {{"--delays=＄１４,ｘ１Ｅ"}, "$14,x1E", {20, 30, 30, 30}, 0, 100, {}},
      {{"-l", "３"}, defaultText, defaultDelays, 3, 100, {}},
      {{"--loop=６５５３５"}, defaultText, defaultDelays, 65535, 100, {}},
      {{"-l", "0３"}, defaultText, defaultDelays, 3, 100, {}},
      {{"--fps", "２５"}, defaultText, {4, 4, 4, 4}, 0, 100, {}},
      {{"-t", "７６５"}, defaultText, defaultDelays, 0, 765, {}},
      {{"-c", "１：２，３", "-c", "４，５"},
       defaultText,
       defaultDelays,
       0,
       100,
       {{1, {2, 3}}, {-1, {4, 5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    std::vector<std::string_view> args = c.args;
    // The output and four images are appended so each case is a complete command line whose frame
    // count matches the four delays checked.
    args.insert(args.end(), {"-o", "x.gif", "a.png", "b.png", "c.png", "d.png"});
    const auto parsed = Parse(args);
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed))
        << std::get<cli::UsageError>(parsed).message;
    const auto& o = std::get<cli::Options>(parsed);
    EXPECT_EQ(o.delayText, c.delayText);
    EXPECT_EQ(cli::FrameDelays(o, 4), c.delays);
    EXPECT_EQ(o.loopCount, c.loops);
    EXPECT_EQ(o.tolerance, c.tolerance);
    ASSERT_EQ(o.clears.size(), c.clears.size());
    for (std::size_t i = 0; i < c.clears.size(); ++i) {
      EXPECT_EQ(o.clears[i].frame, c.clears[i].frame);
      EXPECT_EQ(o.clears[i].point, c.clears[i].point);
    }
    // Every case here yields whole delays of at least 2, so there is nothing to warn about.
    EXPECT_TRUE(cli::DelayWarnings(o, 4).empty());
  }
}

// Each case only has to contain its message fragment. A short fragment such as the one for the
// loop count accepts any wording around it, while a long fragment pins the whole message,
// including the value quoted as typed.
TEST(ParseArguments, RefusesUnusableCommandLines) {
  struct Case {
    std::vector<std::string_view> args;
    const char* message;
  };
  // Worked case: "1.0000001M" is 1000000.1 bytes, which is not whole, so it is refused. "--op"
  // matches only --optimize, so parsing goes on and fails for the missing output path. "-qo" with
  // no following argument names the whole bundle in its message.
  const Case cases[] = {
      {{}, "出力ファイル"},
      {{"a.png"}, "出力ファイル"},
      {{"-o", "x.gif"}, "画像ファイル"},
      {{"-o"}, "オプション -o には値が必要です"},
      {{"a.png", "--output"}, "オプション --output には値が必要です"},
      {{"-qo"}, "オプション -qo には値が必要です"},
      {{"-o", "", "a.png"}, "空"},
      {{"-o", "x.gif", "-l", "65536", "a.png"}, "ループ回数"},
      {{"-o", "x.gif", "-l", "-1", "a.png"}, "ループ回数"},
      // Plain decimal only: the delay text's hexadecimal and signs are not counts.
      {{"-o", "x.gif", "-l", "$10", "a.png"}, "ループ回数"},
      {{"-o", "x.gif", "-l", "0x10", "a.png"}, "ループ回数"},
      {{"-o", "x.gif", "-l", "+3", "a.png"}, "ループ回数"},
      {{"-o", "x.gif", "-l", " 3", "a.png"}, "ループ回数"},
      {{"-o", "x.gif", "-l", "99999999999999999999", "a.png"}, "ループ回数"},
      // Full-width forms are read as ASCII, so the same rules hold; the message quotes the text
      // as typed.
      {{"-o", "x.gif", "-l", "＋３", "a.png"},
       "ループ回数は 0〜65535 の整数で指定してください: ＋３"},
      {{"-o", "x.gif", "-l", "－１", "a.png"}, "ループ回数"},
      {{"-o", "x.gif", "-l", "６５５３６", "a.png"}, "ループ回数"},
      {{"-o", "x.gif", "-l",
        "\xE3\x80\x80"
        "３",
        "a.png"},
       "ループ回数"},
      {{"-o", "x.gif", "--fps", "１０１", "a.png"},
       "--fps は 1〜100 の整数で指定してください: １０１"},
      {{"-o", "x.gif", "-c", "１；２", "a.png"}, "透明にする位置"},
      {{"-o", "x.gif", "-t", "766", "a.png"}, "許容差"},
      {{"-o", "x.gif", "-t", "$10", "a.png"}, "許容差"},
      {{"-o", "x.gif", "-c", "1", "a.png"}, "透明にする位置"},
      {{"-o", "x.gif", "-c", "1,-2", "a.png"}, "透明にする位置"},
      {{"-o", "x.gif", "-c", "x:1,2", "a.png"}, "透明にする位置"},
      {{"-o", "x.gif", "--fps", "0", "a.png"}, "--fps"},
      {{"-o", "x.gif", "--fps", "101", "a.png"}, "--fps"},
      {{"-o", "x.gif", "--fps", "12.5", "a.png"}, "--fps"},
      {{"-o", "x.gif", "--fps", "10", "-d", "5", "a.png"}, "-d と --fps"},
      {{"-o", "x.gif", "--lossy", "201", "a.png"},
       "--lossy は 0〜200 の整数で指定してください: 201"},
      {{"-o", "x.gif", "--lossy", "-1", "a.png"}, "--lossy は"},
      {{"-o", "x.gif", "--lossy", "a.png"}, "--lossy は"},
      {{"-o", "x.gif", "--colors", "1", "a.png"}, "--colors は 2〜256 の整数で指定してください: 1"},
      {{"-o", "x.gif", "--colors", "257", "a.png"}, "--colors は"},
      {{"--info", "a.gif", "--lossy", "5"}, "--info と --lossy は"},
      {{"--info", "a.gif", "--max-size", "5M"}, "--info と --max-size は"},
      {{"-o", "x.gif", "--max-size", "0", "a.png"},
       "--max-size はバイト数で指定してください（8000000、8M、1.5MB、500K など。K は 1000、M は "
       "1000000）: 0"},
      {{"-o", "x.gif", "--max-size", "8G", "a.png"}, "--max-size は"},
      {{"-o", "x.gif", "--max-size", "1.5", "a.png"}, "--max-size は"},
      {{"-o", "x.gif", "--max-size", "1.", "a.png"}, "--max-size は"},
      {{"-o", "x.gif", "--max-size", "M", "a.png"}, "--max-size は"},
      {{"-o", "x.gif", "--max-size", "-1M", "a.png"}, "--max-size は"},
      {{"-o", "x.gif", "--max-size", "1.0000001M", "a.png"}, "--max-size は"},
      {{"-o", "x.gif", "--max-size", "8M", "--lossy", "5", "a.png"},
       "--max-size と --lossy は一緒に指定できません"},
      {{"-o", "x.gif", "--colors", "16", "--max-size", "8M", "a.png"}, "--max-size と --colors は"},
      {{"-o", "x.gif", "--max-size", "8M", "--width", "100", "a.png"}, "--max-size と --width は"},
      {{"-o", "x.gif", "--scale", "50%", "--max-size", "8M", "a.png"}, "--max-size と --scale は"},
      {{"--info", "a.gif", "--colors", "5"}, "--info と --colors は"},
      {{"-o", "x.gif", "--frobnicate", "a.png"}, "不明なオプションです: --frobnicate"},
      // An abbreviation of more than one long option names them all; one of one is that one.
      {{"--o", "x.gif", "a.png"}, "オプション --o はあいまいです（--optimize、--output のどれか）"},
      {{"--o=x.gif", "a.png"}, "オプション --o はあいまいです（--optimize、--output のどれか）"},
      {{"--op", "a.png"}, "出力ファイル"},
      {{"--=x", "a.png"}, "不明なオプションです: --=x"},
      {{"-o", "x.gif", "-qz", "a.png"}, "不明なオプションです: -z"},
      {{"-o", "x.gif", "--quiet=yes", "a.png"}, "--quiet=yes は値を取りません"},
      // --info writes nothing, so every option of a conversion is a mistake; named is the first.
      {{"--info", "a.gif", "-o", "x.gif"}, "--info と -o は一緒に指定できません"},
      {{"-d", "5", "--info", "a.gif", "-l", "2"}, "--info と -d は一緒に指定できません"},
      {{"--info=a.gif", "--fps=10"}, "--info と --fps は"},
      {{"--info", "a.gif", "-O"}, "--info と -O は"},
      {{"--info", "a.gif", "--loop", "0"}, "--info と -l は"},
      {{"--info", "a.gif", "-t", "100"}, "--info と -t は"},
      {{"--info", "a.gif", "-c", "1,2"}, "--info と -c は"},
      {{"--info", "a.gif", "--reverse"}, "--info と --reverse は一緒に指定できません"},
      {{"--bounce", "--info", "a.gif"}, "--info と --bounce は一緒に指定できません"},
      {{"-o", "x.gif", "--bounce=yes", "a.png"}, "オプション --bounce=yes は値を取りません"},
      {{"-o", "x.gif", "--reverse=1", "a.png"}, "オプション --reverse=1 は値を取りません"},
      // A crop is a corner and a size of at least 1 x 1, in plain decimal.
      {{"-o", "x.gif", "--crop", "1,2,3", "a.png"},
       "--crop は X,Y,W,H（キャンバスのピクセル。W と H は 1 以上）で指定してください: 1,2,3"},
      {{"-o", "x.gif", "--crop", "1,2,3,4,5", "a.png"}, "--crop は"},
      {{"-o", "x.gif", "--crop", "0,0,0,4", "a.png"}, "--crop は"},
      {{"-o", "x.gif", "--crop", "0,0,4,0", "a.png"}, "--crop は"},
      {{"-o", "x.gif", "--crop", "-1,0,4,4", "a.png"}, "--crop は"},
      {{"-o", "x.gif", "--crop", "0,,4,4", "a.png"}, "--crop は"},
      {{"-o", "x.gif", "--crop", "0,0,4,4,", "a.png"}, "--crop は"},
      {{"-o", "x.gif", "--crop", "0,0,$4,4", "a.png"}, "--crop は"},
      {{"-o", "x.gif", "--crop", "0,0,2147483648,4", "a.png"}, "--crop は"},
      {{"-o", "x.gif", "--crop=", "a.png"}, "--crop は"},
      {{"--info", "a.gif", "--crop", "0,0,1,1"}, "--info と --crop は一緒に指定できません"},
      {{"--info", "a.gif", "--frames"}, "--info と --frames は一緒に指定できません"},
      {{"-o", "x.gif", "--frames=2", "a.gif"}, "オプション --frames=2 は値を取りません"},
      {{"-o", "x.gif", "--f", "a.gif"},
       "オプション --f はあいまいです（--fps、--fit、--frames のどれか）"},
      {{"--info", "a.gif", "b.gif"}, "--info と画像 \"b.gif\" は一緒に指定できません"},
      {{"--info", "a.gif", "--", "-"}, "--info と画像 \"-\" は"},
      {{"--info", "a.gif", "--info", "b.gif"}, "--info は1回しか指定できません"},
      {{"--info", "a.gif", "--matte", "white"}, "--info と --matte は"},
      {{"-o", "x.gif", "-c", "1,1", "--matte", "purple", "a.png"},
       "--matte は色の名前（white、black、gray、red、green、blue、yellow）か #RRGGBB、#RGB "
       "で指定してください: purple"},
      {{"-o", "x.gif", "-c", "1,1", "--matte", "a.png"}, "--matte は色の名前"},
      {{"-o", "x.gif", "-c", "1,1", "--matte", "#12345", "a.png"}, "--matte は色の名前"},
      {{"-o", "x.gif", "--matte", "white", "a.png"}, "-c を指定してください"},
      {{"--info", "a.gif", "--keep-alpha"}, "--info と --keep-alpha は"},
      {{"--info", "a.gif", "--fit", "fill"}, "--info と --fit は"},
      {{"-o", "x.gif", "--fit", "Fill", "a.png"},
       "--fit は pad、transparent、fill のどれかで指定してください: Fill"},
      {{"-o", "x.gif", "--fit", "a.png"}, "--fit は"},
      {{"-o", "x.gif", "--keep-alpha=yes", "a.png"}, "--keep-alpha=yes は値を取りません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const auto parsed = Parse(c.args);
    // Every case must fail to parse; a case that parses would fail here before its message is
    // checked.
    ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed));
    EXPECT_NE(std::get<cli::UsageError>(parsed).message.find(c.message), std::string::npos)
        << std::get<cli::UsageError>(parsed).message;
  }
}

// Frame i of --fps N ends at floor(100 (i + 1) / N): the rounding never adds up, and every N
// frames last exactly one second.
TEST(FpsDelay, SpreadsTheRoundingOverTheFrames) {
  // Worked example for fps 3: frames end at floor(100/3)=33, floor(200/3)=66 and floor(300/3)=100,
  // giving delays 33,33,34. For fps 8 the ends are 12, 25, 37 and 50, giving 12,13,12,13.
  const std::pair<std::int32_t, std::vector<std::int32_t>> cases[] = {
      {1, {100, 100}},          {3, {33, 33, 34, 33, 33, 34}},        {8, {12, 13, 12, 13}},
      {24, {4, 4, 4, 4, 4, 5}}, {30, {3, 3, 4, 3, 3, 4, 3, 3, 4, 3}}, {60, {1, 2, 2, 1, 2, 2}},
      {100, {1, 1, 1}},
  };
  for (const auto& [fps, delays] : cases) {
    SCOPED_TRACE(fps);
    cli::Options options;
    options.fps = fps;
    EXPECT_EQ(cli::FrameDelays(options, delays.size()), delays);
  }
  // Every rate from 1 to 100 is checked over 3*fps+1 frames: three whole seconds plus one frame
  // into the fourth.
  for (std::int32_t fps = 1; fps <= 100; ++fps) {
    SCOPED_TRACE(fps);
    cli::Options options;
    options.fps = fps;
    const std::size_t count = 3 * static_cast<std::size_t>(fps) + 1;
    const std::vector<std::int32_t> delays = cli::FrameDelays(options, count);
    ASSERT_EQ(delays.size(), count);
    std::int64_t elapsed = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // FrameDelays must agree frame by frame with FpsDelay, and the running total must equal the
      // floor formula. The values are non-negative, so integer division floors.
      ASSERT_EQ(delays[i], cli::FpsDelay(fps, i)) << i;
      elapsed += delays[i];
      ASSERT_EQ(elapsed, 100 * static_cast<std::int64_t>(i + 1) / fps) << i;
    }
  }
}

// The image of each written frame: --reverse first, then --bounce, whatever order they come in;
// a frame count of 2 or less has nothing to bounce back through.
TEST(PlayOrder, ReversesThenBounces) {
  using Order = std::vector<std::size_t>;
  // The images count is passed to PlayOrder on its own, separate from the single a.png on the
  // command line, so the order depends on that count and not on the parsed image list.
  struct Case {
    std::vector<std::string_view> options;
    std::size_t images;
    Order order;
  };
  // A bounce returns without repeating either end: four images give 0,1,2,3,2,1. Reverse is
  // applied before the bounce in both option orders, giving 3,2,1,0,1,2.
  const Case cases[] = {
      {{}, 3, {0, 1, 2}},
      {{"--reverse"}, 3, {2, 1, 0}},
      {{"--bounce"}, 4, {0, 1, 2, 3, 2, 1}},
      {{"--bounce", "--reverse"}, 4, {3, 2, 1, 0, 1, 2}},
      {{"--reverse", "--bounce"}, 4, {3, 2, 1, 0, 1, 2}},
      {{"--bounce"}, 2, {0, 1}},
      {{"--bounce"}, 1, {0}},
      {{"--reverse"}, 1, {0}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> args = c.options;
    args.insert(args.end(), {"-o", "x.gif", "a.png"});
    SCOPED_TRACE(Joined(args) + std::to_string(c.images));
    const auto parsed = Parse(args);
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed));
    EXPECT_EQ(cli::PlayOrder(std::get<cli::Options>(parsed), c.images), c.order);
  }
}

// Without --fps, FrameDelays follows the delay text exactly as frames::FrameDelays does. In
// "５,0,x", 0 is raised to 1 and "x" becomes the default 10; "x" is the last item, so it also fills
// frames 3 to 6.
TEST(FrameDelays, FollowTheDelayTextWithoutFps) {
  const auto parsed = Parse({"-o", "x.gif", "-d", "５,0,x", "a.png"});
  const auto& o = std::get<cli::Options>(parsed);
  EXPECT_EQ(o.delayText, "5,0,x");
  EXPECT_EQ(cli::FrameDelays(o, 7), (std::vector<std::int32_t>{5, 1, 10, 10, 10, 10, 10}));
  EXPECT_EQ(cli::FrameDelays(o, 7), frames::FrameDelays(o.delayText, 7));
  // A frame count of zero gives an empty list, whatever the delay text says.
  EXPECT_TRUE(cli::FrameDelays(o, 0).empty());
}

// One warning for each item some frame reads and the file does not hold as typed, with what
// it became; one for each delay under 2, which browsers stretch to 10.
TEST(DelayWarnings, NameEveryItemChangedAndEveryDelayBrowsersStretch) {
  // warnings is the exact, ordered list expected; the fragments are the text the program prints.
  struct Case {
    std::string_view delays;
    std::size_t frames;
    std::vector<std::string> warnings;
  };
  // The suffix shared by every warning about a delay under 2.
  const std::string browser = "未満のため、ブラウザーでは 1/10 秒で表示されます";
  // Quoted items are shown trimmed of surrounding spaces, as in " 65536 ". A delay of -5 gets two
  // warnings: one for being raised to 1, and one because 1 is still under 2. In "7,abc,0" with one
  // frame, only 7 is read, so no warning is given.
  const Case cases[] = {
      {"20,50", 2, {}},
      {"20,,$14, 30 ,", 9, {}},  // empty items are the default asked for; $14 is 20
      {"", 3, {}},
      {"65535,1000", 2, {}},
      {"0.5", 1, {"表示時間の \"0.5\" は整数ではないため 10 とします"}},
      {"50 20", 1, {"表示時間の \"50 20\" は整数ではないため 10 とします"}},
      {"20,abc,\"x,y\",40",
       4,
       {"表示時間の \"abc\" は整数ではないため 10 とします",
        "表示時間の \"x,y\" は整数ではないため 10 とします"}},
      {"２０，ａｂｃ，３０", 3, {"表示時間の \"abc\" は整数ではないため 10 とします"}},
      {" 65536 ,99999,$10000",
       3,
       {"表示時間の \"65536\" は上限を超えるため 65535 とします",
        "表示時間の \"99999\" は上限を超えるため 65535 とします",
        "表示時間の \"$10000\" は上限を超えるため 65535 とします"}},
      // Numbers that do not fit 32 bits are no number to the delay text: the default.
      {"99999999999,-99999999999,$123456789",
       3,
       {"表示時間の \"99999999999\" は大きすぎて読めないため 10 とします",
        "表示時間の \"-99999999999\" は大きすぎて読めないため 10 とします",
        "表示時間の \"$123456789\" は大きすぎて読めないため 10 とします"}},
      {"-5,0,1,2",
       4,
       {"表示時間の \"-5\" は 1 未満のため 1 とします",
        "表示時間の \"-5\"（フレーム 0）は 2 " + browser,
        "表示時間の \"0\" は 1 未満のため 1 とします",
        "表示時間の \"0\"（フレーム 1）は 2 " + browser,
        "表示時間の \"1\"（フレーム 2）は 2 " + browser}},
      {"$FFFFFFFF",
       1,
       {"表示時間の \"$FFFFFFFF\" は 1 未満のため 1 とします",
        "表示時間の \"$FFFFFFFF\"（フレーム 0）は 2 " + browser}},
      // The last item serves every later frame; items after the last frame are never read.
      {"5,1", 4, {"表示時間の \"1\"（フレーム 1〜3）は 2 " + browser}},
      {"5,1", 2, {"表示時間の \"1\"（フレーム 1）は 2 " + browser}},
      {"7,abc,0", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.delays) + " for " + std::to_string(c.frames));
    const auto parsed = Parse({"-o", "x.gif", "-d", c.delays, "a.png"});
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed));
    EXPECT_EQ(cli::DelayWarnings(std::get<cli::Options>(parsed), c.frames), c.warnings);
  }
}

// Above 50 frames a second some frames need a delay of 1: said once, with how many.
TEST(DelayWarnings, SayHowManyFramesOfAFastRateBrowsersStretch) {
  // The suffix shared by every warning about a fast frame rate.
  const std::string tail =
      " フレームの表示時間が 1/100 秒になり、ブラウザーではそれらが 1/10 秒で表示されます"
      "（ブラウザーで速さどおりに再生されるのは --fps 50 までです）";
  // Worked example for fps 60 over 10 frames: the frames end at 1,3,5,6,8,10,11,13,15,16, giving
  // delays 1,2,2,1,2,2,1,2,2,1, so four of them are 1. At fps 51 over 3 frames the ends are 1,3,5,
  // so one delay is 1. At fps 50 every delay is 2.
  const std::tuple<std::string_view, std::size_t, std::vector<std::string>> cases[] = {
      {"50", 200, {}},
      {"51", 3, {"--fps 51 では 3 フレーム中 1" + tail}},
      {"60", 10, {"--fps 60 では 10 フレーム中 4" + tail}},
      {"100", 1, {"--fps 100 では 1 フレーム中 1" + tail}},
      {"１００", 5, {"--fps 100 では 5 フレーム中 5" + tail}},
  };
  for (const auto& [fps, frames, warnings] : cases) {
    SCOPED_TRACE(fps);
    const auto parsed = Parse({"-o", "x.gif", "--fps", fps, "a.png"});
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed));
    EXPECT_EQ(cli::DelayWarnings(std::get<cli::Options>(parsed), frames), warnings);
  }
}

// Sizes as upload limits state them: K is 1,000 and M 1,000,000, in either case, with or
// without B, a fraction allowed while the bytes come out whole.
TEST(ParseArguments, ReadsTheMaxSizeAsUploadLimitsStateIt) {
  // ".5M" needs no leading digit and gives 500000; "0.5k" gives 500; "12b" is 12 bytes with a B
  // and no multiplier.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"900000", 900000}, {"8M", 8000000},       {"8m", 8000000},    {"8MB", 8000000},
      {"1.5MB", 1500000}, {"500K", 500000},      {"500kb", 500000},  {"0.5k", 500},
      {"1", 1},           {"１．５Ｍ", 1500000}, {"2.25M", 2250000}, {".5M", 500000},
      {"12b", 12},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = Parse({"-o", "x.gif", "--max-size", text, "a.png"});
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed))
        << std::get<cli::UsageError>(parsed).message;
    EXPECT_EQ(std::get<cli::Options>(parsed).maxBytes, bytes);
  }
  // Without --max-size, maxBytes stays empty rather than holding a size.
  EXPECT_FALSE(std::get<cli::Options>(Parse({"-o", "x.gif", "a.png"})).maxBytes.has_value());
}

TEST(ParseColour, ReadsNamesAndHexadecimal) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> colour;
  };
  // Names ignore case, and "grey" is accepted next to "gray". "#369" doubles each digit, so it
  // equals "#336699". A value needs its leading '#' and exactly three or six hexadecimal digits;
  // anything else gives nullopt.
  const Case cases[] = {
      {"white", frames::ColourValue(255, 255, 255)},
      {"White", frames::ColourValue(255, 255, 255)},
      {"grey", frames::ColourValue(128, 128, 128)},
      {"green", frames::ColourValue(0, 128, 0)},
      {"#336699", frames::ColourValue(0x33, 0x66, 0x99)},
      {"#A0b1C2", frames::ColourValue(0xa0, 0xb1, 0xc2)},
      {"#369", frames::ColourValue(0x33, 0x66, 0x99)},
      {"#000", frames::ColourValue(0, 0, 0)},
      {"336699", std::nullopt},
      {"#3366990", std::nullopt},
      {"#33669g", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"whitesmoke", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cli::ParseColour(c.text), c.colour);
  }
  // Full-width forms, as an input method types them, are read as ASCII like every value.
  const auto parsed = Parse({"-o", "x.gif", "-c", "1,1", "--matte=＃３３６６９９", "a.png"});
  ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed));
  EXPECT_EQ(std::get<cli::Options>(parsed).matte, frames::ColourValue(0x33, 0x66, 0x99));
  // Without --matte the matte stays nullopt.
  EXPECT_EQ(std::get<cli::Options>(Parse({"-o", "x.gif", "a.png"})).matte, std::nullopt);
}

TEST(ParseArguments, ReadsHowPicturesArrive) {
  struct Case {
    std::vector<std::string_view> args;
    frames::FitOptions fit;
  };
  // The default is Pad without keep-alpha. A later --fit replaces an earlier one, and --keep-alpha
  // takes effect wherever it appears.
  const Case cases[] = {
      {{"-o", "x.gif", "a.png"}, {frames::FitMode::Pad, false}},
      {{"-o", "x.gif", "--fit", "pad", "a.png"}, {frames::FitMode::Pad, false}},
      {{"-o", "x.gif", "--fit=transparent", "a.png"}, {frames::FitMode::Transparent, false}},
      {{"-o", "x.gif", "--fit", "ｆｉｌｌ", "--keep-alpha", "a.png"},
       {frames::FitMode::Fill, true}},
      {{"--keep-alpha", "-o", "x.gif", "--fit", "fill", "--fit", "pad", "a.png"},
       {frames::FitMode::Pad, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const auto parsed = Parse(c.args);
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed));
    EXPECT_EQ(std::get<cli::Options>(parsed).fit, c.fit);
  }
}

// These options parse without -o or any image, and -q may come before --info.
TEST(ParseArguments, HelpVersionAndInfoNeedNothingElse) {
  EXPECT_TRUE(std::get<cli::Options>(Parse({"--help"})).help);
  EXPECT_TRUE(std::get<cli::Options>(Parse({"-V"})).version);
  EXPECT_TRUE(std::get<cli::Options>(Parse({"--version"})).version);
  EXPECT_EQ(std::get<cli::Options>(Parse({"--info", "a.gif"})).infoPath, "a.gif");
  EXPECT_EQ(std::get<cli::Options>(Parse({"-q", "--info", "-"})).infoPath, "-");
}

// What each scale option asks for, typed plainly, as a percentage or full-width; the same
// option again replaces its value, as the other options do; none keeps the canvas's size.
TEST(ParseArguments, ReadsTheScaleOptions) {
  struct Case {
    std::vector<std::string_view> option;
    frames::ScaleRequest request;
  };
  // A percentage is divided by 100, so "12.5%" is 0.125. A repeated --width keeps the last value,
  // 65535.
  const Case cases[] = {
      {{"--scale", "0.5"}, frames::ScaleFactor{0.5}},
      {{"--scale", "50%"}, frames::ScaleFactor{0.5}},
      {{"--scale=.25"}, frames::ScaleFactor{0.25}},
      {{"--scale", "12.5%"}, frames::ScaleFactor{0.125}},
      {{"--scale", "1"}, frames::ScaleFactor{1.0}},
      {{"--scale", "100%"}, frames::ScaleFactor{1.0}},
      {{"--scale", "０．５"}, frames::ScaleFactor{0.5}},
      {{"--scale", "５０％"}, frames::ScaleFactor{0.5}},
      {{"--width", "６４"}, frames::ScaleToWidth{64}},
      {{"--width", "5", "--width", "65535"}, frames::ScaleToWidth{65535}},
      {{"--height=1"}, frames::ScaleToHeight{1}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> args = {"-o", "x.gif"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    args.push_back("a.png");
    SCOPED_TRACE(Joined(args));
    const auto parsed = Parse(args);
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed));
    const auto& scale = std::get<cli::Options>(parsed).scale;
    ASSERT_TRUE(scale.has_value());
    // The alternative index is compared first, so the std::get calls below read the alternative
    // the case expects.
    ASSERT_EQ(scale->index(), c.request.index());
    if (const auto* factor = std::get_if<frames::ScaleFactor>(&c.request)) {
      // EXPECT_DOUBLE_EQ allows for rounding in the parsed fraction.
      EXPECT_DOUBLE_EQ(std::get<frames::ScaleFactor>(*scale).factor, factor->factor);
    } else if (const auto* width = std::get_if<frames::ScaleToWidth>(&c.request)) {
      EXPECT_EQ(std::get<frames::ScaleToWidth>(*scale).width, width->width);
    } else {
      EXPECT_EQ(std::get<frames::ScaleToHeight>(*scale).height,
                std::get<frames::ScaleToHeight>(c.request).height);
    }
  }
  // Without any scale option, scale stays empty and the canvas keeps its size.
  EXPECT_FALSE(std::get<cli::Options>(Parse({"-o", "x.gif", "a.png"})).scale.has_value());
}

// Names are split on "\n" with any trailing "\r" dropped. Empty lines are skipped, and spaces, a
// leading '@' and a lone "-" are kept as part of a name. A last line without a newline still
// counts.
TEST(SplitListLines, OneNamePerLineInOrder) {
  EXPECT_EQ(cli::SplitListLines("b.png\na b.jpg\r\n\n@c.gif\n-\nlast"),
            (std::vector<std::string>{"b.png", "a b.jpg", "@c.gif", "-", "last"}));
  EXPECT_TRUE(cli::SplitListLines("").empty());
  EXPECT_TRUE(cli::SplitListLines("\n\r\n").empty());
  // A UTF-8 byte-order mark starts the text, not the first name; elsewhere it is kept.
  EXPECT_EQ(cli::SplitListLines("\xEF\xBB\xBF"
                                "a.png\r\n\xEF\xBB\xBF"
                                "b.png"),
            (std::vector<std::string>{"a.png",
                                      "\xEF\xBB\xBF"
                                      "b.png"}));
  // Text holding only the byte-order mark and a line break yields no names.
  EXPECT_TRUE(cli::SplitListLines("\xEF\xBB\xBF"
                                  "\r\n")
                  .empty());
}

}  // namespace
