#include "app/cli/cli_options.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

std::variant<cli::Options, cli::UsageError> Parse(std::vector<std::string_view> args) {
  return cli::ParseArguments(args);
}

TEST(ParseArguments, ReadsEveryOption) {
  const auto parsed = Parse({"-o", "out.gif", "-d", "20,30", "--loop=3", "-c", "1,2", "-c2:3,4",
                             "-t", "0", "-q", "a.png", "--", "-b.jpg"});
  ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed));
  const auto& o = std::get<cli::Options>(parsed);
  EXPECT_EQ(o.outputPath, "out.gif");
  EXPECT_EQ(o.delayText, "20,30");
  EXPECT_EQ(o.loopCount, 3);
  EXPECT_EQ(o.tolerance, 0);
  EXPECT_TRUE(o.quiet);
  ASSERT_EQ(o.clears.size(), 2u);
  EXPECT_EQ(o.clears[0].frame, -1);
  EXPECT_EQ(o.clears[0].point, (frames::PixelPoint{1, 2}));
  EXPECT_EQ(o.clears[1].frame, 2);
  EXPECT_EQ(o.clears[1].point, (frames::PixelPoint{3, 4}));
  EXPECT_EQ(o.images, (std::vector<std::string>{"a.png", "-b.jpg"}));
}

TEST(ParseArguments, DefaultsMatchTheWindow) {
  const auto parsed = Parse({"-o", "x.gif", "a.png"});
  const auto& o = std::get<cli::Options>(parsed);
  EXPECT_EQ(o.delayText, "100,100,100,100");
  EXPECT_EQ(o.loopCount, 0);
  EXPECT_EQ(o.tolerance, 100);
}

TEST(ParseArguments, RefusesUnusableCommandLines) {
  const std::vector<std::vector<std::string_view>> bad = {
      {},
      {"a.png"},
      {"-o", "x.gif"},
      {"-o"},
      {"-o", "x.gif", "-l", "65536", "a.png"},
      {"-o", "x.gif", "-l", "-1", "a.png"},
      {"-o", "x.gif", "-t", "766", "a.png"},
      {"-o", "x.gif", "-c", "1", "a.png"},
      {"-o", "x.gif", "-c", "1,-2", "a.png"},
      {"-o", "x.gif", "-c", "x:1,2", "a.png"},
      {"-o", "x.gif", "--frobnicate", "a.png"},
      {"--info", "a.gif", "-o", "x.gif"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (auto a : args) joined += std::string(a) + " ";
    SCOPED_TRACE(joined);
    const auto parsed = Parse(args);
    ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed));
    EXPECT_FALSE(std::get<cli::UsageError>(parsed).message.empty());
  }
}

TEST(ParseArguments, HelpAndInfoNeedNothingElse) {
  EXPECT_TRUE(std::get<cli::Options>(Parse({"--help"})).help);
  EXPECT_EQ(std::get<cli::Options>(Parse({"--info", "a.gif"})).infoPath, "a.gif");
}

}  // namespace
