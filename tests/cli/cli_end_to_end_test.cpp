// Runs the real pellimo-cli on small files and reads back what it wrote.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frames/edit/clean_edges.h"
#include "frames/edit/clear_background.h"
#include "frames/edit/clear_record.h"
#include "frames/edit/delay.h"
#include "frames/frame.h"
#include "frames/load/canvas.h"
#include "frames/system_error_text.h"
#include "frames/write/write_gif.h"
#include "tests/support/anti_aliased.h"
#include "tests/support/files.h"
#include "tests/support/gif_decode.h"
#include "tests/support/pictures.h"
#include "tests/support/pixels.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// A 24-bit bottom-up BMP: the simplest file every build of the tool can read.
void WriteBmp(const fs::path& path, int w, int h, const std::vector<Rgb>& pixels) {
  const int stride = (w * 3 + 3) & ~3;
  const std::uint32_t dataSize = static_cast<std::uint32_t>(stride * h);
  std::vector<std::uint8_t> out(54 + dataSize, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  out[26] = 1;
  out[28] = 24;
  put32(34, dataSize);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = out.data() + 54 + static_cast<std::ptrdiff_t>(stride) * (h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const Rgb& p = pixels[static_cast<std::size_t>(y * w + x)];
      row[3 * x] = p.b;
      row[3 * x + 1] = p.g;
      row[3 * x + 2] = p.r;
    }
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// A white picture with a red square in the middle.
std::vector<Rgb> Subject(int w, int h) {
  std::vector<Rgb> pixels(static_cast<std::size_t>(w * h), Rgb{255, 255, 255});
  for (int y = h / 4; y < 3 * h / 4; ++y)
    for (int x = w / 4; x < 3 * w / 4; ++x)
      pixels[static_cast<std::size_t>(y * w + x)] = {200, 0, 0};
  return pixels;
}

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CliTest : public testing::Test {
 protected:
  // Runs the command with standard input from `input` (none: the test's own), through a
  // shell `tail` (such as "| cat >file") when given.
  CliRun Cli(const std::vector<std::string>& args, const fs::path& input = {},
             const std::string& tail = {}) {
    std::string command = Quote(PELLIMO_CLI_PATH);
    for (const auto& a : args) command += " " + Quote(a);
    if (!input.empty()) command += " <" + Quote(input.string());
    if (!tail.empty()) {
      command =
          "set -o pipefail; " + command + " 2>" + Quote((dir_ / "stderr").string()) + " " + tail;
      return RunShell(command);
    }
    command += " >" + Quote((dir_ / "stdout").string()) + " 2>" + Quote((dir_ / "stderr").string());
    return RunShell(command);
  }

  CliRun RunShell(const std::string& command) {
    const std::string bash = "bash -c " + Quote(command);
    fs::remove(dir_ / "stdout");
    const int raw = std::system(bash.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
            fs::exists(dir_ / "stdout") ? test_support::ReadText(dir_ / "stdout") : "",
            test_support::ReadText(dir_ / "stderr")};
  }

  test_support::TempDir dir_;
};

TEST_F(CliTest, WritesFramesOnTheFirstCanvasWithClearsDelaysAndLoops) {
  WriteBmp(dir_ / "a.bmp", 40, 30, Subject(40, 30));
  WriteBmp(dir_ / "b.bmp", 20, 30, Subject(20, 30));  // fitted: black bands left and right
  const fs::path out = dir_ / "out.gif";
  const CliRun run = Cli({"-q", "-o", out.string(), "-d", "7,9", "-l", "3", "-c", "0:0,0",
                          (dir_ / "a.bmp").string(), (dir_ / "b.bmp").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;

  const test_support::DecodedGif gif = test_support::DecodeGifFile(out);
  EXPECT_EQ(gif.width, 40);
  EXPECT_EQ(gif.height, 30);
  ASSERT_EQ(gif.images.size(), 2u);
  // Three plays: the NETSCAPE2.0 extension before the first frame repeats it twice.
  EXPECT_EQ(gif.loopCount, 2);

  for (std::size_t f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    const test_support::DecodedImage& image = gif.images[f];
    ASSERT_TRUE(image.hasControl);
    EXPECT_EQ(image.delayCs, f == 0 ? 7 : 9);
    ASSERT_FALSE(image.localTable.empty());
    auto colourAt = [&](int x, int y) {
      const int index = image.indices[static_cast<std::size_t>(y * 40 + x)];
      return std::pair{index, image.localTable[static_cast<std::size_t>(index)]};
    };
    if (f == 0) {
      // Frame 0 was cleared from its white corner: white is transparent, red stays.
      ASSERT_NE(image.transparentIndex, -1);
      EXPECT_EQ(colourAt(0, 0).first, image.transparentIndex);
      EXPECT_NE(colourAt(20, 15).first, image.transparentIndex);
      EXPECT_EQ(colourAt(20, 15).second.red, 200);
    } else {
      // Frame 1 was not cleared: its black band is opaque black.
      EXPECT_EQ(image.transparentIndex, -1);
      const auto band = colourAt(2, 15).second;
      EXPECT_EQ(band.red + band.green + band.blue, 0);
      EXPECT_EQ(colourAt(20, 2).second.red, 255);
    }
  }

  const CliRun info = Cli({"--info", out.string()});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("40 x 30"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("フレーム数: 2"), std::string::npos) << info.out;
}

TEST_F(CliTest, ExitStatusSaysWhatWentWrong) {
  WriteBmp(dir_ / "a.bmp", 8, 8, Subject(8, 8));
  std::ofstream(dir_ / "bad.bmp") << "not a bitmap";
  const std::string a = (dir_ / "a.bmp").string();
  const std::string out = (dir_ / "out.gif").string();

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"help", {"--help"}, 0, ""},
      {"unknown option", {"--bogus"}, 2, "不明なオプション"},
      {"clear outside the canvas", {"-o", out, "-c", "8,0", a}, 2, "キャンバス"},
      {"clear in a missing frame", {"-o", out, "-c", "1:0,0", a}, 2, "フレーム 1"},
      {"undecodable image",
       {"-o", out, a, (dir_ / "bad.bmp").string()},
       1,
       "ビットマップ画像が無効です"},
      {"unknown extension",
       {"-o", out, (dir_ / "x.txt").string()},
       1,
       "画像のファイル拡張子 (.txt) が不明です"},
      {"unwritable target",
       {"-o", (dir_ / "no" / "such" / "dir.gif").string(), a},
       1,
       "を作成できません"},
      {"ambiguous option",
       {"--o", out, a},
       2,
       "オプション --o はあいまいです（--optimize、--output"},
      {"info with a conversion option", {"--info", out, "-d", "5"}, 2, "--info と -d は"},
      {"info with --bounce", {"--info", out, "--bounce"}, 2, "--info と --bounce は"},
      {"a value for --reverse",
       {"-o", out, "--reverse=yes", a},
       2,
       "--reverse=yes は値を取りません"},
      // Clear points name the pictures: bounced, three make four frames, and there is no 3.
      {"bounced, a clear in a missing picture",
       {"-o", out, "--bounce", "-c", "3:0,0", a, a, a},
       2,
       "フレーム 3 はありません（フレーム数 3）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

// The colour in the middle of each frame: tells which picture became which frame.
std::vector<int> MiddleReds(const test_support::DecodedGif& gif) {
  std::vector<int> reds;
  for (const auto& image : gif.images) {
    const int index =
        image.indices[static_cast<std::size_t>((gif.height / 2) * gif.width + gif.width / 2)];
    reds.push_back(image.localTable[static_cast<std::size_t>(index)].red);
  }
  return reds;
}

std::vector<Rgb> Plain(int w, int h, std::uint8_t red) {
  return std::vector<Rgb>(static_cast<std::size_t>(w * h), Rgb{red, 0, 0});
}

TEST_F(CliTest, ReadsAPictureFromStandardInputAndWritesTheGifToStandardOutput) {
  // Standard input is a PNG with no name: its first bytes tell its kind.
  test_support::PngSpec spec;
  spec.width = 6;
  spec.height = 4;
  spec.colourType = 2;  // RGB
  spec.samples = std::vector<std::uint16_t>(72, 10);
  test_support::WriteFile(dir_ / "in", test_support::EncodePng(spec));
  WriteBmp(dir_ / "b.bmp", 6, 4, Plain(6, 4, 200));

  const CliRun run = Cli({"-qo", "-", "-", (dir_ / "b.bmp").string()}, dir_ / "in");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists("-"));
  const test_support::DecodedGif gif = test_support::DecodeGifFile(dir_ / "stdout");
  EXPECT_EQ(gif.width, 6);
  EXPECT_EQ(gif.height, 4);
  EXPECT_EQ(MiddleReds(gif), (std::vector<int>{10, 200}));
  const std::vector<std::byte> written = test_support::ReadFile(dir_ / "stdout");

  // Through a pipe, the same bytes.
  const CliRun piped = Cli({"-q", "-o", "-", "-", (dir_ / "b.bmp").string()}, dir_ / "in",
                           "| cat >" + Quote((dir_ / "piped.gif").string()));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(test_support::ReadFile(dir_ / "piped.gif"), written);
}

// -O changes the file, not the picture: with clears on some frames and a subject that moves,
// every frame decodes (giflib, composed with the disposals) to what the plain file shows, to
// a file and to standard output alike, and in fewer bytes.
TEST_F(CliTest, OptimizedFilesShowWhatThePlainFilesShow) {
  std::vector<std::string> images;
  for (int i = 0; i < 4; ++i) {
    std::vector<Rgb> pixels = Subject(40, 30);
    for (int y = 2; y < 6; ++y)
      for (int x = 4 + 8 * i; x < 8 + 8 * i; ++x)
        pixels[static_cast<std::size_t>(y * 40 + x)] = {0, 0, 255};
    images.push_back((dir_ / ("f" + std::to_string(i) + ".bmp")).string());
    WriteBmp(images.back(), 40, 30, pixels);
  }
  const std::vector<std::string> options = {"-q",     "-d", "5,8",    "-l", "2",      "-c",
                                            "1:0,29", "-c", "3:0,29", "-c", "0:20,15"};
  const auto make = [&](const std::vector<std::string>& extra, const std::string& out) {
    std::vector<std::string> args = options;
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-o", out});
    args.insert(args.end(), images.begin(), images.end());
    return Cli(args);
  };
  const fs::path plain = dir_ / "plain.gif";
  const fs::path optimized = dir_ / "optimized.gif";
  ASSERT_EQ(make({}, plain.string()).status, 0);
  const CliRun run = make({"--optimize"}, optimized.string());
  ASSERT_EQ(run.status, 0) << run.err;
  const CliRun toStdout = make({"-O"}, "-");
  ASSERT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(test_support::ReadFile(dir_ / "stdout"), test_support::ReadFile(optimized));

  EXPECT_LT(fs::file_size(optimized), fs::file_size(plain));
  const test_support::DecodedGif plainGif = test_support::DecodeGifFile(plain);
  const test_support::DecodedGif gif = test_support::DecodeGifFile(optimized);
  EXPECT_EQ(gif.loopCount, 1);
  ASSERT_EQ(gif.images.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(gif.images[i].delayCs, i == 0 ? 5 : 8);
  const auto shown = test_support::ComposeFrames(gif, 2);
  const auto expected = test_support::ComposeFrames(plainGif, 2);
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(shown[i] == expected[i]) << i;
}

// -l gives how often a browser plays the file, which plays it once more than the looping
// extension's count and once without the extension; --info shows what the file holds.
TEST_F(CliTest, LoopCountIsHowOftenTheFilePlays) {
  WriteBmp(dir_ / "a.bmp", 4, 4, Plain(4, 4, 10));
  WriteBmp(dir_ / "b.bmp", 4, 4, Plain(4, 4, 200));
  struct Case {
    const char* loops;
    int loopField;  // -1: no looping extension
    const char* info;
  };
  const Case cases[] = {
      {"0", 0, "ループ回数: 0（無限）\n"},
      {"1", -1, "ループ回数: なし（1回再生）\n"},
      {"2", 1, "ループ回数: 1（2回再生）\n"},
      {"3", 2, "ループ回数: 2（3回再生）\n"},
      {"65535", 65534, "ループ回数: 65534（65535回再生）\n"},
  };
  const fs::path out = dir_ / "out.gif";
  for (const Case& c : cases) {
    for (const char* mode : {"-q", "-qO"}) {
      SCOPED_TRACE(std::string(mode) + " -l " + c.loops);
      const CliRun run = Cli({mode, "-l", c.loops, "-o", out.string(), (dir_ / "a.bmp").string(),
                              (dir_ / "b.bmp").string()});
      ASSERT_EQ(run.status, 0) << run.err;
      const test_support::DecodedGif gif = test_support::DecodeGifFile(out);
      EXPECT_EQ(gif.loopCount, c.loopField);
      EXPECT_EQ(gif.images.size(), 2u);
      const CliRun info = Cli({"--info", out.string()});
      EXPECT_EQ(info.status, 0) << info.err;
      EXPECT_NE(info.out.find(c.info), std::string::npos) << info.out;
    }
  }
}

// What a Japanese input method types: full-width digits and a full-width comma.
TEST_F(CliTest, ReadsFullWidthDelaysAndLoopCount) {
  WriteBmp(dir_ / "a.bmp", 4, 4, Plain(4, 4, 10));
  WriteBmp(dir_ / "b.bmp", 4, 4, Plain(4, 4, 200));
  const fs::path out = dir_ / "out.gif";
  const CliRun run = Cli({"-q", "-d", "５０，２０", "-l", "３", "-o", out.string(),
                          (dir_ / "a.bmp").string(), (dir_ / "b.bmp").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  const test_support::DecodedGif gif = test_support::DecodeGifFile(out);
  ASSERT_EQ(gif.images.size(), 2u);
  EXPECT_EQ(gif.images[0].delayCs, 50);
  EXPECT_EQ(gif.images[1].delayCs, 20);
  EXPECT_EQ(gif.loopCount, 2);
}

TEST_F(CliTest, ReadsImageNamesFromListsInTheirOrder) {
  WriteBmp(dir_ / "a.bmp", 4, 4, Plain(4, 4, 10));
  WriteBmp(dir_ / "b.bmp", 4, 4, Plain(4, 4, 100));
  WriteBmp(dir_ / "c.bmp", 4, 4, Plain(4, 4, 200));
  std::ofstream(dir_ / "list.txt") << (dir_ / "c.bmp").string() << "\n\n"
                                   << (dir_ / "a.bmp").string() << "\r\n";
  std::ofstream(dir_ / "stdin-list") << (dir_ / "b.bmp").string() << "\n";
  const fs::path out = dir_ / "out.gif";

  const CliRun run = Cli({"-q", "-o", out.string(), (dir_ / "b.bmp").string(),
                          "@" + (dir_ / "list.txt").string(), "@-"},
                         dir_ / "stdin-list");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(MiddleReds(test_support::DecodeGifFile(out)), (std::vector<int>{100, 200, 10, 100}));
}

TEST_F(CliTest, WarnsOfDelayItemsThatAreNotNumbers) {
  WriteBmp(dir_ / "a.bmp", 4, 4, Plain(4, 4, 10));
  const fs::path out = dir_ / "out.gif";
  const CliRun run = Cli({"-q", "-o", out.string(), "-d", "50ms", (dir_ / "a.bmp").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("警告: 表示時間の \"50ms\" は整数ではないため 10 とします"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(test_support::DecodeGifFile(out).images[0].delayCs, 10);

  const CliRun fps = Cli({"-q", "-o", out.string(), "--fps=8", (dir_ / "a.bmp").string()});
  ASSERT_EQ(fps.status, 0) << fps.err;
  EXPECT_TRUE(fps.err.empty()) << fps.err;
  EXPECT_EQ(test_support::DecodeGifFile(out).images[0].delayCs, 12);  // 12, 13, 12, 13, ...
}

TEST_F(CliTest, StreamsAndListsFailWithAMessage) {
  WriteBmp(dir_ / "a.bmp", 4, 4, Plain(4, 4, 10));
  const std::string a = (dir_ / "a.bmp").string();
  test_support::PngSpec spec;
  spec.samples = {0};
  const std::vector<std::byte> png = test_support::EncodePng(spec);
  test_support::WriteFile(dir_ / "photo.jpg", png);
  test_support::WriteFile(dir_ / "photo.txt", png);
  std::ofstream(dir_ / "text") << "hello";
  std::ofstream(dir_ / "empty.txt");
  const std::string out = (dir_ / "out.gif").string();

  struct Case {
    const char* name;
    std::vector<std::string> args;
    fs::path input;
    std::string tail;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"extension lies",
       {"-o", out, (dir_ / "photo.jpg").string()},
       {},
       {},
       1,
       "（中身は PNG 画像です）"},
      {"unknown extension, known content",
       {"-o", out, (dir_ / "photo.txt").string()},
       {},
       {},
       1,
       "(.txt) が不明です（中身は PNG 画像です）"},
      {"standard input is no picture",
       {"-o", out, "-"},
       dir_ / "text",
       {},
       1,
       "標準入力の画像の種類がわかりません"},
      {"standard input twice",
       {"-o", out, "-", "@-"},
       dir_ / "text",
       {},
       2,
       "標準入力（- と @-）は1回しか使えません"},
      {"empty list",
       {"-o", out, "@" + (dir_ / "empty.txt").string()},
       {},
       {},
       2,
       "画像ファイルを1つ以上"},
      {"missing list", {"-o", out, "@" + (dir_ / "none.txt").string()}, {}, {}, 1, "none.txt"},
      {"list is a folder",
       {"-o", out, "@" + dir_.Path().string()},
       {},
       {},
       1,
       "リスト \"" + dir_.Path().string() + "\" を開けません。"},
      // A device that never ends is no list: refused at its first bytes, not read to the limit.
      {"endless list",
       {"-o", out, "@/dev/zero"},
       {},
       {},
       1,
       "リスト \"/dev/zero\" はファイル名の一覧ではありません（NUL バイトを含みます）"},
      {"a picture given as a list",
       {"-o", out, "@" + a},
       {},
       {},
       1,
       "はファイル名の一覧ではありません（NUL バイトを含みます）"},
      {"full disk on standard output",
       {"-o", "-", a},
       {},
       ">/dev/full",
       1,
       "ストリームへの書き込みエラー: "},
      {"closed standard output", {"-o", "-", a}, {}, ">&-", 1, "ストリームへの書き込みエラー: "},
      {"missing value", {a, "-o"}, {}, {}, 2, "使い方: pellimo-cli -o 出力.gif"},
      {"unknown option", {"-qx", "-o", out, a}, {}, {}, 2, "不明なオプションです: -x\n使い方:"},
      {"hexadecimal loop count", {"-l", "$10", "-o", out, a}, {}, {}, 2, "ループ回数"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = Cli(c.args, c.input, c.tail);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }

  const CliRun version = Cli({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("pellimo-cli ")) << version.out;
}

// Frames of their own colour each, with a white corner to clear: `count` of them.
std::vector<fs::path> ManyPictures(const fs::path& dir, int count) {
  std::vector<fs::path> paths;
  for (int i = 0; i < count; ++i) {
    std::vector<Rgb> pixels = Plain(24, 16, static_cast<std::uint8_t>(i * 4));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) pixels[static_cast<std::size_t>(y * 24 + x)] = {255, 255, 255};
    paths.push_back(dir / ("f" + std::to_string(i) + ".bmp"));
    WriteBmp(paths.back(), 24, 16, pixels);
  }
  return paths;
}

TEST_F(CliTest, StreamsManyFramesTheSameToAFileAndToStandardOutputAsTheEncoderInMemory) {
  const std::vector<fs::path> pictures = ManyPictures(dir_.Path(), 60);
  std::vector<std::string> inputs;
  for (const fs::path& p : pictures) inputs.push_back(p.string());
  const std::vector<std::string> options = {"-q", "-d", "5,9", "-c", "0,0", "-c", "3:5,5"};
  const fs::path out = dir_ / "out.gif";

  std::vector<std::string> toFile = options;
  toFile.insert(toFile.end(), {"-o", out.string()});
  toFile.insert(toFile.end(), inputs.begin(), inputs.end());
  const CliRun file = Cli(toFile);
  ASSERT_EQ(file.status, 0) << file.err;
  std::vector<std::string> toStdout = options;
  toStdout.insert(toStdout.end(), {"-o", "-"});
  toStdout.insert(toStdout.end(), inputs.begin(), inputs.end());
  const CliRun streamed = Cli(toStdout);
  ASSERT_EQ(streamed.status, 0) << streamed.err;

  // The same frames made and encoded in memory, the way the window saves.
  std::vector<frames::Frame> frameList;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    frameList.push_back(frames::LoadImageFrame(pictures[i], 24, 16));
    frames::ClearBackground(frameList.back(), 0, 0);
    if (i == 3) frames::ClearBackground(frameList.back(), 5, 5);
  }
  const std::vector<std::byte> expected =
      frames::EncodeAnimatedGif(frameList, frames::FrameDelays("5,9", frameList.size()));
  EXPECT_EQ(test_support::ReadFile(out), expected);
  EXPECT_EQ(test_support::ReadFile(dir_ / "stdout"), expected);
  const test_support::DecodedGif gif = test_support::DecodeGifFile(out);
  ASSERT_EQ(gif.images.size(), 60u);
  EXPECT_EQ(MiddleReds(gif)[59], 59 * 4);
}

TEST_F(CliTest, TheEarliestFailingInputFailsTheWholeRunLeavingNoFile) {
  std::vector<std::string> inputs;
  for (const fs::path& p : ManyPictures(dir_.Path(), 40)) inputs.push_back(p.string());
  std::ofstream(dir_ / "bad1.bmp") << "not a bitmap";
  std::ofstream(dir_ / "bad2.bmp") << "not a bitmap either";
  const std::string bitmap = (dir_ / "bad1.bmp").string();
  const std::string other = (dir_ / "bad2.bmp").string();
  const std::string unknown = (dir_ / "bad.txt").string();
  const std::string bitmapMessage = bitmap + ": ビットマップ画像が無効です";
  const std::string otherMessage = other + ": ビットマップ画像が無効です";
  const std::string unknownMessage = unknown + ": 画像のファイル拡張子 (.txt) が不明です";
  fs::create_directory(dir_ / "out");
  const fs::path existing = dir_ / "out" / "kept.gif";
  std::ofstream(existing) << "the user's file";

  struct Case {
    const char* name;
    std::size_t earlyAt, lateAt;
    std::string early, late;  // the inputs put at frames earlyAt and lateAt
    std::string message, notMessage;
  };
  // Frames 0 and 1: the second picture may be read while the first is read for the canvas.
  // An input of unknown kind is refused before any picture is decoded, wherever it stands.
  const Case cases[] = {
      {"undecodable first", 12, 25, bitmap, other, bitmapMessage, otherMessage},
      {"unknown kind first", 12, 25, unknown, bitmap, unknownMessage, bitmapMessage},
      {"unknown kind after an undecodable", 12, 25, bitmap, unknown, unknownMessage, bitmapMessage},
      {"the first two pictures", 0, 1, bitmap, other, bitmapMessage, otherMessage},
      {"the first two pictures, the other way", 0, 1, other, bitmap, otherMessage, bitmapMessage},
      {"the second picture", 1, 30, bitmap, other, bitmapMessage, otherMessage},
  };
  for (const Case& c : cases) {
    std::vector<std::string> images = inputs;
    images[c.earlyAt] = c.early;
    images[c.lateAt] = c.late;
    for (const std::string& target :
         {(dir_ / "out" / "new.gif").string(), existing.string(), std::string("-")}) {
      SCOPED_TRACE(std::string(c.name) + " to " + target);
      std::vector<std::string> args = {"-q", "-o", target};
      args.insert(args.end(), images.begin(), images.end());
      const CliRun run = Cli(args);
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find(c.notMessage), std::string::npos) << run.err;
      EXPECT_EQ(test_support::EntryNames(dir_ / "out"), std::vector<std::string>{"kept.gif"})
          << "a file or a temporary file was left";
      EXPECT_EQ(test_support::ReadText(existing), "the user's file");
    }
  }
}

std::vector<int> Delays(const test_support::DecodedGif& gif) {
  std::vector<int> delays;
  for (const auto& image : gif.images) delays.push_back(image.delayCs);
  return delays;
}

// Each item changed on its way into the file is named once with what it became, and so is
// each delay a browser shows longer than written; empty items and items beyond the last frame
// are not. Both writers get the same delays.
TEST_F(CliTest, WarnsOfEveryDelayItemItChanges) {
  std::vector<std::string> inputs;
  for (const fs::path& p : ManyPictures(dir_.Path(), 6)) inputs.push_back(p.string());
  const fs::path out = dir_ / "out.gif";
  const std::string warning = "pellimo-cli: 警告: ";
  const std::string browser = "は 2 未満のため、ブラウザーでは 1/10 秒で表示されます\n";
  const std::string expected = warning +
                               "表示時間の \"65536\" は上限を超えるため 65535 とします\n" +
                               warning + "表示時間の \"-5\" は 1 未満のため 1 とします\n" +
                               warning + "表示時間の \"-5\"（フレーム 1）" + browser + warning +
                               "表示時間の \"50ms\" は整数ではないため 10 とします\n" + warning +
                               "表示時間の \"1\"（フレーム 4〜5）" + browser;
  for (const char* mode : {"-q", "-qO"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {mode, "-o", out.string(), "-d", "65536,-5,50ms,,1"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const CliRun run = Cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(Delays(test_support::DecodeGifFile(out)), (std::vector<int>{65535, 1, 10, 10, 1, 1}));
  }

  const CliRun unused = Cli({"-q", "-o", out.string(), "-d", "7,9,abc,0", inputs[0], inputs[1]});
  ASSERT_EQ(unused.status, 0) << unused.err;
  EXPECT_EQ(unused.err, "");
  EXPECT_EQ(Delays(test_support::DecodeGifFile(out)), (std::vector<int>{7, 9}));
}

// --fps N spreads its rounding over the frames so that N frames last exactly one second; a
// rate above 50 needs delays of 1, which browsers stretch to 10.
TEST_F(CliTest, FpsKeepsTheAverageRate) {
  std::vector<std::string> inputs;
  for (const fs::path& p : ManyPictures(dir_.Path(), 7)) inputs.push_back(p.string());
  const fs::path out = dir_ / "out.gif";
  for (const char* mode : {"-q", "-qO"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {mode, "-o", out.string(), "--fps", "30"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const CliRun run = Cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Delays(test_support::DecodeGifFile(out)), (std::vector<int>{3, 3, 4, 3, 3, 4, 3}));
  }

  const CliRun fast = Cli({"-q", "-o", out.string(), "--fps", "60", inputs[0], inputs[1]});
  ASSERT_EQ(fast.status, 0) << fast.err;
  EXPECT_EQ(Delays(test_support::DecodeGifFile(out)), (std::vector<int>{1, 2}));
  EXPECT_NE(fast.err.find("警告: --fps 60 では 2 フレーム中 1 フレームの表示時間が 1/100 秒"),
            std::string::npos)
      << fast.err;
  EXPECT_NE(fast.err.find("ブラウザーではそれらが 1/10 秒で表示されます"), std::string::npos)
      << fast.err;
}

// A list may be any file that can be read: a pipe from process substitution, a named pipe, a
// device. A byte-order mark put first by an editor is no part of the first name. After "--",
// an argument starting with @ is a picture's name.
TEST_F(CliTest, ReadsListsFromPipesAndDevices) {
  WriteBmp(dir_ / "a.bmp", 4, 4, Plain(4, 4, 10));
  WriteBmp(dir_ / "@b.bmp", 4, 4, Plain(4, 4, 100));
  WriteBmp(dir_ / "c.bmp", 4, 4, Plain(4, 4, 200));
  // The named pipe's writer lets go of the test's output and is stopped afterwards, so that a
  // run that never opens the pipe leaves no process behind.
  const std::string command =
      "cd " + Quote(dir_.Path().string()) +
      " && mkfifo list.fifo"
      " && { (exec >/dev/null 2>&1; printf 'a.bmp\\n' >list.fifo) & writer=$!; } && " +
      Quote(PELLIMO_CLI_PATH) +
      " -q -o out.gif @<(printf '\\357\\273\\277c.bmp\\r\\n\\na.bmp\\n') @/dev/null @list.fifo"
      " -- @b.bmp >stdout 2>stderr; status=$?; kill $writer 2>/dev/null; exit $status";
  const CliRun run = RunShell(command);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(MiddleReds(test_support::DecodeGifFile(dir_ / "out.gif")),
            (std::vector<int>{200, 10, 10, 100}));
}

// Every failure starts with the file it is about: the input as it was given, or the output.
TEST_F(CliTest, EveryErrorNamesItsFile) {
  WriteBmp(dir_ / "a.bmp", 4, 4, Plain(4, 4, 10));
  const std::string a = (dir_ / "a.bmp").string();
  std::ofstream(dir_ / "bad.bmp") << "not a bitmap";
  std::ofstream(dir_ / "bad.gif") << "GIX89a";
  std::ofstream(dir_ / "empty.png");
  test_support::PngSpec spec;
  spec.samples = {0};
  test_support::WriteFile(dir_ / "renamed.jpg", test_support::EncodePng(spec));
  std::ofstream(dir_ / "noext") << "x";
  const std::string out = (dir_ / "out.gif").string();
  const std::string bad = (dir_ / "bad.bmp").string();
  const std::string badGif = (dir_ / "bad.gif").string();
  const std::string empty = (dir_ / "empty.png").string();
  const std::string renamed = (dir_ / "renamed.jpg").string();
  const std::string noext = (dir_ / "noext").string();
  const std::string missing = (dir_ / "missing.png").string();

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string tail;
    std::string message;
  };
  const Case cases[] = {
      {"undecodable bitmap", {"-o", out, a, bad}, {}, bad + ": ビットマップ画像が無効です"},
      {"GIF signature", {"-o", out, a, badGif}, {}, badGif + ": GIF のシグネチャが無効です"},
      {"empty PNG", {"-o", out, a, empty}, {}, empty + ": PNG エラー"},
      {"extension lies", {"-o", out, a, renamed}, {}, renamed + ": JPEG エラー #"},
      {"no extension", {"-o", out, a, noext}, {}, noext + ": 画像のファイル拡張子 (.) が不明です"},
      {"empty name", {"-o", out, a, ""}, {}, "\"\": 画像のファイル拡張子 (.) が不明です"},
      {"missing", {"-o", out, a, missing}, {}, "ファイル \"" + missing + "\" を開けません"},
      {"full device", {"-o", "/dev/full", a}, {}, "/dev/full: ストリームへの書き込みエラー: "},
      {"full standard output",
       {"-o", "-", a},
       ">/dev/full",
       "標準出力: ストリームへの書き込みエラー: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = Cli(c.args, {}, c.tail);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("pellimo-cli: " + c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// Every input is checked before the first is converted, so a missing or unknown one late in
// the list fails the run before an undecodable one earlier is met; among the inputs that fail
// the check, the earliest decides. Standard input's kind is told from its first bytes.
TEST_F(CliTest, InputsAreCheckedBeforeTheWork) {
  WriteBmp(dir_ / "a.bmp", 4, 4, Plain(4, 4, 10));
  std::ofstream(dir_ / "bad.bmp") << "not a bitmap";
  const std::string a = (dir_ / "a.bmp").string();
  const std::string bad = (dir_ / "bad.bmp").string();
  const std::string missing = (dir_ / "missing.png").string();
  const std::string unknown = (dir_ / "notes.txt").string();
  const std::string out = (dir_ / "out.gif").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    fs::path input;
    std::string message;
  };
  const Case cases[] = {
      {"missing after an undecodable", {"-o", out, a, bad, missing}, {}, missing},
      {"unknown after an undecodable", {"-o", out, a, bad, unknown}, {}, unknown + ": "},
      {"the earlier of two that fail the check",
       {"-o", out, a, unknown, missing},
       {},
       unknown + ": "},
      {"a folder", {"-o", out, a, dir_.Path().string() + "/.png"}, {}, "を開けません"},
      {"endless standard input",
       {"-o", out, a, "-"},
       "/dev/zero",
       "標準入力の画像の種類がわかりません"},
      {"endless standard input for --info",
       {"--info", "-"},
       "/dev/zero",
       "標準入力: GIF のシグネチャが無効です"},
  };
  fs::create_directory(dir_ / ".png");
  {
    std::ofstream list(dir_ / "many.txt");
    for (int i = 0; i <= 20000; ++i) list << a << "\n";
  }
  const CliRun many = Cli({"-o", out, "@" + (dir_ / "many.txt").string()});
  EXPECT_EQ(many.status, 1);
  EXPECT_NE(many.err.find("GIF に保存できるフレームは 20000 枚までです（20001 枚）"),
            std::string::npos)
      << many.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = Cli(c.args, c.input);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("ビットマップ画像が無効です"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// A JPEG cut short still converts, with the missing part grey, but the run says so.
TEST_F(CliTest, WarnsOfAJpegCutShort) {
  test_support::JpegSpec spec;
  spec.width = 64;
  spec.height = 64;
  for (int i = 0; i < 64 * 64 * 3; ++i) spec.samples.push_back(static_cast<std::uint8_t>(i * 7));
  const std::vector<std::byte> jpeg = test_support::EncodeJpeg(spec);
  test_support::WriteFile(dir_ / "whole.jpg", jpeg);
  test_support::WriteFile(
      dir_ / "cut.jpg",
      std::vector<std::byte>(jpeg.begin(),
                             jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)));
  const std::string out = (dir_ / "out.gif").string();
  const std::string cut = (dir_ / "cut.jpg").string();
  const CliRun run = Cli({"-q", "-o", out, (dir_ / "whole.jpg").string(), cut});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "pellimo-cli: 警告: " + cut +
                         ": データが途中で切れています（欠けた部分は灰色になります）\n");
  EXPECT_EQ(test_support::DecodeGifFile(out).images.size(), 2u);
  const CliRun whole = Cli({"-q", "-o", out, (dir_ / "whole.jpg").string()});
  EXPECT_EQ(whole.err, "");

  // Started without standard error, the warning goes nowhere: not into the GIF, whose
  // temporary file would otherwise have taken descriptor 2.
  WriteBmp(dir_ / "a.bmp", 64, 64, Plain(64, 64, 10));
  const CliRun closed = RunShell(Quote(PELLIMO_CLI_PATH) + " -qo " + Quote(out) + " " +
                                 Quote((dir_ / "a.bmp").string()) + " " + Quote(cut) + " 2>&-");
  EXPECT_EQ(closed.status, 0);
  EXPECT_EQ(test_support::ReadText(out).find("警告"), std::string::npos);
  EXPECT_EQ(test_support::DecodeGifFile(out).images.size(), 2u);
}

// An output that names one of the descriptors the shell opened is written into it as it is
// open, appending where it appends; the file behind it is not replaced.
TEST_F(CliTest, DescriptorOutputsAreWrittenAsOpen) {
  WriteBmp(dir_ / "a.bmp", 4, 4, Plain(4, 4, 10));
  const std::string a = Quote((dir_ / "a.bmp").string());
  const std::string cli = Quote(PELLIMO_CLI_PATH);
  const std::string log = Quote((dir_ / "app.bin").string());
  const std::string plain = Quote((dir_ / "plain.gif").string());
  // RunShell reads what the command said on its standard error from this file.
  const std::string errors = " 2>" + Quote((dir_ / "stderr").string());
  ASSERT_EQ(RunShell(cli + " -qo " + plain + " " + a + errors).status, 0);
  const std::string gif = test_support::ReadText(dir_ / "plain.gif");

  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(
        RunShell("echo log >" + log + "; " + cli + " -qo " + name + " " + a + " >>" + log + errors)
            .status,
        0);
    EXPECT_EQ(test_support::ReadText(dir_ / "app.bin"), "log\n" + gif);
  }
  ASSERT_EQ(
      RunShell("echo log >" + log + "; " + cli + " -qo /dev/stderr " + a + " 2>>" + log).status, 0);
  EXPECT_EQ(test_support::ReadText(dir_ / "app.bin"), "log\n" + gif);
  // Into a pipe and into a process substitution, as `-o -` would.
  const CliRun piped = RunShell(cli + " -qo /dev/stdout " + a + errors + " | wc -c >" + log);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(std::stoul(test_support::ReadText(dir_ / "app.bin")), gif.size());
  const CliRun substituted =
      RunShell(cli + " -qo >(cat >" + log + ") " + a + errors + "; sleep 0.2");
  EXPECT_EQ(substituted.status, 0) << substituted.err;
  EXPECT_EQ(test_support::ReadText(dir_ / "app.bin"), gif);
  EXPECT_EQ(test_support::EntryNames(dir_.Path()),
            (std::vector<std::string>{"a.bmp", "app.bin", "plain.gif", "stderr"}));
}

// A hard-linked output on a disk too full for the new file keeps its old content: the space is
// reserved before anything is overwritten.
TEST_F(CliTest, AFullDiskLeavesAHardLinkedOutputAsItWas) {
  const fs::path tiny = dir_ / "tiny";
  fs::create_directory(tiny);
  if (::geteuid() != 0 || RunShell("mount -t tmpfs -o size=300k tmpfs " + Quote(tiny.string()) +
                                   " 2>" + Quote((dir_ / "stderr").string()))
                                  .status != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  }
  // Noise compresses badly: well over 300 KB of GIF.
  std::vector<Rgb> noise(600 * 600);
  std::uint32_t seed = 1;
  for (Rgb& pixel : noise) {
    seed = seed * 1664525u + 1013904223u;
    pixel = {static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
             static_cast<std::uint8_t>(seed >> 8)};
  }
  WriteBmp(dir_ / "noise.bmp", 600, 600, noise);
  { std::ofstream(tiny / "old.gif") << "the old animation"; }
  fs::create_hard_link(tiny / "old.gif", tiny / "old2.gif");
  const CliRun run = Cli({"-qo", (tiny / "old.gif").string(), (dir_ / "noise.bmp").string(),
                          (dir_ / "noise.bmp").string()});
  const std::string kept = test_support::ReadText(tiny / "old2.gif");
  (void)RunShell("umount " + Quote(tiny.string()) + " 2>" + Quote((dir_ / "stderr").string()));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ディスクの空き容量が足りません"), std::string::npos) << run.err;
  EXPECT_TRUE(kept == "the old animation") << kept.size() << " bytes";
}

// A run stopped by a signal removes its temporary file, leaves the old output as it was and
// ends as the signal ends a program. The child waits for the rest of standard input, so it is
// stopped mid-run, its temporary file written.
TEST_F(CliTest, ASignalRemovesTheTemporaryFile) {
  WriteBmp(dir_ / "a.bmp", 8, 8, Plain(8, 8, 10));
  test_support::PngSpec spec;
  spec.samples = {0};
  const std::vector<std::byte> png = test_support::EncodePng(spec);
  const fs::path out = dir_ / "out.gif";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    { std::ofstream(out) << "old"; }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(ends[0], STDIN_FILENO);
      ::close(ends[0]);
      ::close(ends[1]);
      for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
      // No core file from SIGQUIT in the test's folder.
      struct rlimit none {};
      ::setrlimit(RLIMIT_CORE, &none);
      const std::string a = (dir_ / "a.bmp").string();
      const std::string o = out.string();
      ::execl(PELLIMO_CLI_PATH, PELLIMO_CLI_PATH, "-qo", o.c_str(), a.c_str(), "-", nullptr);
      ::_exit(127);
    }
    ::close(ends[0]);
    // Enough of a PNG for its kind to be told; the rest never comes.
    ASSERT_EQ(::write(ends[1], png.data(), 20), 20);
    bool temporary = false;
    for (int i = 0; i < 500 && !temporary; ++i) {
      for (const std::string& name : test_support::EntryNames(dir_.Path())) {
        temporary = temporary || name.ends_with(".tmp");
      }
      if (!temporary) ::usleep(10'000);
    }
    EXPECT_TRUE(temporary) << "no temporary file while the run waits";
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ends[1]);
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal);
    }
    EXPECT_EQ(test_support::ReadText(out), "old");
    EXPECT_EQ(test_support::EntryNames(dir_.Path()),
              (std::vector<std::string>{"a.bmp", "out.gif"}));
  }
}

// --info tells the truth about a file: one cut short, broken or without its trailer is said
// to be incomplete with exit status 1 after what it holds; a frame without any colour table
// says so; a failing standard output fails the run for --info, --help and --version too.
TEST_F(CliTest, InfoTellsTheTruthAboutAnyFile) {
  test_support::Gif two;
  two.width = 4;
  two.height = 4;
  two.globalTable = {{0, 0, 0}, {255, 255, 255}};
  two.images = {test_support::Solid(0, 0, 4, 4, 1), test_support::Solid(0, 0, 4, 4, 0)};
  const std::vector<std::byte> whole = test_support::EncodeGif(two);
  test_support::WriteFile(dir_ / "whole.gif", whole);
  test_support::WriteFile(dir_ / "notrailer.gif",
                          std::vector<std::byte>(whole.begin(), whole.end() - 1));
  test_support::WriteFile(dir_ / "cut.gif", std::vector<std::byte>(whole.begin(), whole.end() - 4));
  // The same without its global table, which giflib will not write: the flag cleared in the
  // screen descriptor and the table's 2 x 3 bytes after it taken out.
  std::vector<std::byte> bare(whole.begin(), whole.begin() + 13);
  bare[10] &= std::byte{0x78};
  bare.insert(bare.end(), whole.begin() + 13 + 6, whole.end());
  test_support::WriteFile(dir_ / "bare.gif", bare);
  const auto info = [this](const std::string& name, const std::string& tail = {}) {
    return Cli({"--info", (dir_ / name).string()}, {}, tail);
  };

  const CliRun ok = info("whole.gif");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("フレーム数: 2\n"), std::string::npos) << ok.out;
  EXPECT_EQ(ok.err, "");
  for (const char* name : {"notrailer.gif", "cut.gif"}) {
    SCOPED_TRACE(name);
    const CliRun run = info(name);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string(name) + ": GIF が完全ではありません: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("フレーム 0: "), std::string::npos) << run.out;
  }
  const CliRun none = info("bare.gif");
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("カラーテーブル なし\n"), std::string::npos) << none.out;

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--info", (dir_ / "whole.gif").string()},
        std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}}) {
    // The cause is that of the first write that failed, also once the output has outgrown
    // the stream's buffer (the help text and a long --info do).
    for (const auto& [tail, cause] : {std::pair{">/dev/full", ENOSPC}, std::pair{">&-", EBADF}}) {
      SCOPED_TRACE(args[0] + " " + tail);
      const CliRun run = Cli(args, {}, tail);
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(
          run.err.find("標準出力: ストリームへの書き込みエラー: " + frames::SystemErrorText(cause)),
          std::string::npos)
          << run.err;
    }
  }
}

}  // namespace

// --scale, --width and --height set the logical screen and every frame to the output size,
// rounded as canvas fitting rounds and never above the canvas; the picture is reduced, not
// cropped, so the red middle stays red.
TEST_F(CliTest, ScaleOptionsSetTheWrittenSize) {
  WriteBmp(dir_ / "a.bmp", 41, 30, Subject(41, 30));
  WriteBmp(dir_ / "b.bmp", 20, 30, Subject(20, 30));
  struct Case {
    std::vector<std::string> option;
    int width, height;
  };
  const Case cases[] = {
      {{"--scale", "0.5"}, 20, 15},  // 20.5 rounds to even
      {{"--scale", "50%"}, 20, 15}, {{"--scale=.1"}, 4, 3},
      {{"--width", "20"}, 20, 15},                                   // 30 x 20 / 41 = 14.6
      {{"--height", "10"}, 14, 10},                                  // 41 x 10 / 30 = 13.7
      {{"--height", "1"}, 1, 1},    {{"--width", "65535"}, 41, 30},  // never enlarged
  };
  const fs::path out = dir_ / "out.gif";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option[0] + " " + (c.option.size() > 1 ? c.option[1] : ""));
    std::vector<std::string> args = {"-qo", out.string()};
    args.insert(args.end(), c.option.begin(), c.option.end());
    args.insert(args.end(), {(dir_ / "a.bmp").string(), (dir_ / "b.bmp").string()});
    const CliRun run = Cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const test_support::DecodedGif gif = test_support::DecodeGifFile(out);
    EXPECT_EQ(gif.width, c.width);
    EXPECT_EQ(gif.height, c.height);
    ASSERT_EQ(gif.images.size(), 2u);
    for (const test_support::DecodedImage& image : gif.images) {
      EXPECT_EQ(image.width, c.width);
      EXPECT_EQ(image.height, c.height);
    }
    // Smaller outputs mix the white around the square into the middle; at these the filter's
    // lobes carry only a trace of it.
    if (c.width >= 14) {
      for (const int red : MiddleReds(gif)) EXPECT_NEAR(red, 200, 3);
    }
  }
}

