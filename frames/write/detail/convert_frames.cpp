#include "frames/write/detail/convert_frames.h"

#include <sched.h>

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "frames/write/lzw.h"
#include "frames/write/writer_messages.h"

namespace frames::detail {
namespace {

// Cores this process may run on: a program started under taskset or in a CPU-limited
// container gets no more threads than it has cores.
std::size_t AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// Stops and joins the worker threads on every way out, an exception from deliver included.
class WorkerThreads {
 public:
  explicit WorkerThreads(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() {
    cancel_();
    for (std::thread& thread : threads_) thread.join();
  }

  // False when the system has no thread to give.
  bool Start(const std::function<void()>& body) {
    try {
      threads_.emplace_back(body);
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  std::size_t Count() const { return threads_.size(); }

 private:
  std::function<void()> cancel_;
  std::vector<std::thread> threads_;
};

using Convert = std::function<ConvertedFrame(std::size_t)>;
using Deliver = std::function<void(std::size_t, ConvertedFrame&)>;

// Converts and delivers the frames one after another on the calling thread.
void OneAtATime(std::size_t count, const Convert& convert, const Deliver& deliver,
                StreamCounts* counts) {
  if (counts != nullptr) *counts = StreamCounts{1, count > 0 ? 1u : 0u, count > 0 ? 1u : 0u};
  for (std::size_t i = 0; i < count; ++i) {
    ConvertedFrame frame = convert(i);
    deliver(i, frame);
  }
}

// A converted frame waiting for the frames before it, or the reason it failed.
struct Slot {
  ConvertedFrame frame;
  std::exception_ptr failure;
  bool ready = false;
};

// What the worker threads and the calling thread share while frames are converted on the
// workers and delivered in order on the calling thread, under one mutex. Frame i waits in
// slot i % window; frame i + window starts only once frame i is delivered, so a slot is
// always free when its frame is done.
class ConversionQueue {
 public:
  ConversionQueue(std::size_t count, std::size_t window, const Convert& convert)
      : count_(count), window_(window), convert_(convert), slots_(window), limit_(count) {}

  // Counted before a worker thread starts, and counted out again when it could not start, so
  // that DeliverInOrder knows whether a frame can still come.
  void WorkerStarting() {
    const std::lock_guard lock(mutex_);
    ++running_;
  }
  void WorkerNotStarted() {
    const std::lock_guard lock(mutex_);
    --running_;
  }

  // The body of each worker thread: converts the next frame whenever the window has room for
  // it, until every frame is started, one has failed or Stop is called.
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || next_ >= limit_ || next_ < delivered_ + window_; });
      if (stop_ || next_ >= limit_) break;
      const std::size_t index = next_++;
      ++converting_;
      peaks_.peakConverting = std::max(peaks_.peakConverting, converting_);
      peaks_.peakHeld = std::max(peaks_.peakHeld, next_ - delivered_);
      lock.unlock();
      ConvertedFrame frame;
      std::exception_ptr failure;
      try {
        frame = convert_(index);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      --converting_;
      Slot& slot = slots_[index % window_];
      slot.frame = std::move(frame);
      slot.failure = failure;
      slot.ready = true;
      if (failure) limit_ = std::min(limit_, index + 1);
      changed_.notify_all();
    }
    --running_;
    changed_.notify_all();
  }

  // Ends the workers once they have finished the frames they are converting.
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }

  // Hands the frames to deliver on the calling thread, in frame order, each once it is
  // converted; rethrows the failure of the earliest failing frame when its turn comes.
  void DeliverInOrder(const Deliver& deliver) {
    for (std::size_t i = 0; i < count_; ++i) {
      ConvertedFrame frame;
      {
        std::unique_lock lock(mutex_);
        Slot& slot = slots_[i % window_];
        changed_.wait(lock, [&] { return slot.ready || running_ == 0; });
        // Workers end early only after a failure, whose frame comes before this one.
        assert(slot.ready);
        if (slot.failure) std::rethrow_exception(slot.failure);
        frame = std::move(slot.frame);
        slot = Slot{};
      }
      deliver(i, frame);
      {
        const std::lock_guard lock(mutex_);
        ++delivered_;
      }
      changed_.notify_all();
    }
  }

  // The peaks so far, on `threads` worker threads.
  StreamCounts Peaks(std::size_t threads) {
    const std::lock_guard lock(mutex_);
    StreamCounts peaks = peaks_;
    peaks.threads = threads;
    return peaks;
  }

 private:
  const std::size_t count_;
  const std::size_t window_;
  const Convert& convert_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;        // the next frame to start
  std::size_t delivered_ = 0;   // frames handed to deliver
  std::size_t limit_;           // no frame from here on starts: one before it failed
  std::size_t converting_ = 0;  // frames being made right now
  std::size_t running_ = 0;     // worker threads not yet finished
  bool stop_ = false;
  StreamCounts peaks_;
};

// Starts up to threadCount worker threads on the queue, fewer when the system has no more to
// give.
void StartWorkers(ConversionQueue& queue, WorkerThreads& workers, std::size_t threadCount) {
  for (std::size_t t = 0; t < threadCount; ++t) {
    queue.WorkerStarting();
    if (!workers.Start([&queue] { queue.Work(); })) {
      queue.WorkerNotStarted();
      break;
    }
  }
}

}  // namespace

}  // namespace frames::detail

namespace frames {

std::size_t WriterThreads() { return detail::AvailableCores(); }

}  // namespace frames

namespace frames::detail {

ConvertedFrame ConvertFrame(const Frame& frame, const GifSettings& settings) {
  try {
    IndexedFrame indexed = QuantizeFrame(frame, settings.colours);
    ConvertedFrame converted;
    converted.table = indexed.table;
    converted.transparentIndex = indexed.transparentIndex;
    if (settings.Exact()) {
      converted.codes = EncodeLzw(indexed.indices);
    } else {
      const std::int32_t entries = indexed.colourCount + (indexed.transparentIndex >= 0 ? 1 : 0);
      converted.codeSize = LzwCodeSizeFor(entries);
      converted.tableSize = 2;
      while (converted.tableSize < entries) converted.tableSize *= 2;
      converted.codes =
          settings.lossy > 0
              ? EncodeLzwLossy(
                    indexed.indices, static_cast<std::size_t>(frame.Width()),
                    std::span(converted.table).first(static_cast<std::size_t>(converted.tableSize)),
                    indexed.transparentIndex, settings.lossy, converted.codeSize)
              : EncodeLzw(indexed.indices, converted.codeSize);
    }
    // Held until written: only the bytes, not the growth slack.
    converted.codes.shrink_to_fit();
    return converted;
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
}

// Every frame is converted on its own, so any split over threads gives the same frames.
void ConvertInOrder(std::size_t count, const Convert& convert, const Deliver& deliver,
                    std::size_t threadCount, StreamCounts* counts) {
  if (threadCount == 0) threadCount = AvailableCores();
  threadCount = std::min(threadCount, count);
  if (threadCount <= 1) {
    OneAtATime(count, convert, deliver, counts);
    return;
  }
  // The workers are stopped and joined before the queue they work on goes.
  ConversionQueue queue(count, threadCount + kFramesWaitingToBeWritten, convert);
  WorkerThreads workers([&queue] { queue.Stop(); });
  StartWorkers(queue, workers, threadCount);
  if (workers.Count() == 0) {
    OneAtATime(count, convert, deliver, counts);
    return;
  }
  queue.DeliverInOrder(deliver);
  if (counts != nullptr) *counts = queue.Peaks(workers.Count());
}

}  // namespace frames::detail
