#include "app/cli/cli_options.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

std::variant<cli::Options, cli::UsageError> Parse(std::vector<std::string_view> args) {
  return cli::ParseArguments(args);
}

std::string Joined(const std::vector<std::string_view>& args) {
  std::string joined;
  for (auto a : args) joined += std::string(a) + " ";
  return joined;
}

TEST(ParseArguments, ReadsEveryOption) {
  const auto parsed = Parse({"-o", "out.gif", "-d", "20,30", "--loop=3", "-c", "1,2", "-c2:3,4",
                             "-t", "0", "-q", "-O", "a.png", "--", "-b.jpg"});
  ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed));
  const auto& o = std::get<cli::Options>(parsed);
  EXPECT_EQ(o.outputPath, "out.gif");
  EXPECT_EQ(o.delayText, "20,30");
  EXPECT_EQ(o.loopCount, 3);
  EXPECT_EQ(o.tolerance, 0);
  EXPECT_TRUE(o.quiet);
  EXPECT_TRUE(o.optimize);
  ASSERT_EQ(o.clears.size(), 2u);
  EXPECT_EQ(o.clears[0].frame, -1);
  EXPECT_EQ(o.clears[0].point, (frames::PixelPoint{1, 2}));
  EXPECT_EQ(o.clears[1].frame, 2);
  EXPECT_EQ(o.clears[1].point, (frames::PixelPoint{3, 4}));
  EXPECT_EQ(o.images, (std::vector<std::string>{"a.png", "-b.jpg"}));
  EXPECT_TRUE(o.warnings.empty());
}

TEST(ParseArguments, DefaultsMatchTheWindow) {
  const auto parsed = Parse({"-o", "x.gif", "a.png"});
  const auto& o = std::get<cli::Options>(parsed);
  EXPECT_EQ(o.delayText, "100,100,100,100");
  EXPECT_EQ(o.loopCount, 0);
  EXPECT_EQ(o.tolerance, 100);
  EXPECT_FALSE(o.optimize);
}

TEST(ParseArguments, ReadsTheCommandLineAsGetoptDoes) {
  struct Case {
    std::vector<std::string_view> args;
    std::string output;
    std::vector<std::string> images;
    bool quiet;
    std::uint16_t loops;
  };
  const Case cases[] = {
      // Bundled short options, the last one taking the next argument or the rest.
      {{"-qo", "out.gif", "a.png"}, "out.gif", {"a.png"}, true, 0},
      {{"-qoout.gif", "a.png"}, "out.gif", {"a.png"}, true, 0},
      {{"-ql7", "-o", "x.gif", "a.png"}, "x.gif", {"a.png"}, true, 7},
      // Options after images, "=" values, abbreviated long names.
      {{"a.png", "b.png", "--output=x.gif", "--qui"}, "x.gif", {"a.png", "b.png"}, true, 0},
      // "-" is an image (standard input) and standard output; "--" ends the options.
      {{"-o", "-", "-", "--", "-q", "-l"}, "-", {"-", "-q", "-l"}, false, 0},
      {{"-o", "x.gif", "@list.txt", "@-"}, "x.gif", {"@list.txt", "@-"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const auto parsed = Parse(c.args);
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed))
        << std::get<cli::UsageError>(parsed).message;
    const auto& o = std::get<cli::Options>(parsed);
    EXPECT_EQ(o.outputPath, c.output);
    EXPECT_EQ(o.images, c.images);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.loopCount, c.loops);
  }
}