// Without a reduction the file is the one written without any scale option, byte for byte.
TEST_F(CliTest, ScaleToTheCanvasSizeWritesTheSameFile) {
  WriteBmp(dir_ / "a.bmp", 41, 30, Subject(41, 30));
  WriteBmp(dir_ / "b.bmp", 30, 41, Subject(30, 41));
  const auto make = [&](const std::vector<std::string>& option, const fs::path& out) {
    std::vector<std::string> args = {"-q", "-c", "1:0,0", "-o", out.string()};
    args.insert(args.end(), option.begin(), option.end());
    args.insert(args.end(), {(dir_ / "a.bmp").string(), (dir_ / "b.bmp").string()});
    return Cli(args);
  };
  ASSERT_EQ(make({}, dir_ / "plain.gif").status, 0);
  const std::vector<std::byte> plain = test_support::ReadFile(dir_ / "plain.gif");
  for (const std::vector<std::string>& option : {std::vector<std::string>{"--scale", "1"},
                                                 {"--scale", "100%"},
                                                 {"--width", "41"},
                                                 {"--height", "30"},
                                                 {"--height", "31"}}) {
    SCOPED_TRACE(option[0] + " " + option[1]);
    const CliRun run = make(option, dir_ / "scaled.gif");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(test_support::ReadFile(dir_ / "scaled.gif") == plain);
  }
}

