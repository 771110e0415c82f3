#include "ui/test_play.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "frames/write/write_gif.h"

namespace ui {

namespace {

TTestPlayCalls* gTestPlayCalls = nullptr;

// Thrown on the writer's threads once the test play has ended, to end the encode.
struct TStopped {};

}  // namespace

// What the worker and this thread share; it outlives whichever of them goes last.
struct TTestPlayEncode::TShared {
  // Held shared while a frame is copied for the writer, alone by Stop().
  std::shared_mutex framesMutex;
  const frames::FrameList* frames = nullptr;  // null once stopped

  std::mutex piecesMutex;
  // Signalled once the first piece is out or the encode is stopped.
  std::condition_variable firstOut;
  bool firstDelivered = false;
  bool stopped = false;
  std::vector<std::vector<std::byte>> pieces;
  // A call of TakePieces is on its way to this thread.
  bool takeQueued = false;
  bool finished = false;
  std::exception_ptr failure;
  std::atomic<bool> workerEnded{false};

  // Asks this thread to take what has come; with piecesMutex held, and only while not
  // stopped, so that the receiver is alive.
  void QueueTake(TTestPlayEncode* receiver) {
    if (takeQueued) return;
    takeQueued = true;
    QMetaObject::invokeMethod(
        receiver, [receiver] { receiver->TakePieces(); }, Qt::QueuedConnection);
  }
};

TTestPlayCalls* SetTestPlayCalls(TTestPlayCalls* calls) {
  TTestPlayCalls* previous = gTestPlayCalls;
  gTestPlayCalls = calls;
  return previous;
}

std::size_t TestPlayThreads() {
  const std::size_t cores = frames::WriterThreads();
  return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 4);
}

TTestPlayEncode::TTestPlayEncode(const frames::FrameList& frames,
                                 std::vector<std::int32_t> frameDelays,
                                 std::optional<std::uint16_t> loopCount)
    : FShared(std::make_shared<TShared>()), FBytes(std::make_shared<frames::GifBytes>()) {
  FShared->frames = &frames;
  const TTestPlayCalls calls = gTestPlayCalls != nullptr ? *gTestPlayCalls : TTestPlayCalls{};
  const std::size_t threads = calls.threads != 0 ? calls.threads : TestPlayThreads();
  const std::size_t count = frames.size();
  const std::int32_t width = frames.empty() ? 0 : frames.front().Width();
  const std::int32_t height = frames.empty() ? 0 : frames.front().Height();
  FWorker =
      std::thread([shared = FShared, receiver = this, frameAsked = calls.frameAsked,
                   frameDelays = std::move(frameDelays), loopCount, threads, count, width, height] {
        auto source = [&shared, &frameAsked](std::size_t index) {
          // The first frame is what the user waits for: it is converted alone, the others
          // once it is out, not competing with it for the memory and the caches.
          if (index > 0) {
            std::unique_lock lock(shared->piecesMutex);
            shared->firstOut.wait(lock, [&] { return shared->firstDelivered || shared->stopped; });
          }
          if (frameAsked) frameAsked(index);
          const std::shared_lock lock(shared->framesMutex);
          if (shared->frames == nullptr) throw TStopped{};
          return frames::Frame((*shared->frames)[index]);
        };
        auto sink = [&shared, receiver](std::span<const std::byte> bytes) {
          std::vector<std::byte> piece(bytes.begin(), bytes.end());
          const std::lock_guard lock(shared->piecesMutex);
          if (shared->stopped) throw TStopped{};
          shared->pieces.push_back(std::move(piece));
          shared->QueueTake(receiver);
          if (!shared->firstDelivered) {
            shared->firstDelivered = true;
            shared->firstOut.notify_all();
          }
        };
        std::exception_ptr failure;
        try {
          frames::StreamAnimatedGif(count, width, height, source, sink, frameDelays, loopCount, {},
                                    threads);
        } catch (const TStopped&) {
        } catch (...) {
          failure = std::current_exception();
        }
        {
          const std::lock_guard lock(shared->piecesMutex);
          if (!shared->stopped) {
            shared->finished = failure == nullptr;
            shared->failure = failure;
            shared->QueueTake(receiver);
          }
        }
        shared->workerEnded = true;
      });
}

TTestPlayEncode::~TTestPlayEncode() {
  Stop();
  if (FWorker.joinable()) FWorker.join();
}

void TTestPlayEncode::Stop() {
  {
    // Waits for frames being copied; afterwards the writer's threads find no frames.
    const std::unique_lock lock(FShared->framesMutex);
    FShared->frames = nullptr;
  }
  {
    const std::lock_guard lock(FShared->piecesMutex);
    FShared->stopped = true;
    std::vector<std::vector<std::byte>>().swap(FShared->pieces);
    FShared->firstOut.notify_all();
  }
  FBytes.reset();
}

bool TTestPlayEncode::WorkerEnded() const { return FShared->workerEnded; }

void TTestPlayEncode::TakePieces() {
  std::vector<std::vector<std::byte>> pieces;
  bool finished = false;
  std::exception_ptr failure;
  {
    const std::lock_guard lock(FShared->piecesMutex);
    if (FShared->stopped) return;
    FShared->takeQueued = false;
    pieces.swap(FShared->pieces);
    finished = FShared->finished;
    failure = FShared->failure;
  }
  for (std::vector<std::byte>& piece : pieces) FBytes->Append(std::move(piece));
  if (finished) FBytes->Finish();
  if (!pieces.empty()) {
    // The writer's first piece is the header with the whole first frame.
    if (!FStarted) {
      FStarted = true;
      emit FirstFrame();
    } else {
      emit MoreBytes();
    }
  } else if (finished && FStarted) {
    emit MoreBytes();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      emit Failed(QString::fromUtf8(error.what()));
    }
  }
}

}  // namespace ui
