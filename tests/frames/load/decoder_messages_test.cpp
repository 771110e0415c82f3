/*
 * Checks the two functions that turn decoder failures into user-facing Japanese reasons. PNG
 * reasons are matched on libpng's message text, and GIF reasons on giflib's numeric error code. In
 * both cases the library's own wording follows in full-width parentheses, so the English stays
 * visible. Input the mapping does not know falls back to a generic Japanese reason instead of
 * failing.
 */
#include "frames/load/decoder_messages.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PngErrorReason, LibpngsMessagesBecomeJapaneseWithTheOriginalAfter) {
  // The expected reason is a std::string, so EXPECT_EQ compares contents; with two const char* it
  // would compare pointers.
  const struct {
    const char* library;
    std::string reason;
  } cases[] = {
      {"Not a PNG file", "PNG ファイルではありません（Not a PNG file）"},
      {"PNG file corrupted by ASCII conversion",
       "テキストとして転送されたため壊れています（PNG file corrupted by ASCII conversion）"},
      {"IDAT: CRC error", "チェックサムが一致しません。ファイルが壊れています（IDAT: CRC error）"},
      {"Missing IHDR before IDAT", "ヘッダー (IHDR) がありません（Missing IHDR before IDAT）"},
      {"Missing PLTE before IDAT", "パレット (PLTE) がありません（Missing PLTE before IDAT）"},
      {"Image width is zero in IHDR", "ヘッダー (IHDR) が無効です（Image width is zero in IHDR）"},
      {"Invalid IHDR data", "ヘッダー (IHDR) が無効です（Invalid IHDR data）"},
      {"Not enough image data", "画像データが足りません（Not enough image data）"},
      {"Too much image data", "画像データが多すぎます（Too much image data）"},
      {"Read Error", "ファイルが途中で終わっています（Read Error）"},
      {"bad adaptive filter value", "行のフィルターの種類が無効です（bad adaptive filter value）"},
      {"IHDR: out of place", "ヘッダー (IHDR) が無効です（IHDR: out of place）"},
      {"PLTE: out of place", "パレット (PLTE) が無効です（PLTE: out of place）"},
      {"tRNS: out of place", "チャンクの順序が正しくありません（tRNS: out of place）"},
      {"invalid chunk type", "チャンクの種類が無効です（invalid chunk type）"},
      {"chunk data is too large", "チャンクが大きすぎます（chunk data is too large）"},
      {"PNG unsigned integer out of range", "値が範囲外です（PNG unsigned integer out of range）"},
      {"Insufficient memory", "メモリが足りません（Insufficient memory）"},
      {"IDAT: incorrect header check", "圧縮データが壊れています（IDAT: incorrect header check）"},
      {"IDAT: invalid distance too far back",
       "圧縮データが壊れています（IDAT: invalid distance too far back）"},
      {"Extra compressed data", "圧縮データが多すぎます（Extra compressed data）"},
      {"Damaged compressed datastream",
       "圧縮データが壊れています（Damaged compressed datastream）"},
      // A text nobody foresaw still says the file is damaged, and what libpng said.
      {"something new in libpng 1.8", "PNG データが壊れています（something new in libpng 1.8）"},
      {"", "PNG データが壊れています"},
      // Our own read callback's Japanese text passes unchanged.
      {"ファイルが途中で終わっています", "ファイルが途中で終わっています"},
  };
  for (const auto& c : cases) {
    // All cases share one assertion, so this tags any failure in the loop with the libpng text
    // that caused it.
    SCOPED_TRACE(c.library);
    EXPECT_EQ(frames::PngErrorReason(c.library), c.reason);
  }
}

TEST(GifErrorReason, GiflibsCodesBecomeJapaneseWithItsWordsAfter) {
  const struct {
    int code;
    const char* japanese;
  } cases[] = {
      {D_GIF_ERR_OPEN_FAILED, "ファイルを開けません"},
      {D_GIF_ERR_READ_FAILED, "ファイルが途中で終わっています"},
      {D_GIF_ERR_NOT_GIF_FILE, "GIF ファイルではありません"},
      {D_GIF_ERR_NO_SCRN_DSCR, "論理画面の記述がありません"},
      {D_GIF_ERR_NO_IMAG_DSCR, "画像の記述がありません"},
      {D_GIF_ERR_NO_COLOR_MAP, "カラーテーブルがありません"},
      {D_GIF_ERR_WRONG_RECORD, "ブロックの種類が無効です"},
      {D_GIF_ERR_DATA_TOO_BIG, "画像データが画像の大きさを超えています"},
      {D_GIF_ERR_NOT_ENOUGH_MEM, "メモリが足りません"},
      {D_GIF_ERR_CLOSE_FAILED, "ファイルを閉じられません"},
      {D_GIF_ERR_NOT_READABLE, "読み込み用に開かれていません"},
      {D_GIF_ERR_IMAGE_DEFECT, "画像データ (LZW) が壊れています"},
      {D_GIF_ERR_EOF_TOO_SOON, "ファイルが途中で終わっています"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Stops this case before the concatenation below, where adding a null pointer to a std::string
    // would be undefined.
    ASSERT_NE(GifErrorString(c.code), nullptr);
    // The expectation is built from giflib's own string, so it holds whatever wording the
    // installed giflib uses; only the Japanese part is fixed here.
    EXPECT_EQ(frames::GifErrorReason(c.code),
              std::string(c.japanese) + "（" + GifErrorString(c.code) + "）");
  }
  // Pins one full literal, so the joined Japanese, parentheses and giflib English are also checked
  // against fixed text and not only against an expression built the same way.
  EXPECT_EQ(frames::GifErrorReason(D_GIF_ERR_READ_FAILED),
            "ファイルが途中で終わっています（Failed to read from given file）");
  // A code giflib has no words for (0: a path that failed without setting one).
  EXPECT_EQ(frames::GifErrorReason(0), "読み込みに失敗しました（giflib エラー 0）");
}

}  // namespace