// Clear points are canvas pixels (39,29 lies outside the 20 x 15 output): the frame is cleared
// at the canvas's size, then reduced, and the cleared area stays transparent. An output pixel
// half cleared or more is transparent; the others keep the subject's red, unmixed with the
// black behind the cleared pixels.
TEST_F(CliTest, ClearedAreasStayTransparentWhenScaled) {
  WriteBmp(dir_ / "a.bmp", 40, 30, Subject(40, 30));  // red over x 10..29, y 7..21
  const fs::path out = dir_ / "out.gif";
  const CliRun run =
      Cli({"-q", "-c", "39,29", "--scale", "0.5", "-o", out.string(), (dir_ / "a.bmp").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const test_support::DecodedGif gif = test_support::DecodeGifFile(out);
  ASSERT_EQ(gif.width, 20);
  ASSERT_EQ(gif.height, 15);
  ASSERT_EQ(gif.images.size(), 1u);
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 20; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      // Output row 3 stands for source rows 6 (cleared) and 7 (red): half cleared.
      const bool subject = x >= 5 && x <= 14 && y >= 4 && y <= 10;
      EXPECT_EQ(gif.Argb(gif.images[0], x, y), subject ? 0xFFC80000u : 0u);
    }
  }
}

// -O with a reduction: the optimised file is of the output size and shows what the plain
// scaled file shows, the same pixels transparent and the colours within a palette's rounding
// (the filter's shades near the edges are more than one table holds exactly).
TEST_F(CliTest, OptimizedScaledFilesShowWhatThePlainScaledFilesShow) {
  std::vector<std::string> images;
  for (int i = 0; i < 3; ++i) {
    std::vector<Rgb> pixels = Subject(40, 30);
    for (int y = 2; y < 6; ++y)
      for (int x = 4 + 8 * i; x < 8 + 8 * i; ++x)
        pixels[static_cast<std::size_t>(y * 40 + x)] = {0, 0, 255};
    images.push_back((dir_ / ("f" + std::to_string(i) + ".bmp")).string());
    WriteBmp(images.back(), 40, 30, pixels);
  }
  const auto make = [&](const std::vector<std::string>& extra, const fs::path& out) {
    std::vector<std::string> args = {"-q", "-c", "1:0,29", "--width", "20", "-o", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), images.begin(), images.end());
    return Cli(args);
  };
  ASSERT_EQ(make({}, dir_ / "plain.gif").status, 0);
  const CliRun run = make({"-O"}, dir_ / "optimized.gif");
  ASSERT_EQ(run.status, 0) << run.err;
  const test_support::DecodedGif plain = test_support::DecodeGifFile(dir_ / "plain.gif");
  const test_support::DecodedGif gif = test_support::DecodeGifFile(dir_ / "optimized.gif");
  EXPECT_EQ(gif.width, 20);
  EXPECT_EQ(gif.height, 15);
  ASSERT_EQ(gif.images.size(), 3u);
  const auto shown = test_support::ComposeFrames(gif, 2);
  const auto expected = test_support::ComposeFrames(plain, 2);
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    ASSERT_EQ(shown[i].Width(), 20);
    ASSERT_EQ(shown[i].Height(), 15);
    for (int y = 0; y < 15; ++y) {
      for (int x = 0; x < 20; ++x) {
        const std::uint8_t* got = shown[i].Row(y).data() + 4 * static_cast<std::size_t>(x);
        const std::uint8_t* want = expected[i].Row(y).data() + 4 * static_cast<std::size_t>(x);
        EXPECT_EQ(got[3], want[3]) << i << ": " << x << "," << y;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2) << i << ": " << x << "," << y;
      }
    }
  }
}