// A Japanese input method types full-width digits, signs and commas; every option that takes
// a number reads them as their ASCII forms.
TEST(ParseArguments, ReadsFullWidthFormsAsAscii) {
  struct Case {
    std::vector<std::string_view> args;
    std::string delayText;
    std::uint16_t loops;
    std::int32_t tolerance;
    std::vector<cli::ClearRequest> clears;
  };
  const std::string defaultDelays = "100,100,100,100";
  const Case cases[] = {
      {{"-d", "５０，２０"}, "50,20", 0, 100, {}},
      {{"--delays=＄１４,ｘ１Ｅ"}, "$14,x1E", 0, 100, {}},
      {{"-l", "３"}, defaultDelays, 3, 100, {}},
      {{"--loop=６５５３５"}, defaultDelays, 65535, 100, {}},
      {{"-l", "0３"}, defaultDelays, 3, 100, {}},
      {{"--fps", "２５"}, "4", 0, 100, {}},
      {{"-t", "７６５"}, defaultDelays, 0, 765, {}},
      {{"-c", "１：２，３", "-c", "４，５"}, defaultDelays, 0, 100, {{1, {2, 3}}, {-1, {4, 5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    std::vector<std::string_view> args = c.args;
    args.insert(args.end(), {"-o", "x.gif", "a.png"});
    const auto parsed = Parse(args);
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed))
        << std::get<cli::UsageError>(parsed).message;
    const auto& o = std::get<cli::Options>(parsed);
    EXPECT_EQ(o.delayText, c.delayText);
    EXPECT_EQ(o.loopCount, c.loops);
    EXPECT_EQ(o.tolerance, c.tolerance);
    ASSERT_EQ(o.clears.size(), c.clears.size());
    for (std::size_t i = 0; i < c.clears.size(); ++i) {
      EXPECT_EQ(o.clears[i].frame, c.clears[i].frame);
      EXPECT_EQ(o.clears[i].point, c.clears[i].point);
    }
    EXPECT_TRUE(o.warnings.empty());
  }
}

TEST(ParseArguments, RefusesUnusableCommandLines) {
  struct Case {
    std::vector<std::string_view> args;
    const char* message;
  };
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
      {{"-o", "x.gif", "--frobnicate", "a.png"}, "不明なオプションです: --frobnicate"},
      {{"-o", "x.gif", "-qz", "a.png"}, "不明なオプションです: -z"},
      {{"-o", "x.gif", "--quiet=yes", "a.png"}, "--quiet=yes は値を取りません"},
      {{"--info", "a.gif", "-o", "x.gif"}, "--info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const auto parsed = Parse(c.args);
    ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed));
    EXPECT_NE(std::get<cli::UsageError>(parsed).message.find(c.message), std::string::npos)
        << std::get<cli::UsageError>(parsed).message;
  }
}

TEST(ParseArguments, FpsStandsForARoundedDelay) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"1", "100"}, {"3", "33"}, {"8", "13"}, {"24", "4"}, {"30", "3"}, {"100", "1"}};
  for (const auto& [fps, delay] : cases) {
    SCOPED_TRACE(fps);
    const auto parsed = Parse({"-o", "x.gif", "--fps", fps, "a.png"});
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed));
    EXPECT_EQ(std::get<cli::Options>(parsed).delayText, delay);
  }
}

TEST(ParseArguments, WarnsOfEachDelayItemThatIsNotANumber) {
  struct Case {
    std::string_view delays;
    std::vector<std::string> named;  // the items the warnings name, in order
  };
  const Case cases[] = {
      {"20,50", {}},
      {"20,,$14, 30 ,", {}},  // empty items and the hexadecimal form are numbers or defaults
      {"0.5", {"0.5"}},
      {"50ms", {"50ms"}},
      {"50 20", {"50 20"}},
      {"20,abc,\"x,y\",40", {"abc", "x,y"}},
      {"２０，ａｂｃ，３０", {"abc"}},  // named in the ASCII form it is read in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delays);
    const auto parsed = Parse({"-o", "x.gif", "-d", c.delays, "a.png"});
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed));
    const auto& warnings = std::get<cli::Options>(parsed).warnings;
    ASSERT_EQ(warnings.size(), c.named.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_NE(warnings[i].find("\"" + c.named[i] + "\""), std::string::npos) << warnings[i];
      EXPECT_NE(warnings[i].find(" 10 "), std::string::npos) << warnings[i];
    }
  }
}

TEST(ParseArguments, HelpVersionAndInfoNeedNothingElse) {
  EXPECT_TRUE(std::get<cli::Options>(Parse({"--help"})).help);
  EXPECT_TRUE(std::get<cli::Options>(Parse({"-V"})).version);
  EXPECT_TRUE(std::get<cli::Options>(Parse({"--version"})).version);
  EXPECT_EQ(std::get<cli::Options>(Parse({"--info", "a.gif"})).infoPath, "a.gif");
}

TEST(SplitListLines, OneNamePerLineInOrder) {
  EXPECT_EQ(cli::SplitListLines("b.png\na b.jpg\r\n\n@c.gif\n-\nlast"),
            (std::vector<std::string>{"b.png", "a b.jpg", "@c.gif", "-", "last"}));
  EXPECT_TRUE(cli::SplitListLines("").empty());
  EXPECT_TRUE(cli::SplitListLines("\n\r\n").empty());
}

}  // namespace
