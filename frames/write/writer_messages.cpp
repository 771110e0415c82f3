/*
 * Builds the writers' user-facing exceptions, each pairing a Japanese message with the exception
 * type its callers throw. Numbers go through std::to_string, sizes through SizeText and system
 * reasons through SystemErrorText, so each message is formatted in one place.
 */
#include "frames/write/writer_messages.h"

#include <string>

#include "frames/frame.h"
#include "frames/limits.h"
#include "frames/system_error_text.h"

namespace frames {

Error NoFramesError() { return Error("空の GIF を保存できません"); }

ELimitExceeded TooManyFramesError(std::size_t frames) {
  // The limit comes from kMaxPlayerFrames, so the text follows the constant; frames is only shown
  // here, never checked.
  return ELimitExceeded("GIF に保存できるフレームは " + std::to_string(kMaxPlayerFrames) +
                        " 枚までです（" + std::to_string(frames) + " 枚）");
}

ELimitExceeded CanvasTooLargeError(std::int32_t width, std::int32_t height) {
  return ELimitExceeded("GIF に保存できる画像の幅と高さは " + std::to_string(kMaxCanvasSide) +
                        " ピクセルまでです（" + SizeText(width, height) + "）");
}

Error FrameSizeMismatchError(std::int32_t width, std::int32_t height, std::int32_t frameWidth,
                             std::int32_t frameHeight) {
  return Error("フレームの大きさが揃っていません（" + SizeText(width, height) + " と " +
               SizeText(frameWidth, frameHeight) + "）");
}

ELimitExceeded OutOfMemoryError() {
  return ELimitExceeded("GIF DIB のメモリ割り当てに失敗しました");
}

EWriteError CannotCreateError(const std::filesystem::path& path, int error) {
  return EWriteError("ファイル \"" + path.string() + "\" を作成できません。" +
                     SystemErrorText(error));
}

EWriteError StreamWriteError(int error) {
  // Error 0 carries no system reason, so the message stops before the colon instead of ending in
  // an empty reason.
  if (error == 0) return EWriteError("ストリームへの書き込みエラー");
  return EWriteError("ストリームへの書き込みエラー: " + SystemErrorText(error));
}

EWriteError CannotReserveError(const std::filesystem::path& path, int error) {
  // Unlike CannotCreateError, this names reservation as the cause, since the file itself exists.
  return EWriteError("ファイル \"" + path.string() +
                     "\" をその場で書き換えられません（領域を予約できません）。" +
                     SystemErrorText(error));
}

}  // namespace frames