// Two of the scale options, a value that is not a size, or a scale with --info: a usage error
// naming the option and the value, and nothing written.
TEST_F(CliTest, ScaleOptionsRefuseWhatTheyCannotUse) {
  WriteBmp(dir_ / "a.bmp", 8, 8, Subject(8, 8));
  const std::string a = (dir_ / "a.bmp").string();
  const std::string out = (dir_ / "out.gif").string();
  struct Case {
    std::vector<std::string> option;
    const char* message;
  };
  const Case cases[] = {
      {{"--scale", "0.5", "--width", "4"}, "--scale と --width は一緒に指定できません"},
      {{"--height", "4", "--scale", "50%"}, "--height と --scale は一緒に指定できません"},
      {{"--width", "4", "--height", "4"}, "--width と --height は一緒に指定できません"},
      {{"--scale", "0"}, "--scale は 0 より大きく 1 以下の数"},
      {{"--scale", "0%"}, ": 0%"},
      {{"--scale", "-0.5"}, ": -0.5"},
      {{"--scale", "1.5"}, ": 1.5"},
      {{"--scale", "101%"}, ": 101%"},
      {{"--scale", "half"}, ": half"},
      {{"--scale", "1e-1"}, ": 1e-1"},
      {{"--scale", "0.5.5"}, ": 0.5.5"},
      {{"--scale", "%"}, ": %"},
      {{"--scale="}, "--scale は 0 より大きく 1 以下の数"},
      {{"--width", "0"}, "--width は 1〜65535 の整数（ピクセル）で指定してください: 0"},
      {{"--width", "65536"}, "--width は 1〜65535 の整数（ピクセル）で指定してください: 65536"},
      {{"--width", "-4"}, "--width は 1〜65535 の整数（ピクセル）で指定してください: -4"},
      {{"--height", "4.5"}, "--height は 1〜65535 の整数（ピクセル）で指定してください: 4.5"},
      {{"--height", "tall"}, "--height は 1〜65535 の整数（ピクセル）で指定してください: tall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option[0] + " " + (c.option.size() > 1 ? c.option[1] : ""));
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), c.option.begin(), c.option.end());
    args.push_back(a);
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
  for (const char* option : {"--scale=0.5", "--width=4", "--height=4"}) {
    SCOPED_TRACE(option);
    const CliRun run = Cli({"--info", a, option});
    EXPECT_EQ(run.status, 2) << run.err;
    const std::string name = std::string(option).substr(0, std::string(option).find('='));
    EXPECT_NE(run.err.find("--info と " + name + " は一緒に指定できません"), std::string::npos)
        << run.err;
  }
}

