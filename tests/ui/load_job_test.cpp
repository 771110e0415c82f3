// The load command's frames built on a worker thread: the progress box, its cancel, drops
// during a load, the memory check and failures, with a decoder that waits for the test.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frames/errors.h"
#include "frames/frame.h"
#include "tests/support/pixels.h"
#include "tests/support/qt/qt_support.h"
#include "tests/ui/recording_dialogs.h"
#include "tests/ui/test_registry.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/load_job.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"

namespace {

// A decoder without files: every picture is 8 x 6, each file's frame is filled with a grey
// taken from the digit in its name ("3.png" gives 30). It can hold before a chosen file until
// the test lets it go, and fail at a chosen file, and it notes what it was asked for and on
// which thread.
class TFakeDecoder {
 public:
  TFakeDecoder() : FPrevious(ui::SetLoadCalls(&FCalls)) {
    FCalls.loadPicture = [this](const std::filesystem::path& path) {
      Note("picture " + path.filename().string());
      frames::Picture picture(8, 6);
      return picture;
    };
    FCalls.loadFrame = [this](const std::filesystem::path& path, std::int32_t width,
                              std::int32_t height, const frames::FitOptions&,
                              frames::PictureNotes&) {
      const std::string name = path.filename().string();
      Note("frame " + name);
      Hold(name);
      if (name == FailAt) throw frames::EInvalidGraphic("画像を読み込めません: " + path.string());
      frames::Frame frame(width, height);
      const auto grey = static_cast<std::uint8_t>((name[0] - '0') * 10);
      for (std::size_t i = 0; i < frame.Bytes().size(); ++i) {
        frame.Bytes()[i] = i % 4 == 3 ? std::uint8_t{255} : grey;
      }
      return frame;
    };
    FCalls.availableMemory = [this] { return Available; };
    FCalls.progressDelayMs = 0;
  }
  ~TFakeDecoder() {
    Release();
    ui::SetLoadCalls(FPrevious);
  }
  TFakeDecoder(const TFakeDecoder&) = delete;
  TFakeDecoder& operator=(const TFakeDecoder&) = delete;

  void SetProgressDelay(int ms) { FCalls.progressDelayMs = ms; }

  // The decoder waits before this file's frame until Release().
  void HoldAt(const std::string& name) {
    const std::lock_guard lock(FMutex);
    FHoldAt = name;
    FReleased = false;
    FHolding = false;
  }
  bool Holding() {
    const std::lock_guard lock(FMutex);
    return FHolding;
  }
  void Release() {
    {
      const std::lock_guard lock(FMutex);
      FReleased = true;
    }
    FWake.notify_all();
  }
  std::vector<std::string> Asked() {
    const std::lock_guard lock(FMutex);
    return FAsked;
  }
  std::vector<std::thread::id> Threads() {
    const std::lock_guard lock(FMutex);
    return FThreads;
  }

  std::string FailAt;
  std::optional<std::uint64_t> Available;

 private:
  void Note(const std::string& what) {
    const std::lock_guard lock(FMutex);
    FAsked.push_back(what);
    FThreads.push_back(std::this_thread::get_id());
  }
  void Hold(const std::string& name) {
    std::unique_lock lock(FMutex);
    if (name != FHoldAt) return;
    FHolding = true;
    FWake.wait(lock, [this] { return FReleased; });
    FHolding = false;
  }

  ui::TLoadCalls FCalls;
  ui::TLoadCalls* FPrevious;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::string FHoldAt;
  bool FHolding = false;
  bool FReleased = true;
  std::vector<std::string> FAsked;
  std::vector<std::thread::id> FThreads;
};

// The visible load progress box, if there is one.
QDialog* ProgressBox() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QDialog*>(window);
    if (box != nullptr && box->isVisible() &&
        box->findChild<QLabel*>(QStringLiteral("FProgressLabel")) != nullptr) {
      return box;
    }
  }
  return nullptr;
}

QString ProgressText(QDialog* box) {
  return box->findChild<QLabel*>(QStringLiteral("FProgressLabel"))->text();
}

// Counts the paints of a widget.
class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int Paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

}  // namespace

namespace ui {

class TLoadJobTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private:
  static QStringList Files(std::initializer_list<const char*> names) {
    QStringList files;
    for (const char* name : names) files << QStringLiteral("/nowhere/") + QString::fromUtf8(name);
    return files;
  }

