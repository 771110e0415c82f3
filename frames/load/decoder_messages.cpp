#include "frames/load/decoder_messages.h"

#include <gif_lib.h>

namespace frames {

namespace {

struct PngText {
  std::string_view contains;
  const char* text;
};

// First match wins, so the specific texts stand before the general ones ("Missing IHDR"
// before "IHDR"). libpng prefixes chunk errors with the chunk's name ("IDAT: CRC error"),
// and passes zlib's own messages on ("IDAT: incorrect header check"), hence substrings.
constexpr PngText kPngTexts[] = {
    {"Not a PNG file", "PNG ファイルではありません"},
    {"corrupted by ASCII conversion", "テキストとして転送されたため壊れています"},
    {"CRC error", "チェックサムが一致しません。ファイルが壊れています"},
    {"Missing IHDR", "ヘッダー (IHDR) がありません"},
    {"Missing PLTE", "パレット (PLTE) がありません"},
    {"IHDR", "ヘッダー (IHDR) が無効です"},
    {"PLTE", "パレット (PLTE) が無効です"},
    {"Not enough image data", "画像データが足りません"},
    {"Too much image data", "画像データが多すぎます"},
    {"Read Error", "ファイルが途中で終わっています"},
    {"bad adaptive filter value", "行のフィルターの種類が無効です"},
    {"out of place", "チャンクの順序が正しくありません"},
    {"Out of place", "チャンクの順序が正しくありません"},
    {"invalid chunk type", "チャンクの種類が無効です"},
    {"chunk data is too large", "チャンクが大きすぎます"},
    {"out of range", "値が範囲外です"},
    {"Insufficient memory", "メモリが足りません"},
    {"Out of Memory", "メモリが足りません"},
    {"Out of memory", "メモリが足りません"},
    // zlib's messages for a broken compressed stream.
    {"incorrect header check", "圧縮データが壊れています"},
    {"incorrect data check", "圧縮データが壊れています"},
    {"unknown compression method", "圧縮データが壊れています"},
    {"invalid", "圧縮データが壊れています"},
    {"too many length or distance symbols", "圧縮データが壊れています"},
    {"Extra compressed data", "圧縮データが多すぎます"},
    {"Decompression error", "圧縮データが壊れています"},
    {"Damaged compressed datastream", "圧縮データが壊れています"},
};

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

const char* GifText(int code) {
  switch (code) {
    case D_GIF_ERR_OPEN_FAILED:
      return "ファイルを開けません";
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON:
      return "ファイルが途中で終わっています";
    case D_GIF_ERR_NOT_GIF_FILE:
      return "GIF ファイルではありません";
    case D_GIF_ERR_NO_SCRN_DSCR:
      return "論理画面の記述がありません";
    case D_GIF_ERR_NO_IMAG_DSCR:
      return "画像の記述がありません";
    case D_GIF_ERR_NO_COLOR_MAP:
      return "カラーテーブルがありません";
    case D_GIF_ERR_WRONG_RECORD:
      return "ブロックの種類が無効です";
    case D_GIF_ERR_DATA_TOO_BIG:
      return "画像データが画像の大きさを超えています";
    case D_GIF_ERR_NOT_ENOUGH_MEM:
      return "メモリが足りません";
    case D_GIF_ERR_CLOSE_FAILED:
      return "ファイルを閉じられません";
    case D_GIF_ERR_NOT_READABLE:
      return "読み込み用に開かれていません";
    case D_GIF_ERR_IMAGE_DEFECT:
      return "画像データ (LZW) が壊れています";
    default:
      return "読み込みに失敗しました";
  }
}

}  // namespace

std::string PngErrorReason(std::string_view libraryText) {
  if (!IsAscii(libraryText)) return std::string(libraryText);
  const char* text = "PNG データが壊れています";
  for (const PngText& entry : kPngTexts) {
    if (libraryText.find(entry.contains) != std::string_view::npos) {
      text = entry.text;
      break;
    }
  }
  if (libraryText.empty()) return text;
  return std::string(text) + "（" + std::string(libraryText) + "）";
}

std::string GifErrorReason(int code) {
  // GifErrorString knows no text for some codes (0 among them: a few giflib paths fail
  // without setting one) and returns a null pointer for them.
  const char* library = GifErrorString(code);
  std::string reason = GifText(code);
  reason += "（";
  reason += library != nullptr ? library : "giflib エラー " + std::to_string(code);
  reason += "）";
  return reason;
}

}  // namespace frames