namespace {

// A noisy photograph-like picture: hundreds of colours, dithered, costly to store exactly.
std::vector<Rgb> Busy(int w, int h, std::uint32_t seed) {
  std::vector<Rgb> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const auto noise = static_cast<int>(seed >> 28);
      pixels[static_cast<std::size_t>(y * w + x)] = {
          static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
          static_cast<std::uint8_t>(std::clamp(128 + noise * 6 - 45, 0, 255))};
    }
  }
  return pixels;
}

}  // namespace

// --max-size writes the file that fits, says what it chose, takes a picture from standard
// input too (read once, however often the frames are asked for); a limit nothing fits leaves
// no file and names the smallest size reached.
TEST_F(CliTest, MaxSizeWritesAFileThatFitsOrNothing) {
  WriteBmp(dir_ / "a.bmp", 160, 120, Busy(160, 120, 1));
  WriteBmp(dir_ / "b.bmp", 160, 120, Busy(160, 120, 2));
  const fs::path plainOut = dir_ / "plain.gif";
  ASSERT_EQ(Cli({"-qo", plainOut.string(), (dir_ / "a.bmp").string(), "-"}, dir_ / "b.bmp").status,
            0);
  const std::size_t plain = fs::file_size(plainOut);
  const fs::path out = dir_ / "out.gif";
  for (const std::size_t limit : {plain * 2, plain / 2, plain / 8}) {
    SCOPED_TRACE(limit);
    const CliRun run = Cli(
        {"-o", out.string(), "--max-size", std::to_string(limit), (dir_ / "a.bmp").string(), "-"},
        dir_ / "b.bmp");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LE(fs::file_size(out), limit);
    const test_support::DecodedGif gif = test_support::DecodeGifFile(out);
    EXPECT_EQ(gif.images.size(), 2u);
    EXPECT_NE(run.err.find("pellimo-cli: " + std::to_string(gif.width) + " x " +
                           std::to_string(gif.height) + "、最適化 "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" で " + std::to_string(fs::file_size(out)) + " バイト\n"),
              std::string::npos)
        << run.err;
    if (limit > plain) {
      EXPECT_EQ(test_support::ReadText(out), test_support::ReadText(plainOut));
    }
  }
  fs::remove(out);
  const CliRun tiny = Cli({"-qo", out.string(), "--max-size", "200", (dir_ / "a.bmp").string(),
                           (dir_ / "b.bmp").string()});
  EXPECT_EQ(tiny.status, 1);
  EXPECT_NE(tiny.err.find("pellimo-cli: 200 バイト以下の GIF にできません（いちばん小さくて "),
            std::string::npos)
      << tiny.err;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(test_support::EntryNames(dir_.Path()),
            (std::vector<std::string>{"a.bmp", "b.bmp", "plain.gif", "stderr", "stdout"}));
}