  // Loads `files` with the decoder held before `holdAt`; once the progress box is up and the
  // decoder is waiting, runs `during` (which the loop keeps serving), then lets the decoder go.
  void LoadHolding(const QStringList& files, const std::string& holdAt,
                   const std::function<void(QDialog*)>& during) {
    FDecoder->HoldAt(holdAt);
    QTimer poll;
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QDialog* box = ProgressBox();
      // Gives up after a minute rather than hang: the checks after the load then fail.
      if (++polls > 6000) {
        poll.stop();
        FDecoder->Release();
        return;
      }
      if (box == nullptr || !FDecoder->Holding()) return;
      poll.stop();
      // The worker reported the file before it began to wait; its report may still be queued.
      QCoreApplication::sendPostedEvents();
      during(box);
      FDecoder->Release();
    });
    poll.start(10);
    Load(files);
    poll.stop();
  }

  std::unique_ptr<TFakeDecoder> FDecoder;

 private slots:
  void init() {
    FDecoder = std::make_unique<TFakeDecoder>();
    QVERIFY(StartWindow());
  }

  void cleanup() {
    EndWindow();
    FDecoder.reset();
  }

  // While the decoder works on file 2 of 3, the box names it, blocks the window's input and
  // the window still paints; afterwards the load is the same as without the box.
  void theBoxShowsWhichFileWhileTheWindowPaints() {
    TPaintCounter counter(FForm->FPreview);
    QString text;
    QString caption;
    bool modal = false;
    bool painted = false;
    LoadHolding(Files({"1.png", "2.png", "3.png"}), "2.png", [&](QDialog* box) {
      text = ProgressText(box);
      caption = box->windowTitle();
      modal = box->windowModality() == Qt::ApplicationModal;
      const int before = counter.Paints;
      FForm->FPreview->update();
      painted = QTest::qWaitFor([&] { return counter.Paints > before; }, 5000);
    });
    QCOMPARE(text, QStringLiteral("読み込み中 2/3: 2.png"));
    QCOMPARE(caption, kTitle);
    QVERIFY(modal);
    QVERIFY(painted);
    QVERIFY(ProgressBox() == nullptr);

    // Everything was read on one thread, not this one, in the command's order: the first
    // file for the canvas, then every file as a frame.
    const std::vector<std::string> expected{"picture 1.png", "frame 1.png", "frame 2.png",
                                            "frame 3.png"};
    QVERIFY(FDecoder->Asked() == expected);
    for (const std::thread::id thread : FDecoder->Threads()) {
      QVERIFY(thread != std::this_thread::get_id());
    }
    QVERIFY(FDialogs->Messages.empty());
    QCOMPARE(FForm->FFrameList->count(), 3);
    QCOMPARE(FForm->FFrameList->currentRow(), 0);
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(3, 8, 6));
    QCOMPARE(FForm->FMode, TMainForm::TPreviewMode::Frames);
    QCOMPARE(test_support::FrameColour(FForm->FFrames[2], 0, 0), QColor(30, 30, 30));
    QCOMPARE(FForm->FPreview->grab().toImage().pixelColor(260, 183), QColor(10, 10, 10));
  }

  // Cancelling, by the button, the Escape key or the box's close, leaves the window as a
  // cancelled file dialog does, at start-up and over an earlier load, but for the status,
  // which says so; no later file is read.
  void cancellingChangesNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("earlierLoad");
    for (const char* how : {"button", "escape", "close"}) {
      QTest::newRow(QByteArray(how).append(" at start-up").constData())
          << QString::fromLatin1(how) << false;
      QTest::newRow(QByteArray(how).append(" over frames").constData())
          << QString::fromLatin1(how) << true;
    }
  }

  void cancellingChangesNothing() {
    QFETCH(QString, how);
    QFETCH(bool, earlierLoad);
    if (earlierLoad) {
      Load(Files({"5.png", "6.png"}));
      QCOMPARE(FForm->FFrameList->count(), 2);
      FForm->FFrameList->setCurrentRow(1);
    }
    TState before = StateOf(*FForm);
    before.status = QStringLiteral("読み込みを中止しました。何も読み込んでいません。");

    LoadHolding(Files({"1.png", "2.png", "3.png"}), "2.png", [&](QDialog* box) {
      if (how == QStringLiteral("button")) {
        QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("FCancelButton")),
                          Qt::LeftButton);
      } else if (how == QStringLiteral("escape")) {
        QTest::keyClick(box, Qt::Key_Escape);
      } else {
        box->close();
      }
    });

    const TState after = StateOf(*FForm);
    QVERIFY2(after == before, qPrintable(Describe(before) + " / " + Describe(after)));
    QVERIFY(FDialogs->Messages.empty());
    QVERIFY(ProgressBox() == nullptr);
    const std::vector<std::string> asked = FDecoder->Asked();
    QVERIFY(std::find(asked.begin(), asked.end(), "frame 3.png") == asked.end());
    QVERIFY(!LoadRunning());

    // The next load goes through.
    Load(Files({"4.png"}));
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(1, 8, 6));
  }

  // Files dropped while a load runs, and a second load queued meanwhile, start nothing.
  void aDropDuringALoadIsRefused() {
    bool dropped = true;
    std::optional<TLoadedFrames> second;
    bool secondRefused = false;
    LoadHolding(Files({"1.png", "2.png"}), "2.png", [&](QDialog*) {
      // Neither the drag's entry nor a drop without one is taken.
      const auto data = FileData(Files({"7.png", "8.png", "9.png"}));
      dropped = Drop(*FForm, *data) || DropUnasked(*FForm, *data);
      second = LoadFramesAside(FForm.get(), Files({"9.png"}));
      secondRefused = !second.has_value();
    });
    QCoreApplication::processEvents();
    QVERIFY(!dropped);
    QVERIFY(secondRefused);
    QCOMPARE(FForm->FFrameList->count(), 2);
    QCOMPARE(FForm->FFrameList->item(1)->text(), QStringLiteral("2.png"));
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(2, 8, 6));
    const std::vector<std::string> asked = FDecoder->Asked();
    QVERIFY(std::find(asked.begin(), asked.end(), "frame 7.png") == asked.end());
    QVERIFY(std::find(asked.begin(), asked.end(), "picture 9.png") == asked.end());

    // Once the load is over, a drop loads again.
    QVERIFY(Drop(*FForm, *FileData(Files({"7.png"}))));
    QTRY_COMPARE(FForm->FFrameList->count(), 1);
    QCOMPARE(FForm->FFrameList->item(0)->text(), QStringLiteral("7.png"));
  }

  // Frames that would not fit into the memory available are refused before any is built,
  // with the size named; the earlier frames stay. Exactly enough memory loads.
  void aLoadTooLargeForMemoryKeepsTheFrames() {
    Load(Files({"5.png"}));
    TState before = StateOf(*FForm);
    before.status = kNothingLoaded;
    constexpr std::uint64_t kThreeFrames = 8 * 6 * 4 * 3;
    FDecoder->Available = kThreeFrames - 1;
    Load(Files({"1.png", "2.png", "3.png"}));

    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Error);
    QCOMPARE(FDialogs->Messages[0].caption, kTitle);
    QCOMPARE(FDialogs->Messages[0].text,
             QStringLiteral("画像 3 枚（キャンバス 8 x 6）の読み込みには約 1 MB のメモリが必要で"
                            "すが、使用できるのは約 0 MB です。枚数を減らすか、小さな画像を先頭"
                            "にしてください。."));
    const TState after = StateOf(*FForm);
    QVERIFY2(after == before, qPrintable(Describe(before) + " / " + Describe(after)));
    const std::vector<std::string> asked = FDecoder->Asked();
    QCOMPARE(asked.back(), std::string("picture 1.png"));

    FDecoder->Available = kThreeFrames;
    Load(Files({"1.png", "2.png", "3.png"}));
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(3, 8, 6));
  }

  // A file that cannot become a frame ends the load: the error box with the decoder's
  // message, the frames of the earlier load as they were, the status saying that nothing was
  // loaded; the files after it are not read. The same with and without the box on the screen.
  void aFileThatFailsMidLoadKeepsTheFrames_data() {
    QTest::addColumn<int>("delayMs");
    QTest::newRow("box shown") << 0;
    QTest::newRow("box not yet shown") << 60000;
  }

  void aFileThatFailsMidLoadKeepsTheFrames() {
    QFETCH(int, delayMs);
    FDecoder->SetProgressDelay(delayMs);
    Load(Files({"5.png", "6.png"}));
    FForm->FFrameList->setCurrentRow(1);
    TState before = StateOf(*FForm);
    before.status = kNothingLoaded;
    FDecoder->FailAt = "2.png";
    Load(Files({"1.png", "2.png", "3.png"}));

    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Error);
    QCOMPARE(FDialogs->Messages[0].text, QStringLiteral("画像を読み込めません: /nowhere/2.png."));
    const TState after = StateOf(*FForm);
    QVERIFY2(after == before, qPrintable(Describe(before) + " / " + Describe(after)));
    const std::vector<std::string> asked = FDecoder->Asked();
    QCOMPARE(asked.back(), std::string("frame 2.png"));
    QVERIFY(ProgressBox() == nullptr);
  }
};

}  // namespace ui

using ui::TLoadJobTest;
PELLIMO_UI_TEST(TLoadJobTest)

#include "load_job_test.moc"
