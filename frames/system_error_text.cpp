/*
 * Maps an errno value to the cause text shown to the user. It does a linear search of a fixed
 * table of the errors common with files. Any other value falls back to a lead text with the number
 * and the standard library's own message, so no value ever comes back empty.
 */
#include "frames/system_error_text.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace frames {

namespace {

struct ErrnoText {
  int error;
  const char* text;
};

// One table for every place that reports a system error, so a cause reads the same whether
// it stopped a load or a save.
constexpr ErrnoText kErrnoTexts[] = {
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
    {EBADF, "出力先が開かれていません"},
};

}  // namespace

// The first entry whose value matches returns its text, which is turned into a std::string.
std::string SystemErrorText(int error) {
  for (const ErrnoText& entry : kErrnoTexts) {
    if (entry.error == error) return entry.text;
  }
  // For an errno missing from the table, such as ECHILD, the result is the lead text, then the
  // number, then std::generic_category's message inside full-width parentheses.
  return "システムエラー " + std::to_string(error) + "（" + std::generic_category().message(error) +
         "）";
}

}  // namespace frames