namespace {

// What a player shows in the middle of each frame (its red) and whether the top-left corner
// is cleared there, composed with the disposals, so that -O files read like plain ones.
std::vector<std::pair<int, bool>> ShownFrames(const test_support::DecodedGif& gif) {
  std::vector<std::pair<int, bool>> shown;
  for (const frames::Frame& frame : test_support::ComposeFrames(gif)) {
    const std::uint32_t middle = frame.Pixel(gif.width / 2, gif.height / 2);
    shown.emplace_back(static_cast<int>(middle & 0xFF), frame.Row(0)[3] == 0);
  }
  return shown;
}

// An anti-aliased drawing as a BMP; its frame, as the tool reads it, is `drawn.frame`.
void WriteDrawingBmp(const fs::path& path, const test_support::AntiAliased& drawn) {
  const frames::Frame& frame = drawn.frame;
  std::vector<Rgb> pixels;
  for (int y = 0; y < frame.Height(); ++y) {
    for (int x = 0; x < frame.Width(); ++x) {
      const std::uint32_t colour = frame.Pixel(x, y);
      pixels.push_back({static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                        static_cast<std::uint8_t>(colour >> 16)});
    }
  }
  WriteBmp(path, frame.Width(), frame.Height(), pixels);
}

}  // namespace

