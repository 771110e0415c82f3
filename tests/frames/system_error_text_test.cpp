#include "frames/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(SystemErrorText, TheCausesUsersMeetAreJapanese) {
  const struct {
    int error;
    const char* text;
  } cases[] = {
      {ENOENT, "ファイルまたはフォルダーがありません"},
      {EACCES, "アクセスが許可されていません"},
      {EPERM, "この操作は許可されていません"},
      {ENOSPC, "ディスクの空き容量が足りません"},
      {EDQUOT, "ディスクの使用量の上限（クォータ）を超えています"},
      {EROFS, "読み取り専用のファイルシステムです"},
      {EISDIR, "フォルダーです"},
      {ENOTDIR, "パスの途中にフォルダーでないものがあります"},
      {ENAMETOOLONG, "ファイル名が長すぎます"},
      {ELOOP, "シンボリックリンクが多すぎるか、循環しています"},
      {EIO, "入出力エラーが発生しました"},
      {EFBIG, "ファイルが大きすぎます"},
      {EMFILE, "開いているファイルが多すぎます"},
      {ENFILE, "システム全体で開いているファイルが多すぎます"},
      {ENOMEM, "メモリが足りません"},
      {ETXTBSY, "ファイルが使用中です"},
      {EBUSY, "デバイスまたはファイルが使用中です"},
      {EEXIST, "同じ名前のファイルが既にあります"},
      {ENXIO, "デバイスがないか、パイプに読み手がいません"},
      {ENODEV, "デバイスがありません"},
      {EPIPE, "パイプの読み手がいなくなりました"},
      {EAGAIN, "一時的に利用できません"},
      {EINTR, "割り込みで中断されました"},
      {EINVAL, "無効な引数です"},
      {EXDEV, "別のファイルシステムをまたぐ操作です"},
      {ESTALE, "ネットワーク上のファイルが無効になりました"},
      {ETIMEDOUT, "タイムアウトしました"},
      {EOVERFLOW, "値が大きすぎて扱えません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    EXPECT_EQ(frames::SystemErrorText(c.error), c.text);
  }
}

TEST(SystemErrorText, ARareCauseKeepsTheSystemsWordsInParentheses) {
  const std::string text = frames::SystemErrorText(ENOTSOCK);
  EXPECT_EQ(text.rfind("システムエラー " + std::to_string(ENOTSOCK) + "（", 0), 0u) << text;
  EXPECT_NE(text.find(std::strerror(ENOTSOCK)), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - std::strlen("）")), "）");
}

}  // namespace
