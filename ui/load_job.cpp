#include "ui/load_job.h"

#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frames/errors.h"
#include "frames/load/canvas.h"
#include "frames/load/gif_frames.h"
#include "frames/load/load_memory.h"
#include "frames/load/load_picture.h"
#include "frames/load/picture_kind.h"
#include "ui/application.h"

namespace ui {

namespace {

TLoadCalls* gLoadCalls = nullptr;
bool gLoadRunning = false;

std::filesystem::path ToPath(const QString& fileName) {
  return std::filesystem::path(QFile::encodeName(fileName).toStdString());
}

// Which file of how many is loading, with a cancel button; closing the box cancels as well.
class TLoadProgressBox : public QDialog {
 public:
  TLoadProgressBox(QWidget* owner, int files, const QString& firstName)
      : QDialog(owner), FFiles(files) {
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    setWindowModality(Qt::ApplicationModal);
    FLabel = new QLabel(this);
    FLabel->setObjectName(QStringLiteral("FProgressLabel"));
    // Wide enough for a long file name without the box jumping in size from file to file.
    FLabel->setMinimumWidth(420);
    FBar = new QProgressBar(this);
    FBar->setRange(0, files);
    FBar->setValue(0);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("FCancelButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FLabel);
    layout->addWidget(FBar);
    layout->addLayout(buttons);
    ShowFile(1, firstName);
  }

  // File `number` (from 1) is being read.
  void ShowFile(int number, const QString& name) {
    FLabel->setText(QStringLiteral("読み込み中 %1/%2: %3").arg(number).arg(FFiles).arg(name));
    FBar->setValue(number - 1);
  }

 private:
  int FFiles;
  QLabel* FLabel;
  QProgressBar* FBar;
};

// A file's failure as the error box shows it: led by the file's name, so that the culprit is
// found in a load of many (unless the message names the whole path already), and followed by
// what the file really holds where its extension lies.
std::exception_ptr NamedFailure(const std::filesystem::path& path, const QString& name,
                                std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const frames::Error& error) {
    return std::make_exception_ptr(
        frames::Error(frames::LoadFailureText(path, name.toStdString(), error.what(), true)));
  } catch (...) {
    return failure;
  }
}

// What the worker reads and what it leaves; the window's thread looks at the results only
// after the worker has ended.
struct TWork {
  std::vector<std::filesystem::path> paths;
  QStringList lines;
  std::optional<TCanvasSize> canvas;
  std::atomic<bool> cancel{false};
  std::exception_ptr canvasFailure;
  frames::FitOptions fit;
  TLoadedFrames loaded;
};

// The worker's part: the steps of the load command between its dialog and the first change
// to the window, in the same order, stopping at the first failure. `starting(i)` is told
// before file i is read.
template <typename Starting>
void BuildFrames(TWork& work, const TLoadCalls& calls, Starting starting) {
  TLoadedFrames& loaded = work.loaded;
  try {
    starting(0);
    if (work.canvas) {
      loaded.canvasWidth = work.canvas->width;
      loaded.canvasHeight = work.canvas->height;
    } else {
      // The canvas picture goes before any frame is built, so it never adds to the peak.
      try {
        const frames::Picture first = calls.loadPicture(work.paths.front());
        loaded.canvasWidth = first.Width();
        loaded.canvasHeight = first.Height();
      } catch (...) {
        work.canvasFailure =
            NamedFailure(work.paths.front(), work.lines.front(), std::current_exception());
        return;
      }
    }
    frames::CheckLoadMemory(loaded.canvasWidth, loaded.canvasHeight, work.paths.size(),
                            calls.availableMemory());
  } catch (...) {
    work.canvasFailure = std::current_exception();
    return;
  }
  loaded.frames.reserve(work.paths.size());
  for (std::size_t i = 0; i < work.paths.size(); ++i) {
    if (work.cancel) return;
    starting(i);
    frames::PictureNotes notes;
    try {
      loaded.frames.push_back(
          calls.loadFrame(work.paths[i], loaded.canvasWidth, loaded.canvasHeight, work.fit, notes));
    } catch (...) {
      loaded.failure = NamedFailure(work.paths[i], work.lines[static_cast<qsizetype>(i)],
                                    std::current_exception());
      loaded.frames = {};
      return;
    }
    loaded.lines << work.lines[static_cast<qsizetype>(i)];
    if (notes.cutShort) loaded.cutShort << work.lines[static_cast<qsizetype>(i)];
  }
}

// Joins the worker on every way out, asking it to stop first unless it has ended.
class TWorkerThread {
 public:
  TWorkerThread(std::atomic<bool>& cancel, std::thread thread)
      : FCancel(cancel), FThread(std::move(thread)) {}
  ~TWorkerThread() {
    FCancel = true;
    Join();
  }
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  void Join() {
    if (FThread.joinable()) FThread.join();
  }