// --reverse and --bounce reorder the frames after they are cleared, and their delays with them:
// -c I and the delay items still name the pictures as given. Plain, -O and --max-size alike;
// a picture from standard input shows in both its places.
TEST_F(CliTest, ReverseAndBounceReorderTheClearedFramesAndTheirDelays) {
  std::vector<std::string> images;
  const std::uint8_t reds[] = {10, 80, 150, 220};
  for (int i = 0; i < 4; ++i) {
    std::vector<Rgb> pixels = Plain(8, 6, reds[i]);
    pixels[0] = pixels[1] = pixels[8] = pixels[9] = {255, 255, 255};
    images.push_back((dir_ / ("f" + std::to_string(i) + ".bmp")).string());
    WriteBmp(images.back(), 8, 6, pixels);
  }
  struct Case {
    std::vector<std::string> options;
    std::vector<std::pair<int, bool>> frames;  // the red shown, the corner cleared
    std::vector<int> delays;
  };
  const Case cases[] = {
      {{}, {{10, false}, {80, true}, {150, false}, {220, false}}, {5, 6, 7, 8}},
      {{"--reverse"}, {{220, false}, {150, false}, {80, true}, {10, false}}, {8, 7, 6, 5}},
      {{"--bounce"},
       {{10, false}, {80, true}, {150, false}, {220, false}, {150, false}, {80, true}},
       {5, 6, 7, 8, 7, 6}},
      {{"--bounce", "--reverse"},
       {{220, false}, {150, false}, {80, true}, {10, false}, {80, true}, {150, false}},
       {8, 7, 6, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    for (const std::string writer : {"-q", "-qO", "--max-size=1M"}) {
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {"-q", writer, "-d", "5,6,7,8", "-c", "1:0,0", "-o", "-"});
      args.insert(args.end(), images.begin(), images.end());
      std::string named;
      for (const std::string& a : c.options) named += a + " ";
      SCOPED_TRACE(named + writer);
      const CliRun run = Cli(args);
      ASSERT_EQ(run.status, 0) << run.err;
      const test_support::DecodedGif gif = test_support::DecodeGifFile(dir_ / "stdout");
      EXPECT_EQ(ShownFrames(gif), c.frames);
      std::vector<int> delays;
      for (const auto& image : gif.images) delays.push_back(image.delayCs);
      EXPECT_EQ(delays, c.delays);
    }
  }

  const fs::path second = dir_ / "second.bmp";
  fs::rename(images[1], second);
  const CliRun piped =
      Cli({"-q", "--bounce", "-o", "-", images[0], "-", images[2], images[3]}, second);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(MiddleReds(test_support::DecodeGifFile(dir_ / "stdout")),
            (std::vector<int>{10, 80, 150, 220, 150, 80}));
}

// The frames that come back cost no more than differences: bounced, the -O file of a subject
// moving over a photo is at most (2n - 2) / n of the forward file, and 5 % more.
TEST_F(CliTest, ABouncedOptimizedFileCostsLittleMoreThanItsDifferences) {
  constexpr int kWidth = 96;
  constexpr int kHeight = 64;
  constexpr int kFrames = 8;
  const frames::Frame photo = test_support::PhotoLike(kWidth, kHeight, 7);
  std::vector<std::string> images;
  for (int i = 0; i < kFrames; ++i) {
    std::vector<Rgb> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t colour = photo.Pixel(x, y);
        const bool subject = x >= 8 + 9 * i && x < 20 + 9 * i && y >= 24 && y < 36;
        pixels.push_back(subject ? Rgb{240, 200, 20}
                                 : Rgb{static_cast<std::uint8_t>(colour & 0xFF),
                                       static_cast<std::uint8_t>((colour >> 8) & 0xFF),
                                       static_cast<std::uint8_t>((colour >> 16) & 0xFF)});
      }
    }
    images.push_back((dir_ / ("m" + std::to_string(i) + ".bmp")).string());
    WriteBmp(images.back(), kWidth, kHeight, pixels);
  }
  const auto size = [&](const std::vector<std::string>& extra, const fs::path& out) {
    std::vector<std::string> args = {"-qO", "-o", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), images.begin(), images.end());
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return static_cast<double>(fs::file_size(out));
  };
  const double forward = size({}, dir_ / "forward.gif");
  const double bounced = size({"--bounce"}, dir_ / "bounced.gif");
  EXPECT_LE(bounced, forward * (2.0 * kFrames - 2) / kFrames * 1.05)
      << "forward " << forward << ", bounced " << bounced;
  EXPECT_EQ(test_support::DecodeGifFile(dir_ / "bounced.gif").images.size(),
            std::size_t{2 * kFrames - 2});
  RecordProperty("forward_bytes", std::to_string(static_cast<long>(forward)));
  RecordProperty("bounced_bytes", std::to_string(static_cast<long>(bounced)));
}

// --matte cleans the edges of the clears, frame by frame, from each frame's own clears, after
// all of them; the file holds exactly what the core's cleaning gives (few colours, kept
// exactly). Without clears it is a usage error.
TEST_F(CliTest, MatteCleansTheEdgesOfTheClears) {
  const test_support::AntiAliased disc = test_support::DrawAntiAliased(
      40, 30, test_support::Disc(20, 15, 9), frames::ColourValue(0, 0, 0),
      frames::ColourValue(0x30, 0x80, 0xff));
  const test_support::AntiAliased bar = test_support::DrawAntiAliased(
      40, 30, test_support::Bar(20, 15, 14, 3, 30), frames::ColourValue(0, 0, 0),
      frames::ColourValue(250, 220, 40));
  WriteDrawingBmp(dir_ / "a.bmp", disc);
  WriteDrawingBmp(dir_ / "b.bmp", bar);
  const fs::path out = dir_ / "out.gif";
  // Two clears on frame 0 (the second from a corner already cleared, which adds nothing),
  // one for frame 1.
  const CliRun run =
      Cli({"-q", "-o", out.string(), "-c", "0:0,0", "--matte", "#336699", "-c", "0:39,29", "-c",
           "1:39,0", (dir_ / "a.bmp").string(), (dir_ / "b.bmp").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const test_support::DecodedGif gif = test_support::DecodeGifFile(out);
  ASSERT_EQ(gif.images.size(), 2u);
  const std::pair<const test_support::AntiAliased*, std::vector<frames::PixelPoint>> frames[] = {
      {&disc, {{0, 0}, {39, 29}}}, {&bar, {{39, 0}}}};
  for (std::size_t f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    frames::Frame expected = frames[f].first->frame;
    frames::ClearedBackgrounds backgrounds(40, 30);
    for (const frames::PixelPoint& point : frames[f].second) {
      backgrounds.AddClear(frames::ClearRecord::Clear(expected, point.x, point.y));
    }
    frames::Frame plain = expected;
    ASSERT_GT(
        frames::EdgeRecord::Clean(expected, backgrounds, frames::ColourValue(0x33, 0x66, 0x99))
            .Pixels(),
        0);
    EXPECT_EQ(gif.ToFrame(gif.images[f]), expected);
    EXPECT_NE(expected, plain);
  }

  const CliRun refused =
      Cli({"-q", "-o", out.string(), "--matte", "white", (dir_ / "a.bmp").string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--matte"), std::string::npos) << refused.err;
}

// --keep-alpha: a PNG with a transparent background and an anti-aliased black outline arrives
// with exactly its pixels of alpha below 128 transparent and the rest opaque black; without it
// the whole picture is opaque, blended over black.
TEST_F(CliTest, KeepAlphaKeepsTheTransparencyThatComesIn) {
  const test_support::PngSpec spec = test_support::ShapeOverTransparency(
      48, 40, test_support::Ring(24, 20, 15, 12.5), frames::ColourValue(0, 0, 0));
  test_support::WriteFile(dir_ / "outline.png", test_support::EncodePng(spec));
  const fs::path kept = dir_ / "kept.gif";
  const fs::path flat = dir_ / "flat.gif";
  ASSERT_EQ(
      Cli({"-q", "--keep-alpha", "-o", kept.string(), (dir_ / "outline.png").string()}).status, 0);
  ASSERT_EQ(Cli({"-q", "-o", flat.string(), (dir_ / "outline.png").string()}).status, 0);
  const test_support::DecodedGif keptGif = test_support::DecodeGifFile(kept);
  const test_support::DecodedGif flatGif = test_support::DecodeGifFile(flat);
  int transparent = 0;
  int opaque = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 48; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const std::uint16_t alpha = spec.samples[static_cast<std::size_t>((y * 48 + x) * 4 + 3)];
      const std::uint32_t pixel = keptGif.Argb(keptGif.images[0], x, y);
      if (alpha < 128) {
        ++transparent;
        ASSERT_EQ(pixel, 0u);
      } else {
        ++opaque;
        ASSERT_EQ(pixel, 0xFF000000u);
      }
      ASSERT_EQ(flatGif.Argb(flatGif.images[0], x, y) >> 24, 0xFFu);
    }
  }
  EXPECT_GT(opaque, 100);
  EXPECT_GT(transparent, 100);
}

// --fit: a second picture of another shape on transparent (the border cleared) or filling the
// canvas (no border, the overflow cut); pad, the default, leaves opaque black bands.
TEST_F(CliTest, FitChoosesHowOtherPicturesArrive) {
  WriteBmp(dir_ / "a.bmp", 40, 30, Plain(40, 30, 10));
  WriteBmp(dir_ / "b.bmp", 20, 30, Plain(20, 30, 200));  // narrower: fitted 20 wide from x = 10
  struct Case {
    std::vector<std::string> fit;
    std::uint32_t band;  // frame 1's pixel at (2, 15), in the band beside a fitted picture
  };
  const Case cases[] = {
      {{}, 0xFF000000u},
      {{"--fit", "pad"}, 0xFF000000u},
      {{"--fit=transparent"}, 0u},
      {{"--fit", "fill"}, 0xFFC80000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fit.empty() ? "default" : c.fit.back());
    const fs::path out = dir_ / "out.gif";
    std::vector<std::string> args = {"-q", "-o", out.string()};
    args.insert(args.end(), c.fit.begin(), c.fit.end());
    args.push_back((dir_ / "a.bmp").string());
    args.push_back((dir_ / "b.bmp").string());
    const CliRun run = Cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const test_support::DecodedGif gif = test_support::DecodeGifFile(out);
    ASSERT_EQ(gif.images.size(), 2u);
    EXPECT_EQ(gif.Argb(gif.images[1], 2, 15), c.band);
    EXPECT_EQ(gif.Argb(gif.images[1], 20, 15), 0xFFC80000u);
    EXPECT_EQ(gif.Argb(gif.images[0], 2, 15), 0xFF0A0000u);  // the first sets the canvas
  }
  const CliRun refused =
      Cli({"-q", "-o", (dir_ / "x.gif").string(), "--fit", "stretch", (dir_ / "a.bmp").string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--fit は pad、transparent、fill のどれかで指定してください: stretch"),
            std::string::npos)
      << refused.err;
}

namespace {

// 8 x 6, every pixel a colour of its own (few enough to be written exactly).
std::vector<Rgb> Distinct(int w, int h) {
  std::vector<Rgb> pixels;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      pixels.push_back({static_cast<std::uint8_t>(30 * x + 10), static_cast<std::uint8_t>(40 * y),
                        static_cast<std::uint8_t>(200 - 20 * x)});
    }
  }
  return pixels;
}

std::uint32_t Argb(const Rgb& p) {
  return 0xFF000000u | std::uint32_t{p.r} << 16 | std::uint32_t{p.g} << 8 | p.b;
}

}  // namespace

namespace {

// A 6 x 4 animation that needs every rule of composition: a red field kept, a green square
// with a transparent hole in a local table cleared by disposal 2, a blue bar put back by
// disposal 3, a white pixel; delays 0, 30, 40, 50 and looping extension count 2.
std::vector<std::byte> ComposedAnimation() {
  using test_support::GifControl;
  test_support::Gif gif{6, 4, 3, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}, {}, {}};
  gif.applications = {test_support::Looping(2)};
  gif.images = {
      test_support::Solid(0, 0, 6, 4, 0, GifControl{0, 1, -1}),
      test_support::GifImage{
          1, 1, 2, 2, false, {{0, 200, 0}, {9, 9, 9}}, {0, 1, 0, 0}, GifControl{30, 2, 1}},
      test_support::Solid(3, 0, 3, 2, 2, GifControl{40, 3, -1}),
      test_support::Solid(0, 0, 1, 1, 3, GifControl{50, 0, -1}),
  };
  return test_support::EncodeGif(gif);
}

}  // namespace

