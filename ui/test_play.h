#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "frames/frame.h"
#include "frames/load/read_gif.h"

namespace ui {

// What the test play's encode asks of the system. Tests put their own in place to hold
// frames back.
struct TTestPlayCalls {
  // Called on a writer thread before frame `index` is read; a test blocks here to hold it.
  std::function<void(std::size_t index)> frameAsked;
  // The writer's threads; 0: TestPlayThreads().
  std::size_t threads = 0;
};

// Puts `calls` in place (null: none); the caller keeps it alive while it is in place. Returns
// what was in place before.
TTestPlayCalls* SetTestPlayCalls(TTestPlayCalls* calls);

// The writer threads of a test play: one core fewer than the save takes, so that the window's
// thread keeps one to decode and paint the frames that have come, and at most four, enough to
// keep ahead of the play while holding few frames at once.
std::size_t TestPlayThreads();

// The file the save would write for the frames, made by the save's streaming writer on a
// worker thread while the window plays what has come: the pieces reach this thread in file
// order and are appended to Bytes(), first the header with the first frame, then a frame at a
// time. Lives on the window's thread.
class TTestPlayEncode : public QObject {
  Q_OBJECT

 public:
  // Starts encoding `frames` with their delays (one a frame, in hundredths of a second) and
  // the looping extension's count (std::nullopt: none). The frames are read on the writer's
  // threads until the encode has ended or Stop() has returned; the caller keeps them alive and
  // unchanged until then.
  TTestPlayEncode(const frames::FrameList& frames, std::vector<std::int32_t> frameDelays,
                  std::optional<std::uint16_t> loopCount);
  // Stops the encode and waits for its threads, which may be finishing a frame each.
  ~TTestPlayEncode() override;

  TTestPlayEncode(const TTestPlayEncode&) = delete;
  TTestPlayEncode& operator=(const TTestPlayEncode&) = delete;

  // The file as far as it has come; complete once the encode has ended well.
  std::shared_ptr<const frames::GifBytes> Bytes() const { return FBytes; }

  // Ends the encode: once this returns no thread reads the frames or hands on a piece any
  // more, pieces not yet taken are dropped and Bytes() is let go; the threads finish the
  // frames they are converting, release their memory and end without being waited for.
  void Stop();

  // The worker has ended, by finishing, failing or being stopped.
  bool WorkerEnded() const;

 signals:
  // The header and the first frame are in Bytes(): the play can start.
  void FirstFrame();
  // More of the file is in Bytes().
  void MoreBytes();
  // The encode failed (the writer's message); what came before stays in Bytes().
  void Failed(const QString& message);

 private:
  struct TShared;
  void TakePieces();

  std::shared_ptr<TShared> FShared;
  std::shared_ptr<frames::GifBytes> FBytes;
  bool FStarted = false;
  std::thread FWorker;
};

}  // namespace ui