 private:
  std::atomic<bool>& FCancel;
  std::thread FThread;
};

}  // namespace

TLoadCalls SystemLoadCalls() {
  TLoadCalls calls;
  calls.loadPicture = [](const std::filesystem::path& path) { return frames::LoadPicture(path); };
  calls.loadFrame = [](const std::filesystem::path& path, std::int32_t width, std::int32_t height,
                       const frames::FitOptions& fit, frames::PictureNotes& notes) {
    return frames::LoadImageFrame(path, width, height, &notes, fit);
  };
  calls.availableMemory = [] { return frames::AvailableMemoryBytes(); };
  return calls;
}

TLoadCalls* SetLoadCalls(TLoadCalls* calls) {
  TLoadCalls* previous = gLoadCalls;
  gLoadCalls = calls;
  return previous;
}

bool LoadRunning() { return gLoadRunning; }

std::optional<std::uint64_t> AvailableMemory() {
  const TLoadCalls calls = gLoadCalls != nullptr ? *gLoadCalls : SystemLoadCalls();
  return calls.availableMemory ? calls.availableMemory() : std::nullopt;
}

namespace {

// What LoadFramesAside runs on the worker: BuildFrames, or another way to the frames.
using TBuild =
    std::function<void(TWork&, const TLoadCalls&, const std::function<void(std::size_t)>&)>;

std::optional<TLoadedFrames> RunAside(QWidget* owner, const QStringList& fileNames,
                                      frames::FitOptions fit, std::optional<TCanvasSize> canvas,
                                      const TBuild& build) {
  // A load that arrives during another (a drop queued before the first began) is refused
  // like a drop during it.
  if (fileNames.isEmpty() || gLoadRunning) return std::nullopt;
  gLoadRunning = true;
  const auto notRunning = qScopeGuard([] { gLoadRunning = false; });
  const TLoadCalls calls = gLoadCalls != nullptr ? *gLoadCalls : SystemLoadCalls();

  TWork work;
  work.fit = fit;
  work.canvas = canvas;
  for (const QString& fileName : fileNames) {
    work.paths.push_back(ToPath(fileName));
    work.lines << QFileInfo(fileName).fileName();
  }
  const int files = static_cast<int>(fileNames.size());

  // Lives on this thread, so what the worker posts to it runs here; what is still pending
  // when it goes is dropped with it.
  QObject receiver;
  QEventLoop loop;
  TLoadProgressBox box(owner, files, work.lines.front());
  bool finished = false;
  bool boxDue = false;
  auto starting = [&receiver, &box, &work](std::size_t i) {
    QMetaObject::invokeMethod(
        &receiver,
        [&box, i, name = work.lines[static_cast<qsizetype>(i)]] {
          box.ShowFile(static_cast<int>(i) + 1, name);
        },
        Qt::QueuedConnection);
  };
  TWorkerThread worker(work.cancel, std::thread([&] {
                         try {
                           build(work, calls, starting);
                         } catch (...) {
                           // Out of memory for a line or a report: the load fails as a whole.
                           work.loaded = {};
                           work.loaded.failure = std::current_exception();
                         }
                         QMetaObject::invokeMethod(
                             &receiver,
                             [&] {
                               finished = true;
                               loop.quit();
                             },
                             Qt::QueuedConnection);
                       }));

  // Until the box appears, the window paints and plays but takes no input, so that nothing
  // the user does meets frames that the load is about to replace; input meanwhile waits for
  // the box, which blocks it.
  QTimer::singleShot(calls.progressDelayMs, &receiver, [&] {
    boxDue = true;
    loop.quit();
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  bool cancelled = false;
  if (!finished && boxDue) {
    QObject::connect(&box, &QDialog::rejected, &loop, [&] {
      // At once, so the worker reads no further file even if it is just taking the next.
      work.cancel = true;
      cancelled = true;
      loop.quit();
    });
    box.show();
    loop.exec();
    box.hide();
  }
  if (!finished) {
    // Cancelled, or the application is ending (its quit ends every event loop, this one
    // too, and a new one returns at once). The file being read is finished first.
    work.cancel = true;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!cancelled) return std::nullopt;
    TLoadedFrames none;
    none.cancelled = true;
    return none;
  }
  worker.Join();
  if (work.canvasFailure) std::rethrow_exception(work.canvasFailure);
  return std::move(work.loaded);
}

}  // namespace

std::optional<TLoadedFrames> LoadFramesAside(QWidget* owner, const QStringList& fileNames,
                                             frames::FitOptions fit,
                                             std::optional<TCanvasSize> canvas) {
  return RunAside(
      owner, fileNames, fit, canvas,
      [](TWork& work, const TLoadCalls& calls, const std::function<void(std::size_t)>& starting) {
        BuildFrames(work, calls, starting);
      });
}

std::optional<TLoadedFrames> LoadGifFramesAside(QWidget* owner, const QString& fileName) {
  return RunAside(
      owner, {fileName}, {}, std::nullopt,
      [](TWork& work, const TLoadCalls& calls, const std::function<void(std::size_t)>& starting) {
        starting(0);
        TLoadedFrames& loaded = work.loaded;
        try {
          frames::GifFrames gif = frames::ComposeGifFrames(frames::ReadFileBytes(work.paths[0]),
                                                           calls.availableMemory());
          if (gif.frames.empty()) {
            throw frames::EInvalidGraphic("画像を読み込めません: " + work.paths[0].string());
          }
          loaded.canvasWidth = gif.frames.front().Width();
          loaded.canvasHeight = gif.frames.front().Height();
          for (std::size_t i = 0; i < gif.frames.size(); ++i) {
            loaded.lines << QStringLiteral("%1 #%2").arg(work.lines[0], QString::number(i + 1));
          }
          loaded.frames = std::move(gif.frames);
          loaded.delaysCs = std::move(gif.delaysCs);
          loaded.loopCount = gif.loopCount;
        } catch (...) {
          // Named like a load's failure: the file's name leads the message.
          work.canvasFailure = NamedFailure(work.paths[0], work.lines[0], std::current_exception());
          loaded = {};
        }
      });
}

}  // namespace ui