// --crop cuts every frame after it is fitted and cleared (clear points stay canvas pixels) and
// before it is reduced, with -O and --max-size alike; the whole canvas is no crop at all.
TEST_F(CliTest, CropCutsTheFittedClearedFramesBeforeScaling) {
  const std::vector<Rgb> a = Distinct(8, 6);
  WriteBmp(dir_ / "a.bmp", 8, 6, a);
  WriteBmp(dir_ / "b.bmp", 4, 6, std::vector<Rgb>(24, Rgb{0, 0, 255}));  // fitted at x 2..5
  const std::string inA = (dir_ / "a.bmp").string();
  const std::string inB = (dir_ / "b.bmp").string();
  const fs::path out = dir_ / "out.gif";

  // Canvas pixel 1,1 cleared in frame 0 alone, then both cut to 5 x 4 from 1,1.
  const auto expected = [&](std::size_t frame, int x, int y) -> std::uint32_t {
    const int cx = x + 1;
    const int cy = y + 1;
    if (frame == 0) return cx == 1 && cy == 1 ? 0u : Argb(a[static_cast<std::size_t>(cy * 8 + cx)]);
    return cx >= 2 && cx <= 5 ? 0xFF0000FFu : 0xFF000000u;
  };
  for (const std::vector<std::string>& writer :
       {std::vector<std::string>{}, {"-O"}, {"--max-size", "1M"}}) {
    SCOPED_TRACE(writer.empty() ? "plain" : writer[0]);
    std::vector<std::string> args = {"-q",     "-t",      "0",  "-c",        "0:1,1",
                                     "--crop", "1,1,5,4", "-o", out.string()};
    args.insert(args.end(), writer.begin(), writer.end());
    args.insert(args.end(), {inA, inB});
    const CliRun run = Cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const test_support::DecodedGif gif = test_support::DecodeGifFile(out);
    ASSERT_EQ(gif.width, 5);
    ASSERT_EQ(gif.height, 4);
    const std::vector<frames::Frame> shown = test_support::ComposeFrames(gif);
    ASSERT_EQ(shown.size(), 2u);
    for (std::size_t f = 0; f < 2; ++f) {
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
          SCOPED_TRACE(std::to_string(f) + ": " + std::to_string(x) + "," + std::to_string(y));
          const std::uint32_t want = expected(f, x, y);
          if (want == 0) {
            EXPECT_TRUE(test_support::IsCleared(shown[f], x, y));
          } else {
            const std::uint32_t colour = shown[f].Pixel(x, y);  // red in the low byte
            EXPECT_EQ(
                Argb({static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                      static_cast<std::uint8_t>(colour >> 16)}),
                want);
          }
        }
      }
    }
  }

  // Reduced from the crop's size, not the canvas's.
  ASSERT_EQ(Cli({"-q", "--crop", "2,0,4,6", "--scale", "0.5", "-o", out.string(), inA}).status, 0);
  const test_support::DecodedGif reduced = test_support::DecodeGifFile(out);
  EXPECT_EQ(reduced.width, 2);
  EXPECT_EQ(reduced.height, 3);

  ASSERT_EQ(Cli({"-q", "-o", (dir_ / "plain.gif").string(), inA, inB}).status, 0);
  ASSERT_EQ(Cli({"-q", "--crop", "0,0,8,6", "-o", out.string(), inA, inB}).status, 0);
  EXPECT_TRUE(test_support::ReadFile(out) == test_support::ReadFile(dir_ / "plain.gif"));
}

// A crop that does not lie wholly inside the canvas is a usage error, found before anything
// is written; a crop partly outside is not cut down to the part inside.
TEST_F(CliTest, CropOutsideTheCanvasIsAUsageError) {
  WriteBmp(dir_ / "a.bmp", 8, 6, Distinct(8, 6));
  const fs::path out = dir_ / "out.gif";
  for (const char* crop : {"4,3,5,4", "0,0,9,6", "0,0,8,7", "8,0,1,1", "0,6,1,1",
                           "2147483647,2147483647,2147483647,2147483647"}) {
    SCOPED_TRACE(crop);
    const CliRun run = Cli({"-q", "--crop", crop, "-o", out.string(), (dir_ / "a.bmp").string()});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(std::string("切り抜く範囲 ") + crop +
                           " はキャンバス（8 x 6）からはみ出しています"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// --frames writes every frame of a GIF as a browser shows it: the output composes, pixel for
// pixel, into what the input composes into (cleared pixels where it shows nothing), with the
// GIF's delays (0 as 10) and loop count unless -d and -l are given. Other pictures are fitted
// onto the canvas as ever, with the default delay; -c I names the expanded frames.
TEST_F(CliTest, FramesExpandsAGifIntoTheFramesABrowserShows) {
  const fs::path in = dir_ / "in.gif";
  test_support::WriteFile(in, ComposedAnimation());
  const test_support::DecodedGif input = test_support::DecodeGifFile(in);
  const std::vector<frames::Frame> expected = test_support::ComposeFrames(input);
  const fs::path out = dir_ / "out.gif";

  for (const std::string writer : {"-q", "-qO", "--max-size=1M"}) {
    SCOPED_TRACE(writer);
    const CliRun run = Cli({writer, "--frames", "-o", out.string(), in.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const test_support::DecodedGif gif = test_support::DecodeGifFile(out);
    EXPECT_EQ(gif.width, 6);
    EXPECT_EQ(gif.height, 4);
    EXPECT_EQ(test_support::ComposeFrames(gif), expected);
    EXPECT_EQ(Delays(gif), (std::vector<int>{10, 30, 40, 50}));
    EXPECT_EQ(gif.loopCount, 2);
  }

  // Given, -d and -l win; here one play, which is no looping extension.
  ASSERT_EQ(Cli({"-q", "--frames", "-d", "7", "-l", "1", "-o", out.string(), in.string()}).status,
            0);
  test_support::DecodedGif gif = test_support::DecodeGifFile(out);
  EXPECT_EQ(Delays(gif), (std::vector<int>{7, 7, 7, 7}));
  EXPECT_EQ(gif.loopCount, -1);

  // A picture after the GIF is one frame fitted onto the GIF's screen, with the default list's
  // delay; the GIF from standard input expands as well. -c 1:0,0 clears frame 1 only, the
  // red field of the second frame around its corner.
  const fs::path picture = dir_ / "p.bmp";
  WriteBmp(picture, 3, 2, std::vector<Rgb>(6, Rgb{0, 0, 250}));
  const CliRun mixed =
      Cli({"-q", "--frames", "-c", "1:0,0", "-o", out.string(), "-", picture.string()}, in);
  ASSERT_EQ(mixed.status, 0) << mixed.err;
  gif = test_support::DecodeGifFile(out);
  const std::vector<frames::Frame> shown = test_support::ComposeFrames(gif);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(Delays(gif), (std::vector<int>{10, 30, 40, 50, 100}));
  EXPECT_EQ(shown[0], expected[0]);
  EXPECT_EQ(shown[1].Row(0)[3], 0) << "the red around 0,0 of frame 1 is cleared";
  EXPECT_EQ(shown[4].Pixel(0, 0), 0xFA0000u);
  EXPECT_EQ(shown[4].Row(0)[3], 255);
}

// A GIF broken in its last frame fails the run with the decoder's reason and writes nothing.
TEST_F(CliTest, FramesRefusesABrokenGif) {
  std::vector<std::byte> bytes = ComposedAnimation();
  bytes.resize(bytes.size() - 5);
  const fs::path in = dir_ / "cut.gif";
  test_support::WriteFile(in, bytes);
  const fs::path out = dir_ / "out.gif";
  const CliRun run = Cli({"-q", "--frames", "-o", out.string(), in.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cut.gif"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("GIF データが壊れています"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(out));
}
