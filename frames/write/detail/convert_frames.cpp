#include "frames/write/detail/convert_frames.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "frames/errors.h"
#include "frames/write/lzw.h"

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

ConvertedFrame ConvertFrame(const Frame& frame) {
  try {
    IndexedFrame indexed = QuantizeFrame(frame);
    ConvertedFrame converted;
    converted.table = indexed.table;
    converted.transparentIndex = indexed.transparentIndex;
    converted.codes = EncodeLzw(indexed.indices);
    // Held until the file is assembled: only the bytes, not the growth slack.
    converted.codes.shrink_to_fit();
    return converted;
  } catch (const std::bad_alloc&) {
    throw ELimitExceeded("GIF DIB のメモリ割り当てに失敗しました");
  }
}

// Stops and joins the worker threads on every way out, an exception from the progress
// callback included.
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

}  // namespace

// Every frame is converted on its own, so any split over threads gives the same bytes.
std::vector<ConvertedFrame> ConvertFrames(std::span<const Frame> frames,
                                          const WriteProgress& progress, std::size_t threadCount) {
  const std::size_t total = frames.size();
  std::vector<ConvertedFrame> converted(total);
  if (threadCount == 0) threadCount = AvailableCores();
  threadCount = std::min(threadCount, total);

  const auto convertInOrder = [&](std::size_t first) {
    for (std::size_t i = first; i < total; ++i) {
      converted[i] = ConvertFrame(frames[i]);
      if (progress) progress(i + 1, total);
    }
  };
  if (threadCount <= 1) {
    convertInOrder(0);
    return converted;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  std::size_t done = 0;
  std::size_t running = 0;
  bool stop = false;
  std::vector<std::exception_ptr> failures(total);

  const auto work = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        const std::lock_guard lock(mutex);
        if (stop || next == total) break;
        index = next++;
      }
      std::exception_ptr failure;
      try {
        converted[index] = ConvertFrame(frames[index]);
      } catch (...) {
        failure = std::current_exception();
      }
      {
        const std::lock_guard lock(mutex);
        if (failure) {
          failures[index] = failure;
          stop = true;
        } else {
          ++done;
        }
      }
      changed.notify_all();
    }
    {
      const std::lock_guard lock(mutex);
      --running;
    }
    changed.notify_all();
  };

  {
    WorkerThreads workers([&] {
      const std::lock_guard lock(mutex);
      stop = true;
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
      convertInOrder(0);
      return converted;
    }

    std::size_t reported = 0;
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return running == 0 || (done > reported && !stop); });
      while (done > reported && !stop) {
        ++reported;
        lock.unlock();
        if (progress) progress(reported, total);
        lock.lock();
      }
      if (running == 0) break;
    }
  }

  // The failure of the earliest frame, whichever thread met it first.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return converted;
}

}  // namespace frames::detail
