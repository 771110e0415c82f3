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

void OneAtATime(std::size_t count, const std::function<ConvertedFrame(std::size_t)>& convert,
                const std::function<void(std::size_t, ConvertedFrame&)>& deliver,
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

}  // namespace

}  // namespace frames::detail

namespace frames {

std::size_t WriterThreads() { return detail::AvailableCores(); }

}  // namespace frames

namespace frames::detail {

ConvertedFrame ConvertFrame(const Frame& frame) {
  try {
    IndexedFrame indexed = QuantizeFrame(frame);
    ConvertedFrame converted;
    converted.table = indexed.table;
    converted.transparentIndex = indexed.transparentIndex;
    converted.codes = EncodeLzw(indexed.indices);
    // Held until written: only the bytes, not the growth slack.
    converted.codes.shrink_to_fit();
    return converted;
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
}

// Every frame is converted on its own, so any split over threads gives the same frames.
void ConvertInOrder(std::size_t count, const std::function<ConvertedFrame(std::size_t)>& convert,
                    const std::function<void(std::size_t, ConvertedFrame&)>& deliver,
                    std::size_t threadCount, StreamCounts* counts) {
  if (threadCount == 0) threadCount = AvailableCores();
  threadCount = std::min(threadCount, count);
  if (threadCount <= 1) {
    OneAtATime(count, convert, deliver, counts);
    return;
  }

  // Frame i waits in slot i % window; frame i + window starts only once frame i is
  // delivered, so a slot is always free when its frame is done.
  const std::size_t window = threadCount + kFramesWaitingToBeWritten;
  std::vector<Slot> slots(window);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;        // the next frame to start
  std::size_t delivered = 0;   // frames handed to deliver
  std::size_t limit = count;   // no frame from here on starts: one before it failed
  std::size_t converting = 0;  // frames being made right now
  std::size_t running = 0;     // worker threads not yet finished
  bool stop = false;
  StreamCounts peaks;

  const auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || next >= limit || next < delivered + window; });
      if (stop || next >= limit) break;
      const std::size_t index = next++;
      ++converting;
      peaks.peakConverting = std::max(peaks.peakConverting, converting);
      peaks.peakHeld = std::max(peaks.peakHeld, next - delivered);
      lock.unlock();
      ConvertedFrame frame;
      std::exception_ptr failure;
      try {
        frame = convert(index);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      --converting;
      Slot& slot = slots[index % window];
      slot.frame = std::move(frame);
      slot.failure = failure;
      slot.ready = true;
      if (failure) limit = std::min(limit, index + 1);
      changed.notify_all();
    }
    --running;
    changed.notify_all();
  };

  WorkerThreads workers([&] {
    {
      const std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
  });
  for (std::size_t t = 0; t < threadCount; ++t) {
    {
      const std::lock_guard lock(mutex);
      ++running;
    }
    if (!workers.Start(work)) {
      const std::lock_guard lock(mutex);
      --running;
      break;
    }
  }
  if (workers.Count() == 0) {
    OneAtATime(count, convert, deliver, counts);
    return;
  }
  peaks.threads = workers.Count();

  for (std::size_t i = 0; i < count; ++i) {
    ConvertedFrame frame;
    {
      std::unique_lock lock(mutex);
      Slot& slot = slots[i % window];
      changed.wait(lock, [&] { return slot.ready || running == 0; });
      // Workers end early only after a failure, whose frame comes before this one.
      assert(slot.ready);
      if (slot.failure) std::rethrow_exception(slot.failure);
      frame = std::move(slot.frame);
      slot = Slot{};
    }
    deliver(i, frame);
    {
      const std::lock_guard lock(mutex);
      ++delivered;
    }
    changed.notify_all();
  }
  if (counts != nullptr) {
    const std::lock_guard lock(mutex);
    *counts = peaks;
  }
}

}  // namespace frames::detail
