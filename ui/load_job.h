#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "frames/frame.h"
#include "frames/load/canvas.h"

class QWidget;

namespace ui {

// What a load asks of the disk and of the system. Tests put their own in place to load
// slowly, fail at a chosen file or run short of memory.
struct TLoadCalls {
  // Reads a whole picture: the first file, for the canvas size.
  std::function<frames::Picture(const std::filesystem::path&)> loadPicture;
  // One file's frame on the canvas (width, height) fitted as the options say, what the decoder
  // noticed into the notes; throws what the decoders throw.
  std::function<frames::Frame(const std::filesystem::path&, std::int32_t, std::int32_t,
                              const frames::FitOptions&, frames::PictureNotes&)>
      loadFrame;
  // Bytes the system can give without swapping; none when it cannot tell.
  std::function<std::optional<std::uint64_t>()> availableMemory;
  // The progress box appears once a load has run this long.
  int progressDelayMs = 800;
};

// The picture decoders, the system's memory figure and a box after 0.8 s.
TLoadCalls SystemLoadCalls();

// Puts `calls` in place of the system's (null restores them); the caller keeps it alive
// while it is in place. Returns what was in place before.
TLoadCalls* SetLoadCalls(TLoadCalls* calls);

// The frames of a load, built away from the window, ready to take the place of its own.
struct TLoadedFrames {
  std::int32_t canvasWidth = 0;
  std::int32_t canvasHeight = 0;
  frames::FrameList frames;
  QStringList lines;     // each frame's file name without folder
  QStringList cutShort;  // the lines of the files whose data ended before their picture
  // Why a file could not become a frame, its name leading the message; then `frames` and
  // `lines` are empty, because no part of a failed load may stay.
  std::exception_ptr failure;
  // The user stopped the load from its progress box; nothing else is set.
  bool cancelled = false;
  // From LoadGifFramesAside: each frame's delay (hundredths of a second) and the file's loop
  // count (-1: no looping extension).
  std::vector<std::int32_t> delaysCs;
  std::int32_t loopCount = -1;
};

// Reads the first file for the canvas, checks that the frames fit into the memory the system
// has available, then builds every file's frame in order. The decoding and fitting run on a
// worker thread while this thread keeps handling events, so the window paints and a playing
// GIF goes on; input to the windows waits until a modal progress box (which file of how many,
// and a cancel button) appears after TLoadCalls::progressDelayMs.
// Returns nothing when the application is ending or a load is already under way, and frames
// marked `cancelled` when the user cancelled. Throws, with nothing built, when the first file
// cannot be read (the decoder's message led by the file's name) or the frames would not fit
// (ELimitExceeded naming the size).
// Every frame is fitted onto the canvas as `fit` says. With `canvas` (width, height), the
// files are fitted onto that canvas instead of the first one's, the first one read once like
// the others: pictures added to frames already there.
struct TCanvasSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};
std::optional<TLoadedFrames> LoadFramesAside(QWidget* owner, const QStringList& fileNames,
                                             frames::FitOptions fit = {},
                                             std::optional<TCanvasSize> canvas = std::nullopt);

// As LoadFramesAside, for every frame of one GIF as frames::ComposeGifFrames composes it (the
// memory of the load calls in place checked), each line the file's name with the frame's
// number ("a.gif #1"), with the GIF's delays and loop count. Throws, with nothing built, when
// the file cannot be read or composed, has no frame, or its frames would not fit.
std::optional<TLoadedFrames> LoadGifFramesAside(QWidget* owner, const QString& fileName);

// Whether LoadFramesAside is under way; the window refuses drops meanwhile.
bool LoadRunning();

// The memory the system can give, as the load calls in place tell it: what a command that
// copies frames checks its copies against, as a load does.
std::optional<std::uint64_t> AvailableMemory();

}  // namespace ui
