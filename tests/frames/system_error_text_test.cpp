#include "frames/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

namespace {

bool HasAsciiLetter(const std::string& text) {
  for (const char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return false;
}

// The causes a user meets when a file cannot be read or saved each get their own Japanese
// text, with nothing of the system's English in it.
TEST(SystemErrorText, TheCausesUsersMeetAreJapanese) {
  const int common[] = {ENOENT,  EACCES,       EPERM, ENOSPC, EDQUOT, EROFS, EISDIR,
                        ENOTDIR, ENAMETOOLONG, ELOOP, EIO,    EFBIG,  EXDEV, EMFILE};
  std::set<std::string> texts;
  for (const int error : common) {
    SCOPED_TRACE(std::strerror(error));
    const std::string text = frames::SystemErrorText(error);
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(HasAsciiLetter(text)) << text;
    EXPECT_NE(text.rfind("システムエラー", 0), 0u) << text;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(common)) << "two causes read the same";

  // The three a user meets most, to the letter.
  EXPECT_EQ(frames::SystemErrorText(ENOENT), "ファイルまたはフォルダーがありません");
  EXPECT_EQ(frames::SystemErrorText(EACCES), "アクセスが許可されていません");
  EXPECT_EQ(frames::SystemErrorText(ENOSPC), "ディスクの空き容量が足りません");
}

// Whatever the number, the text is either Japanese or the fallback naming the system's words.
TEST(SystemErrorText, EveryNumberReadsAsJapaneseOrFallsBack) {
  for (int error = 1; error < 134; ++error) {
    const std::string text = frames::SystemErrorText(error);
    if (text.rfind("システムエラー ", 0) == 0) {
      EXPECT_NE(text.find(std::strerror(error)), std::string::npos) << text;
    } else {
      EXPECT_FALSE(HasAsciiLetter(text)) << error << ": " << text;
    }
  }
}

TEST(SystemErrorText, ARareCauseKeepsTheSystemsWordsInParentheses) {
  const std::string text = frames::SystemErrorText(ENOTSOCK);
  EXPECT_EQ(text.rfind("システムエラー " + std::to_string(ENOTSOCK) + "（", 0), 0u) << text;
  EXPECT_NE(text.find(std::strerror(ENOTSOCK)), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - std::strlen("）")), "）");
}

}  // namespace
