#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "frames/errors.h"

// What the writers tell the user when they refuse frames or a file cannot be written, in
// Japanese: every message of frames/write is made here, each with the exception type that
// carries it, so that the plain writer, the optimising one and the file writing say the same
// thing the same way.
namespace frames {

// "空の GIF を保存できません": no frames, or frames without a pixel.
Error NoFramesError();

// "GIF に保存できるフレームは 20000 枚までです（<frames> 枚）": more frames than
// kMaxPlayerFrames.
ELimitExceeded TooManyFramesError(std::size_t frames);

// "GIF に保存できる画像の幅と高さは 65535 ピクセルまでです（<width> x <height>）": a side
// beyond kMaxCanvasSide.
ELimitExceeded CanvasTooLargeError(std::int32_t width, std::int32_t height);

// "フレームの大きさが揃っていません（<width> x <height> と <frame's width> x <frame's
// height>）": a frame of another size than the canvas.
Error FrameSizeMismatchError(std::int32_t width, std::int32_t height, std::int32_t frameWidth,
                             std::int32_t frameHeight);

// "GIF DIB のメモリ割り当てに失敗しました": memory ran out while frames were converted or
// the file was put together.
ELimitExceeded OutOfMemoryError();

// "ファイル "<path>" を作成できません。<reason>": the file cannot be made where it is to go;
// the reason is SystemErrorText(error).
EWriteError CannotCreateError(const std::filesystem::path& path, int error);

// "ストリームへの書き込みエラー: <reason>", or without ": <reason>" for error 0 (the system
// gave no reason): writing, flushing or closing failed.
EWriteError StreamWriteError(int error);

// "ファイル "<path>" をその場で書き換えられません（領域を予約できません）。<reason>": a file
// to be written in place whose disk space cannot be reserved.
EWriteError CannotReserveError(const std::filesystem::path& path, int error);

}  // namespace frames
