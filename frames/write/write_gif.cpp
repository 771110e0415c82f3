#include "frames/write/write_gif.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "frames/edit/delay.h"
#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/write/lzw.h"
#include "frames/write/quantize.h"
#include "frames/write/safe_file.h"

namespace frames {
namespace {

// One frame ready to be written: its colour table and its compressed indices. The indices
// themselves are dropped as soon as they are compressed, so memory grows with the file
// size, not with the frame count times the canvas area.
struct ConvertedFrame {
  std::array<RgbColour, 256> table{};
  std::int32_t transparentIndex = -1;
  std::vector<std::uint8_t> codes;
};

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

// Every frame is converted on its own, so any split over threads gives the same bytes.
std::vector<ConvertedFrame> ConvertFrames(std::span<const Frame> frames,
                                          const WriteProgress& progress,
                                          std::size_t threadCount) {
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

void PutByte(std::vector<std::byte>& out, unsigned value) {
  out.push_back(static_cast<std::byte>(value));
}

// GIF89a numbers are little-endian (section 4).
void PutWord(std::vector<std::byte>& out, unsigned value) {
  PutByte(out, value & 0xFF);
  PutByte(out, (value >> 8) & 0xFF);
}

}  // namespace

std::vector<std::byte> EncodeAnimatedGif(std::span<const Frame> frames, std::string_view delayText,
                                         std::uint16_t loopCount, const WriteProgress& progress,
                                         std::size_t threadCount) {
  if (frames.empty() || frames.front().Empty()) throw Error("空の GIF を保存できません");
  const std::int32_t width = frames.front().Width();
  const std::int32_t height = frames.front().Height();
  for (const Frame& frame : frames) {
    if (frame.Width() != width || frame.Height() != height) {
      throw Error("フレームの大きさが揃っていません（" + std::to_string(width) + " x " +
                  std::to_string(height) + " と " + std::to_string(frame.Width()) + " x " +
                  std::to_string(frame.Height()) + "）");
    }
  }
  if (width > kMaxCanvasSide || height > kMaxCanvasSide) {
    throw ELimitExceeded("GIF に保存できる画像の幅と高さは " + std::to_string(kMaxCanvasSide) +
                         " ピクセルまでです（" + std::to_string(width) + " x " +
                         std::to_string(height) + "）");
  }

  std::vector<ConvertedFrame> converted = ConvertFrames(frames, progress, threadCount);

  try {
    std::size_t size = 6 + 7 + 19 + 1;
    for (const ConvertedFrame& frame : converted) {
      size += 8 + 10 + 3 * 256 + 1 + frame.codes.size() + (frame.codes.size() + 254) / 255 + 1;
    }
    std::vector<std::byte> out;
    out.reserve(size);

    // Header and logical screen descriptor (sections 17, 18): no global colour table, yet
    // colour resolution 7 and table size 7, 0x77.
    for (const char c : std::string_view("GIF89a")) PutByte(out, static_cast<unsigned char>(c));
    PutWord(out, static_cast<unsigned>(width));
    PutWord(out, static_cast<unsigned>(height));
    PutByte(out, 0x77);
    PutByte(out, 0);
    PutByte(out, 0);

    // Looping application extension (section 26), before the first frame only.
    PutByte(out, 0x21);
    PutByte(out, 0xFF);
    PutByte(out, 11);
    for (const char c : std::string_view("NETSCAPE2.0")) PutByte(out, static_cast<unsigned char>(c));
    PutByte(out, 3);
    PutByte(out, 1);
    PutWord(out, loopCount);
    PutByte(out, 0);

    for (std::size_t i = 0; i < converted.size(); ++i) {
      ConvertedFrame& frame = converted[i];
      const bool transparent = frame.transparentIndex >= 0;
      // Graphic control extension (section 23): disposal 2, restore to background.
      PutByte(out, 0x21);
      PutByte(out, 0xF9);
      PutByte(out, 4);
      PutByte(out, transparent ? 0x09 : 0x08);
      PutWord(out, static_cast<unsigned>(GetFrameDelay(delayText, i)));
      PutByte(out, transparent ? static_cast<unsigned>(frame.transparentIndex) : 0);
      PutByte(out, 0);
      // Image descriptor (section 20): the whole canvas, local table of 2^(7+1) entries.
      PutByte(out, 0x2C);
      PutWord(out, 0);
      PutWord(out, 0);
      PutWord(out, static_cast<unsigned>(width));
      PutWord(out, static_cast<unsigned>(height));
      PutByte(out, 0x87);
      for (const RgbColour& colour : frame.table) {
        PutByte(out, colour.red);
        PutByte(out, colour.green);
        PutByte(out, colour.blue);
      }
      // Table-based image data (section 22).
      PutByte(out, kLzwMinimumCodeSize);
      AppendSubBlocks(frame.codes, out);
      // The file grows as the codes go: freeing each frame's codes once copied keeps the
      // peak near one copy of the file instead of two.
      std::vector<std::uint8_t>().swap(frame.codes);
    }
    PutByte(out, 0x3B);
    return out;
  } catch (const std::bad_alloc&) {
    throw ELimitExceeded("GIF DIB のメモリ割り当てに失敗しました");
  }
}

void WriteAnimatedGif(std::span<const Frame> frames, std::string_view delayText,
                      const std::filesystem::path& path, std::uint16_t loopCount,
                      const WriteProgress& progress, std::size_t threadCount) {
  const std::vector<std::byte> bytes =
      EncodeAnimatedGif(frames, delayText, loopCount, progress, threadCount);
  WriteFileSafely(path, bytes);
}

}  // namespace frames
