// Editing in the window: undo and redo of clears, removals and moves; frames removed and
// moved in the list; the test play; the keys of the commands; the context menus.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <QSignalSpy>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "frames/play/gif_player.h"
#include "frames/write/write_gif.h"
#include "tests/support/files.h"
#include "tests/support/pixels.h"
#include "tests/support/qt/qt_support.h"
#include "tests/ui/recording_dialogs.h"
#include "tests/ui/test_registry.h"
#include "tests/ui/window_fixture.h"
#include "ui/controls.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"
#include "ui/test_play.h"

namespace ui {

namespace {

// Holds the test play's writer before it reads frame `holdFrom` and those after, until opened;
// the writer runs on one thread, so frames are asked for in order. In place while it lives.
class TFrameGate {
 public:
  explicit TFrameGate(std::size_t holdFrom) : FHoldFrom(holdFrom) {
    FCalls.threads = 1;
    FCalls.frameAsked = [this](std::size_t index) {
      std::unique_lock lock(FMutex);
      FAsked.push_back(index);
      // Not forever: a failed check leaves the gate shut while the window waits for the writer.
      FChanged.wait_for(lock, std::chrono::seconds(20), [&] { return FOpen || index < FHoldFrom; });
    };
    FPrevious = SetTestPlayCalls(&FCalls);
  }
  ~TFrameGate() {
    Open();
    SetTestPlayCalls(FPrevious);
  }
  TFrameGate(const TFrameGate&) = delete;
  TFrameGate& operator=(const TFrameGate&) = delete;

  void Open() {
    const std::lock_guard lock(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }
  std::vector<std::size_t> Asked() {
    const std::lock_guard lock(FMutex);
    return FAsked;
  }

 private:
  std::size_t FHoldFrom;
  TTestPlayCalls FCalls;
  TTestPlayCalls* FPrevious = nullptr;
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FOpen = false;
  std::vector<std::size_t> FAsked;
};

}  // namespace

class TEditingTest : public QObject {
  Q_OBJECT

 private:
  const QString kClearedStatus =
      QStringLiteral("背景色を透明にしました。次のフレームを選んで同様に処理できます。");
  const QString kTestPlayStatus = QStringLiteral("テスト再生中（Esc または F5 で終了）");
  const QString kTestPlayEnded = QStringLiteral("テスト再生を終了しました。");
  using TPreviewMode = TMainForm::TPreviewMode;

  // Shown and active: the window's keys work only in the active window.
  static std::unique_ptr<TMainForm> ShownForm() {
    auto form = std::make_unique<TMainForm>();
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get())) return nullptr;
    return form;
  }

  // Frames mode with three 4 x 3 frames: "a.png" white left half, dark right half; "b.png"
  // green; "c.png" blue. Line 0 is selected and shown; the list has the focus.
  static std::unique_ptr<TMainForm> FormWithFrames() {
    auto form = ShownForm();
    if (!form) return nullptr;
    form->ClearFrames();
    const std::pair<const char*, std::vector<std::string>> frames[] = {
        {"a.png", {"WWKK", "WWKK", "WWKK"}},
        {"b.png", {"GGGG", "GGGG", "GGGG"}},
        {"c.png", {"BBBB", "BBBB", "BBBB"}}};
    for (const auto& [name, rows] : frames) {
      form->FFrames.push_back(test_support::PatternFrame(rows));
      form->FFrameList->addItem(QString::fromUtf8(name));
    }
    ClickLine(*form, 0);
    form->FFrameList->setFocus();
    return form;
  }

  static void ClickLine(TMainForm& form, int row) {
    QListWidget* list = form.FFrameList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }

  // In the 520 x 366 preview each pixel of a 4 x 3 frame is 122 x 122, from x = 16.
  static QPoint PointOfPixel(int x, int y) { return {16 + 122 * x + 61, 122 * y + 61}; }

  static void Press(TMainForm& form, int x, int y) {
    QTest::mouseClick(form.FPreview, Qt::LeftButton, {}, PointOfPixel(x, y));
  }

  static void Key(TMainForm& form, int key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  }

  static QStringList Lines(TMainForm& form) {
    QStringList lines;
    for (int i = 0; i < form.FFrameList->count(); ++i) lines << form.FFrameList->item(i)->text();
    return lines;
  }

  static int Selected(TMainForm& form) {
    const auto line = form.SelectedLine();
    return line ? static_cast<int>(*line) : -1;
  }

  // The colour the preview shows at pixel (x, y) of a 4 x 3 picture.
  static QColor Shown(TMainForm& form, int x, int y) {
    return form.FPreview->grab().toImage().pixelColor(PointOfPixel(x, y));
  }

  // The preview shows exactly frame i.
  static bool ShowsFrame(TMainForm& form, std::size_t i) {
    const QImage shown = form.FPreview->grab().toImage();
    const frames::Frame& frame = form.FFrames.at(i);
    for (int y = 0; y < frame.Height(); ++y) {
      for (int x = 0; x < frame.Width(); ++x) {
        if (shown.pixelColor(PointOfPixel(x, y)) != test_support::FrameColour(frame, x, y)) {
          return false;
        }
      }
    }
    return form.FMode == TPreviewMode::Frames;
  }

  // Opens a context menu with `open` and returns its lines as "text|key|enabled", closing it.
  // The window is made active again afterwards: the offscreen platform leaves no window
  // active once a popup has closed, and the window's keys work only in the active window.
  static QStringList MenuLines(QWidget& window, const std::function<void()>& open) {
    QStringList lines;
    QTimer::singleShot(0, [&lines] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        lines << QStringLiteral("%1|%2|%3")
                     .arg(action->text(), action->shortcut().toString(),
                          action->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
      }
      menu->close();
    });
    open();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) lines << QStringLiteral("(window not active)");
    return lines;
  }

 private slots:
  // Each line shows its frame's time after its name, following the delay edit as it is
  // typed and the frames as they move; the line's own text stays the name.
  void linesShowTheirFramesTimes() {
    auto form = FormWithFrames();
    QVERIFY(form);
    const auto shown = [&form] {
      QStringList lines;
      for (int i = 0; i < form->FFrameList->count(); ++i) lines << form->FFrameList->LineText(i);
      return lines;
    };
    QCOMPARE(shown(),
             (QStringList{QStringLiteral("a.png（1.00秒）"), QStringLiteral("b.png（1.00秒）"),
                          QStringLiteral("c.png（1.00秒）")}));
    const QImage before = form->FFrameList->grab().toImage();
    form->FDelayEdit->clear();
    QTest::keyClicks(form->FDelayEdit, QStringLiteral("5,250"));
    QCOMPARE(shown(),
             (QStringList{QStringLiteral("a.png（0.05秒）"), QStringLiteral("b.png（2.50秒）"),
                          QStringLiteral("c.png（2.50秒）")}));
    // Drawn so, not only told.
    QVERIFY(form->FFrameList->grab().toImage() != before);
    QCOMPARE(Lines(*form), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png"),
                                        QStringLiteral("c.png")}));
    // The times belong to the places: a frame moved to the top takes the first time.
    ClickLine(*form, 2);
    form->FFrameList->setFocus();
    Key(*form, Qt::Key_Up, Qt::ControlModifier);
    Key(*form, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(shown(),
             (QStringList{QStringLiteral("c.png（0.05秒）"), QStringLiteral("a.png（2.50秒）"),
                          QStringLiteral("b.png（2.50秒）")}));
    form->FDelayEdit->setText(QStringLiteral("６５５３５,1,x"));
    QCOMPARE(shown(),
             (QStringList{QStringLiteral("c.png（655.35秒）"), QStringLiteral("a.png（0.01秒）"),
                          QStringLiteral("b.png（0.10秒）")}));
  }

  // Undo takes back the newest clear on whichever frame, selecting and showing it; redo does
  // it again; Ctrl+Y and Ctrl+Shift+Z both redo.
  void undoAndRedoClearsAcrossFrames() {
    auto form = FormWithFrames();
    QVERIFY(form);
    const frames::FrameList original = form->FFrames;
    Press(*form, 0, 0);  // the white half of a.png
    ClickLine(*form, 2);
    Press(*form, 3, 2);  // all of c.png
    const frames::FrameList cleared = form->FFrames;
    QVERIFY(test_support::IsCleared(cleared[0], 1, 2));
    QVERIFY(!test_support::IsCleared(cleared[0], 2, 0));
    ClickLine(*form, 1);

    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames[2], original[2]);
    QCOMPARE(form->FFrames[0], cleared[0]);
    QCOMPARE(Selected(*form), 2);
    QVERIFY(ShowsFrame(*form, 2));
    QCOMPARE(form->FStatus->text(), QStringLiteral("透明化を元に戻しました。"));

    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames, original);
    QCOMPARE(Selected(*form), 0);
    QVERIFY(ShowsFrame(*form, 0));
    // Nothing left to take back: nothing changes, not even the status.
    form->FStatus->setText(QStringLiteral("x"));
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames, original);
    QCOMPARE(form->FStatus->text(), QStringLiteral("x"));

    Key(*form, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(form->FFrames[0], cleared[0]);
    QCOMPARE(form->FFrames[2], original[2]);
    QCOMPARE(form->FStatus->text(), QStringLiteral("透明化をやり直しました。"));
    Key(*form, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(form->FFrames, cleared);
    QCOMPARE(Selected(*form), 2);
    QVERIFY(ShowsFrame(*form, 2));

    // A new clear after an undo drops what was taken back.
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    ClickLine(*form, 1);
    Press(*form, 0, 0);
    QVERIFY(!form->FHistory.CanRedo());
    Key(*form, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(form->FFrames[2], original[2]);
  }

  // In an edit with the focus, Ctrl+Z takes back typing, not a clear.
  void anEditKeepsItsOwnUndo() {
    auto form = FormWithFrames();
    QVERIFY(form);
    Press(*form, 0, 0);
    const frames::FrameList cleared = form->FFrames;
    form->FDelayEdit->setFocus();
    form->FDelayEdit->end(false);
    QTest::keyClicks(form->FDelayEdit, QStringLiteral(",7"));
    QTest::keyClick(form->FDelayEdit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames, cleared);
    QVERIFY(form->FDelayEdit->text() != QStringLiteral("100,100,100,100,7"));
  }

  // Like presses, undo and redo do nothing while a GIF plays.
  void undoAndRedoWaitInPlayingMode() {
    auto form = FormWithFrames();
    QVERIFY(form);
    Press(*form, 0, 0);
    const frames::FrameList cleared = form->FFrames;
    form->PlayEmbeddedGif();
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames, cleared);
    QVERIFY(form->FPreview->HoldsGif());
    QCOMPARE(form->FStatus->text(), QStringLiteral("完成イメージ（埋め込みGIF）を再生中"));
    QVERIFY(form->FHistory.CanUndo());
  }

  // A load empties the history; a load whose first file cannot be read changes nothing,
  // the history included.
  void aLoadEmptiesTheHistory() {
    test_support::TempDir folder;
    const QString good = test_support::ToQString(folder / "good.png");
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QVERIFY(picture.save(good));
    const QString missing = test_support::ToQString(folder / "missing.png");
    uitest::TRecordingDialogs dialogs;

    auto form = FormWithFrames();
    QVERIFY(form);
    Press(*form, 0, 0);
    Key(*form, Qt::Key_Delete);
    dialogs.FileAnswers.push_back({missing});
    Key(*form, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dialogs.Messages.size(), std::size_t{1});  // the error box
    QVERIFY(form->FHistory.CanUndo());

    dialogs.FileAnswers.push_back({good});
    Key(*form, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(Lines(*form), QStringList{QStringLiteral("good.png")});
    QVERIFY(!form->FHistory.CanUndo());
    const frames::FrameList loaded = form->FFrames;
    const QString status = form->FStatus->text();
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames, loaded);
    QCOMPARE(form->FStatus->text(), status);
  }

  // A clear of the whole of a 4000 x 3000 frame keeps a few bytes a row in the history, not
  // the 48 MB frame.
  void aWholeFrameClearCostsLittleHistory() {
    auto form = ShownForm();
    QVERIFY(form);
    form->ClearFrames();
    frames::Frame frame(4000, 3000);
    for (std::uint8_t& byte : frame.Bytes()) byte = 200;
    for (std::size_t alpha = 3; alpha < frame.Bytes().size(); alpha += 4)
      frame.Bytes()[alpha] = 255;
    form->FFrames.push_back(std::move(frame));
    form->FFrameList->addItem(QStringLiteral("big.png"));
    ClickLine(*form, 0);
    const std::size_t empty = form->FHistory.ByteSize();
    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, QPoint(260, 183));
    QCOMPARE(form->FStatus->text(), kClearedStatus);
    QVERIFY(test_support::IsCleared(form->FFrames[0], 0, 0));
    QVERIFY(test_support::IsCleared(form->FFrames[0], 3999, 2999));
    const std::size_t cost = form->FHistory.ByteSize() - empty;
    QVERIFY2(cost < 64 * 1024, qPrintable(QString::number(cost)));
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!test_support::IsCleared(form->FFrames[0], 0, 0));
    QCOMPARE(form->FFrames[0].Row(2999)[0], std::uint8_t{200});
  }

  // Delete removes the selected frame with its line; the next line (or the one before the
  // last) is selected and shown; the delays stay as typed; removing the last frame leaves no
  // lines and an empty preview. Undo puts each back where it was.
  void removingFrames() {
    auto form = FormWithFrames();
    QVERIFY(form);
    const frames::FrameList original = form->FFrames;
    form->FDelayEdit->setText(QStringLiteral("5,6,7"));
    ClickLine(*form, 1);

    Key(*form, Qt::Key_Delete);
    QCOMPARE(Lines(*form), (QStringList{QStringLiteral("a.png"), QStringLiteral("c.png")}));
    QCOMPARE(form->FFrames, (frames::FrameList{original[0], original[2]}));
    QCOMPARE(Selected(*form), 1);
    QVERIFY(ShowsFrame(*form, 1));
    QCOMPARE(form->FStatus->text(), QStringLiteral("フレームを削除しました。"));
    Key(*form, Qt::Key_Delete);
    QCOMPARE(Lines(*form), QStringList{QStringLiteral("a.png")});
    QCOMPARE(Selected(*form), 0);
    QVERIFY(ShowsFrame(*form, 0));
    Key(*form, Qt::Key_Delete);
    QCOMPARE(form->FFrameList->count(), 0);
    QVERIFY(form->FFrames.empty());
    QCOMPARE(form->FMode, TPreviewMode::Frames);
    QCOMPARE(form->FPreview->grab().toImage().pixelColor(260, 183), test_support::kWindowColour);
    QCOMPARE(form->FDelayEdit->text(), QStringLiteral("5,6,7"));

    for (int i = 0; i < 3; ++i) Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames, original);
    QCOMPARE(Lines(*form), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png"),
                                        QStringLiteral("c.png")}));
    QCOMPARE(Selected(*form), 1);
    QVERIFY(ShowsFrame(*form, 1));
    QCOMPARE(form->FStatus->text(), QStringLiteral("フレームの削除を元に戻しました。"));
    Key(*form, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(Lines(*form), (QStringList{QStringLiteral("a.png"), QStringLiteral("c.png")}));
    QCOMPARE(Selected(*form), 1);

    // A clear on a frame that moved up a place is taken back on that frame.
    Press(*form, 0, 0);
    QVERIFY(test_support::IsCleared(form->FFrames[1], 0, 0));
    for (int i = 0; i < 4; ++i) Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames, original);
  }

  // Ctrl+Up and Ctrl+Down move the selected frame and its line one place, within the list;
  // the moved line stays selected and shown; undo moves it back.
  void movingFramesWithKeys() {
    auto form = FormWithFrames();
    QVERIFY(form);
    const frames::FrameList original = form->FFrames;
    const QString delays = form->FDelayEdit->text();
    Key(*form, Qt::Key_Up, Qt::ControlModifier);  // already at the top
    QCOMPARE(Lines(*form), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png"),
                                        QStringLiteral("c.png")}));
    Key(*form, Qt::Key_Down, Qt::ControlModifier);
    Key(*form, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(Lines(*form), (QStringList{QStringLiteral("b.png"), QStringLiteral("c.png"),
                                        QStringLiteral("a.png")}));
    QCOMPARE(form->FFrames, (frames::FrameList{original[1], original[2], original[0]}));
    QCOMPARE(Selected(*form), 2);
    QVERIFY(ShowsFrame(*form, 2));
    QCOMPARE(form->FStatus->text(), QStringLiteral("フレームを移動しました。"));
    Key(*form, Qt::Key_Down, Qt::ControlModifier);  // already at the bottom
    QCOMPARE(form->FFrames, (frames::FrameList{original[1], original[2], original[0]}));
    Key(*form, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(Lines(*form), (QStringList{QStringLiteral("b.png"), QStringLiteral("a.png"),
                                        QStringLiteral("c.png")}));
    QCOMPARE(Selected(*form), 1);

    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Selected(*form), 2);
    QCOMPARE(form->FStatus->text(), QStringLiteral("フレームの移動を元に戻しました。"));
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames, original);
    QCOMPARE(Selected(*form), 0);
    QVERIFY(ShowsFrame(*form, 0));
    QCOMPARE(form->FDelayEdit->text(), delays);
  }

  // Where a dragged line lands: before the line under the point on its upper half, after it
  // on its lower half, last below the lines. Lines 15 high.
  void droppedLinePlace_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("onLine");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("expected");
    QTest::newRow("first to upper half of third") << 0 << 2 << 32 << 1;
    QTest::newRow("first to lower half of third") << 0 << 2 << 40 << 2;
    QTest::newRow("third to upper half of first") << 2 << 0 << 2 << 0;
    QTest::newRow("third to lower half of first") << 2 << 0 << 10 << 1;
    QTest::newRow("onto itself") << 1 << 1 << 16 << 1;
    QTest::newRow("just below itself") << 1 << 2 << 31 << 1;
    QTest::newRow("below the lines") << 0 << -1 << 200 << 2;
  }

  void droppedLinePlace() {
    QFETCH(int, from);
    QFETCH(int, onLine);
    QFETCH(int, y);
    QFETCH(int, expected);
    const QRect line(0, onLine * 15, 200, 15);
    QCOMPARE(DroppedLinePlace(from, 3, onLine, line, QPoint(50, y)), expected);
  }

  // A line dragged with the mouse moves exactly one frame, wherever it is let go: the lines,
  // the frames and the selection agree afterwards, and Ctrl+Z puts the order back. Five
  // lines, so that a lost or doubled line shows. Points in the viewport: lines are 15 high.
  void aDraggedLineMovesExactlyOneFrame_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<QString>("expected");  // the names' letters after the drag
    QTest::newRow("last onto the first line") << 4 << QPoint(40, 4) << "eabcd";
    QTest::newRow("first onto the lower half of the third") << 0 << QPoint(40, 41) << "bcade";
    QTest::newRow("first onto the upper half of the third") << 0 << QPoint(40, 31) << "bacde";
    QTest::newRow("between the second and third") << 3 << QPoint(40, 30) << "abdce";
    QTest::newRow("below the last line") << 1 << QPoint(40, 200) << "acdeb";
    QTest::newRow("the last below the last line") << 4 << QPoint(40, 200) << "abcde";
    QTest::newRow("onto itself") << 2 << QPoint(150, 37) << "abcde";
    QTest::newRow("outside the list, to the right") << 0 << QPoint(400, 37) << "abcde";
    QTest::newRow("outside the list, above it") << 3 << QPoint(40, -20) << "abcde";
  }

  void aDraggedLineMovesExactlyOneFrame() {
    QFETCH(int, from);
    QFETCH(QPoint, release);
    QFETCH(QString, expected);
    auto form = ShownForm();
    QVERIFY(form);
    form->ClearFrames();
    const char* const colours[] = {"W", "K", "G", "B", "R"};
    for (int i = 0; i < 5; ++i) {
      const std::string row(4, colours[i][0]);
      form->FFrames.push_back(test_support::PatternFrame({row, row, row}));
      form->FFrameList->addItem(QString(QChar(u'a' + i)) + QStringLiteral(".png"));
    }
    ClickLine(*form, 0);
    const frames::FrameList original = form->FFrames;
    const QString status = form->FStatus->text();

    QWidget* viewport = form->FFrameList->viewport();
    const QPoint start = form->FFrameList->visualItemRect(form->FFrameList->item(from)).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QCOMPARE(Selected(*form), from);
    // Through the lines in between, as a hand moves: none of them is selected on the way.
    for (int step = 1; step <= 4; ++step) {
      QTest::mouseMove(viewport, start + (release - start) * step / 4);
      QCOMPARE(Selected(*form), from);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, release);
    QVERIFY(!form->FFrameList->Dragging());

    QCOMPARE(form->FFrameList->count(), 5);
    QCOMPARE(form->FFrames.size(), std::size_t{5});
    QString letters;
    for (const QString& line : Lines(*form)) letters += line.front();
    QCOMPARE(letters, expected);
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(form->FFrames[static_cast<std::size_t>(i)],
               original[static_cast<std::size_t>(expected[i].unicode() - u'a')]);
    }
    const int movedTo = static_cast<int>(expected.indexOf(QChar(u'a' + from)));
    QCOMPARE(Selected(*form), movedTo);
    QVERIFY(ShowsFrame(*form, static_cast<std::size_t>(movedTo)));
    if (expected == QStringLiteral("abcde")) {
      // Nothing moved: nothing to take back, nothing reported.
      QVERIFY(!form->FHistory.CanUndo());
      QCOMPARE(form->FStatus->text(), status);
      return;
    }
    QCOMPARE(form->FStatus->text(), QStringLiteral("フレームを移動しました。"));
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames, original);
    QCOMPARE(Lines(*form),
             (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png"),
                          QStringLiteral("d.png"), QStringLiteral("e.png")}));
    QCOMPARE(Selected(*form), from);
  }

  // The second press of a double click starts a drag like any press (X delivers it as a
  // double click, not as a press).
  void aDragMayStartWithADoubleClick() {
    auto form = FormWithFrames();
    QVERIFY(form);
    const frames::FrameList original = form->FFrames;
    QWidget* viewport = form->FFrameList->viewport();
    const QPoint start = form->FFrameList->visualItemRect(form->FFrameList->item(2)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, start);
    const auto send = [viewport](QEvent::Type type, QPoint at, Qt::MouseButton button,
                                 Qt::MouseButtons held) {
      QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, {});
      QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonDblClick, start, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(40, 10), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(40, 4), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(40, 4), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(form->FFrames, (frames::FrameList{original[2], original[0], original[1]}));
    QCOMPARE(Lines(*form), (QStringList{QStringLiteral("c.png"), QStringLiteral("a.png"),
                                        QStringLiteral("b.png")}));
  }

  // Typing in an edit, then a press on the picture: the press takes the focus, so Ctrl+Z
  // takes back the press, the last thing done, and leaves the typing.
  void undoAfterTypingTakesBackThePress() {
    auto form = FormWithFrames();
    QVERIFY(form);
    const frames::FrameList original = form->FFrames;
    form->FDelayEdit->setFocus();
    form->FDelayEdit->selectAll();
    QTest::keyClicks(form->FDelayEdit, QStringLiteral("50,20"));
    Press(*form, 0, 0);
    QVERIFY(form->FFrames != original);
    QCOMPARE(QApplication::focusWidget(), form->FPreview);
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames, original);
    QCOMPARE(form->FDelayEdit->text(), QStringLiteral("50,20"));
  }

  // A press that moves less than the drag distance is a click: it selects, moves nothing.
  void aPressThatHardlyMovesIsAClick() {
    auto form = FormWithFrames();
    QVERIFY(form);
    const frames::FrameList original = form->FFrames;
    QWidget* viewport = form->FFrameList->viewport();
    const QPoint start = form->FFrameList->visualItemRect(form->FFrameList->item(1)).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QTest::mouseMove(viewport, start + QPoint(2, 1));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(2, 1));
    QCOMPARE(form->FFrames, original);
    QCOMPARE(Selected(*form), 1);
    QVERIFY(ShowsFrame(*form, 1));
    QVERIFY(!form->FHistory.CanUndo());
  }

  // The list takes only its own lines; image files dragged onto it still reach the window
  // and load.
  void filesDroppedOnTheListStillLoad() {
    test_support::TempDir folder;
    const QString file = test_support::ToQString(folder / "d.png");
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QVERIFY(picture.save(file));
    auto form = FormWithFrames();
    QVERIFY(form);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QWidget* viewport = form->FFrameList->viewport();
    const QPoint point(20, 5);
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    enter.ignore();
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    // Qt delivers the drop to whoever accepted the entry.
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, {});
    drop.ignore();
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE(Lines(*form), QStringList{QStringLiteral("d.png")});
  }

  // Removing and moving wait in Playing mode, like presses.
  void removingAndMovingWaitInPlayingMode() {
    auto form = FormWithFrames();
    QVERIFY(form);
    const frames::FrameList original = form->FFrames;
    form->PlayEmbeddedGif();
    Key(*form, Qt::Key_Delete);
    Key(*form, Qt::Key_Down, Qt::ControlModifier);
    emit form->FFrameList->LineDropped(0, 2);
    QCOMPARE(form->FFrames, original);
    QCOMPARE(form->FFrameList->count(), 3);
    QVERIFY(form->FPreview->HoldsGif());
    QVERIFY(!form->FHistory.CanUndo());
  }

  // What the test play plays is the file the save writes, byte for byte, as it comes; the
  // window plays it as a browser times it (7 hundredths: 70 ms).
  void theTestPlayPlaysTheSavedFile() {
    frames::FrameList frames{test_support::PatternFrame({"WWKK", "WWKK", "WWKK"}),
                             test_support::PatternFrame({"GGGG", "GGGG", "GGGG"})};
    test_support::ClearPixel(frames[0], 0, 0);
    for (const std::optional<std::uint16_t> loopCount :
         {std::optional<std::uint16_t>{}, std::optional<std::uint16_t>{0},
          std::optional<std::uint16_t>{3}}) {
      const std::vector<std::int32_t> delays(frames.size(), 7);
      TTestPlayEncode encode(frames, delays, loopCount);
      QSignalSpy first(&encode, &TTestPlayEncode::FirstFrame);
      QTRY_VERIFY(encode.Bytes()->Complete());
      QCOMPARE(first.count(), 1);
      std::vector<std::byte> played(encode.Bytes()->Size());
      QCOMPARE(encode.Bytes()->Read(0, played), played.size());
      QVERIFY(played == frames::EncodeAnimatedGif(frames, delays, loopCount));
      QVERIFY(encode.WorkerEnded());
    }

    auto form = FormWithFrames();
    QVERIFY(form);
    form->FDelayEdit->setText(QStringLiteral("7"));
    Key(*form, Qt::Key_F5);
    QTRY_VERIFY(form->FPreview->HoldsGif());
    QCOMPARE(form->FPreview->Playback()->CurrentDelayMs(), 70);
  }

  // ループ回数 is how often the animation plays where GIFs are watched, and the test play plays
  // it that many times: typed 1 once, 2 twice, 3 three times, 0 without end.
  void theTestPlayPlaysTheTypedNumberOfTimes_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("passes");  // 0: endless
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("2") << "2" << 2;
    QTest::newRow("3") << "3" << 3;
    QTest::newRow("full-width 3") << "３" << 3;
    QTest::newRow("0") << "0" << 0;
  }

  void theTestPlayPlaysTheTypedNumberOfTimes() {
    QFETCH(QString, typed);
    QFETCH(int, passes);
    auto form = FormWithFrames();
    QVERIFY(form);
    form->FLoopEdit->setText(typed);
    // Frames that stay far longer than the test: the window shows the first one meanwhile.
    form->FDelayEdit->setText(QStringLiteral("60000"));
    Key(*form, Qt::Key_F5);
    QTRY_VERIFY(form->FPreview->HoldsGif());
    QTRY_VERIFY(form->FTestPlayEncode->WorkerEnded());
    QTRY_VERIFY(form->FTestPlayEncode->Bytes()->Complete());
    // The file the test play plays, stepped through by the same rules as it plays.
    frames::GifPlayback played(form->FTestPlayEncode->Bytes(), 0, frames::PlaybackRules::Browser);
    int shown = 1;
    while (played.Advance()) {
      if (++shown > 3 * 4) break;  // more than three passes: take it as endless
    }
    QCOMPARE(shown, passes == 0 ? 13 : 3 * passes);
  }

  // The play starts on the first frame while the writer still holds back the second, stands
  // on it until the second has come, and then goes on.
  void theTestPlayStartsBeforeTheEncodeIsDone() {
    TFrameGate gate(1);
    uitest::TRecordingDialogs dialogs;
    auto form = FormWithFrames();
    QVERIFY(form);
    form->FDelayEdit->setText(QStringLiteral("2"));
    Key(*form, Qt::Key_F5);
    QCOMPARE(form->FMode, TPreviewMode::TestPlay);
    QTRY_VERIFY(form->FPreview->HoldsGif());
    QCOMPARE(form->FStatus->text(), kTestPlayStatus);
    QCOMPARE(Shown(*form, 0, 0), QColor(Qt::white));
    QCOMPARE(Shown(*form, 2, 0), QColor(30, 30, 30));
    // Its 20 ms are long over; the second frame has not come.
    QTRY_VERIFY(form->FPreview->Playback()->Waiting());
    QTest::qWait(100);
    QCOMPARE(Shown(*form, 0, 0), QColor(Qt::white));
    QCOMPARE(gate.Asked(), (std::vector<std::size_t>{0, 1}));

    gate.Open();
    QTRY_COMPARE(Shown(*form, 0, 0), QColor(0, 255, 0));
    QTRY_VERIFY(form->FTestPlayEncode->WorkerEnded());
    QVERIFY(dialogs.Messages.empty());
  }

  // Ending the test play while the writer is under way stops it, however the play ends: no
  // frame is read after, the worker ends and lets go of the file, and where the frames are in
  // view again an edit may change them at once.
  void endingTheTestPlayStopsTheEncode_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("Esc") << QStringLiteral("esc");
    QTest::newRow("F5") << QStringLiteral("f5");
    QTest::newRow("press on the preview") << QStringLiteral("press");
    QTest::newRow("another line") << QStringLiteral("line");
    QTest::newRow("a view") << QStringLiteral("view");
  }

  void endingTheTestPlayStopsTheEncode() {
    QFETCH(QString, ending);
    test_support::TempDir folder;
    const QString viewed = test_support::ToQString(folder / "v.gif");
    QVERIFY(QFile::copy(QStringLiteral(":/PELLIMO"), viewed));
    uitest::TRecordingDialogs dialogs;
    TFrameGate gate(1);
    auto form = FormWithFrames();
    QVERIFY(form);
    const frames::FrameList original = form->FFrames;
    Key(*form, Qt::Key_F5);
    QTRY_VERIFY(form->FPreview->HoldsGif());
    std::size_t selected = 0;
    if (ending == QStringLiteral("esc")) {
      Key(*form, Qt::Key_Escape);
    } else if (ending == QStringLiteral("f5")) {
      Key(*form, Qt::Key_F5);
    } else if (ending == QStringLiteral("press")) {
      Press(*form, 2, 0);
    } else if (ending == QStringLiteral("line")) {
      ClickLine(*form, 1);
      selected = 1;
    } else {
      dialogs.FileAnswers.push_back({viewed});
      Key(*form, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    }
    const bool viewing = ending == QStringLiteral("view");
    QCOMPARE(form->FMode, viewing ? TPreviewMode::PlayingGif : TPreviewMode::Frames);
    QVERIFY(!form->FTestPlayEncode->Bytes());
    QVERIFY(!form->FTestPlayEncode->WorkerEnded());
    frames::FrameList expected = original;
    if (!viewing) {
      form->FFrameList->setFocus();
      Key(*form, Qt::Key_Delete);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(selected));
    }
    QCOMPARE(form->FFrames, expected);
    gate.Open();
    QTRY_VERIFY(form->FTestPlayEncode->WorkerEnded());
    QCOMPARE(gate.Asked(), (std::vector<std::size_t>{0, 1}));
    if (!viewing) QCOMPARE(form->FStatus->text(), QStringLiteral("フレームを削除しました。"));
    QVERIFY(dialogs.Messages.empty());
  }

  // Closed with a frame held: the window waits for the writer, which reads no frame after.
  void closingDuringTheTestPlayWaitsForTheWriter() {
    TFrameGate held(1);
    auto form = FormWithFrames();
    QVERIFY(form);
    Key(*form, Qt::Key_F5);
    QTRY_VERIFY(form->FPreview->HoldsGif());
    std::thread opener([&held] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      held.Open();
    });
    form.reset();
    opener.join();
    QCOMPARE(held.Asked(), (std::vector<std::size_t>{0, 1}));
  }

  // A load while the test play encodes ends it before the frames change.
  void aLoadDuringTheTestPlayEndsItFirst() {
    test_support::TempDir folder;
    const QString file = test_support::ToQString(folder / "d.png");
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QVERIFY(picture.save(file));
    TFrameGate gate(1);
    uitest::TRecordingDialogs dialogs;
    auto form = FormWithFrames();
    QVERIFY(form);
    {
      // With no line selected, emptying the list reports no change of selection that could
      // end the test play on its own.
      const QSignalBlocker quiet(form->FFrameList);
      form->FFrameList->clearSelection();
    }
    Key(*form, Qt::Key_F5);
    QTRY_VERIFY(form->FPreview->HoldsGif());
    dialogs.FileAnswers.push_back({file});
    Key(*form, Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE(Lines(*form), QStringList{QStringLiteral("d.png")});
    QCOMPARE(form->FMode, TPreviewMode::Frames);
    gate.Open();
    QTRY_VERIFY(form->FTestPlayEncode->WorkerEnded());
    QCOMPARE(gate.Asked(), (std::vector<std::size_t>{0, 1}));
  }

  // F5 starts the test play in the preview (Playing mode, the status says so); Esc, F5, a
  // press on the preview or selecting a line ends it, back on the selected frame.
  void testPlayStartsAndEnds_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("Esc") << QStringLiteral("esc");
    QTest::newRow("F5") << QStringLiteral("f5");
    QTest::newRow("press on the preview") << QStringLiteral("press");
    QTest::newRow("selecting a line") << QStringLiteral("line");
    QTest::newRow("clicking the selected line") << QStringLiteral("same line");
  }

  void testPlayStartsAndEnds() {
    QFETCH(QString, ending);
    uitest::TRecordingDialogs dialogs;
    auto form = FormWithFrames();
    QVERIFY(form);
    Press(*form, 0, 0);
    const frames::FrameList cleared = form->FFrames;
    QCOMPARE(Shown(*form, 0, 0), QColor(Qt::black));

    Key(*form, Qt::Key_F5);
    QCOMPARE(form->FMode, TPreviewMode::TestPlay);
    QCOMPARE(form->FStatus->text(), QStringLiteral("テスト再生の準備をしています…"));
    QTRY_VERIFY(form->FPreview->HoldsGif());
    QCOMPARE(form->FStatus->text(), kTestPlayStatus);
    // As a viewed file: its cleared pixels show the colour a GIF without colour table is
    // composed over, not the black of a frame.
    QTRY_COMPARE(Shown(*form, 0, 0), QApplication::palette().color(QPalette::Base));
    QCOMPARE(Shown(*form, 2, 0), QColor(30, 30, 30));
    // A press or undo in Playing mode clears or takes back nothing.
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames, cleared);

    int expectedLine = 0;
    if (ending == QStringLiteral("esc")) {
      Key(*form, Qt::Key_Escape);
    } else if (ending == QStringLiteral("f5")) {
      Key(*form, Qt::Key_F5);
    } else if (ending == QStringLiteral("press")) {
      Press(*form, 2, 0);
    } else if (ending == QStringLiteral("same line")) {
      ClickLine(*form, 0);
    } else {
      ClickLine(*form, 1);
      expectedLine = 1;
    }
    QCOMPARE(form->FMode, TPreviewMode::Frames);
    QVERIFY(!form->FPreview->HoldsGif());
    QCOMPARE(form->FFrames, cleared);
    QCOMPARE(Selected(*form), expectedLine);
    QVERIFY(ShowsFrame(*form, static_cast<std::size_t>(expectedLine)));
    QCOMPARE(form->FStatus->text(), kTestPlayEnded);
    QVERIFY(dialogs.Messages.empty());
    // Frames mode again: undo works.
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!test_support::IsCleared(form->FFrames[0], 0, 0));
  }

  // A save during the test play writes the frames and goes on playing; a view replaces it,
  // and Esc then no longer leaves Playing mode.
  void saveAndViewDuringTheTestPlay() {
    test_support::TempDir folder;
    const QString path = test_support::ToQString(folder / "out.gif");
    uitest::TRecordingDialogs dialogs;
    auto form = FormWithFrames();
    QVERIFY(form);
    Key(*form, Qt::Key_F5);
    QTRY_VERIFY(form->FPreview->HoldsGif());
    dialogs.FileAnswers.push_back({path});
    Key(*form, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(form->FStatus->text(), QStringLiteral("GIFを保存しました: ") + path);
    QCOMPARE(form->FMode, TPreviewMode::TestPlay);
    QVERIFY(form->FPreview->HoldsGif());
    Key(*form, Qt::Key_Escape);
    QCOMPARE(form->FMode, TPreviewMode::Frames);

    Key(*form, Qt::Key_F5);
    dialogs.FileAnswers.push_back({path});
    Key(*form, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(form->FStatus->text().startsWith(QStringLiteral("GIFを再生中（4 x 3）: ")));
    Key(*form, Qt::Key_Escape);
    QCOMPARE(form->FMode, TPreviewMode::PlayingGif);
    Key(*form, Qt::Key_F5);  // a new test play, then ended again
    Key(*form, Qt::Key_F5);
    QCOMPARE(form->FMode, TPreviewMode::Frames);
    form->PlayEmbeddedGif();
    Key(*form, Qt::Key_Escape);
    QCOMPARE(form->FMode, TPreviewMode::PlayingGif);
    QVERIFY(form->FPreview->HoldsGif());
  }

  // Without frames there is nothing to play: F5 says so as the save does.
  void testPlayWithoutFramesAsksForImages() {
    uitest::TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Key(*form, Qt::Key_F5);
    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].text, QStringLiteral("先に画像を読み込んでください。"));
    QCOMPARE(form->FStatus->text(), QStringLiteral("完成イメージ（埋め込みGIF）を再生中"));
  }

  // The command keys work in both modes: Ctrl+O asks for images, Ctrl+S for a file to save,
  // Ctrl+Shift+O for a GIF to view, Ctrl+Q closes the window.
  void commandKeys_data() {
    QTest::addColumn<bool>("playing");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected");
    for (const bool playing : {false, true}) {
      const char* mode = playing ? "Playing" : "Frames";
      QTest::addRow("Ctrl+O in %s", mode)
          << playing << int(Qt::Key_O) << int(Qt::ControlModifier) << QStringLiteral("load");
      QTest::addRow("Ctrl+S in %s", mode)
          << playing << int(Qt::Key_S) << int(Qt::ControlModifier) << QStringLiteral("save");
      QTest::addRow("Ctrl+Shift+O in %s", mode)
          << playing << int(Qt::Key_O) << int(Qt::ControlModifier | Qt::ShiftModifier)
          << QStringLiteral("view");
      QTest::addRow("Ctrl+Q in %s", mode)
          << playing << int(Qt::Key_Q) << int(Qt::ControlModifier) << QStringLiteral("close");
    }
  }

  void commandKeys() {
    QFETCH(bool, playing);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);
    uitest::TRecordingDialogs dialogs;  // every dialog is cancelled
    auto form = FormWithFrames();
    QVERIFY(form);
    if (playing) form->PlayEmbeddedGif();
    Key(*form, key, Qt::KeyboardModifiers(modifiers));
    if (expected == QStringLiteral("close")) {
      QVERIFY(!form->isVisible());
      QVERIFY(dialogs.FileDialogs.empty());
      return;
    }
    QVERIFY(form->isVisible());
    QCOMPARE(dialogs.FileDialogs.size(), std::size_t{1});
    const TFileDialogRequest& request = dialogs.FileDialogs[0].request;
    if (expected == QStringLiteral("load")) {
      QCOMPARE(request.title, QStringLiteral("アニメーションの画像を選択"));
    } else if (expected == QStringLiteral("save")) {
      QVERIFY(request.save);
    } else {
      QVERIFY(!request.save);
      QCOMPARE(request.filter, QStringLiteral("GIFファイル (*.gif)|*.gif"));
    }
    QCOMPARE(form->FMode, playing ? TPreviewMode::PlayingGif : TPreviewMode::Frames);
    QCOMPARE(form->FFrameList->count(), 3);
  }

  // The context menus: their lines with their keys, enabled only when they would act.
  void contextMenus() {
    auto form = FormWithFrames();
    QVERIFY(form);
    auto previewMenu = [&form] {
      return MenuLines(*form, [&form] { form->PreviewMenu(QPoint(5, 5)); });
    };
    auto listMenu = [&form] {
      return MenuLines(*form, [&form] { form->FrameListMenu(QPoint(5, 5)); });
    };
    QCOMPARE(previewMenu(),
             (QStringList{
                 QStringLiteral("元に戻す|Ctrl+Z|off"), QStringLiteral("やり直し|Ctrl+Y|off"),
                 QStringLiteral("テスト再生|F5|on"), QStringLiteral("小さく保存…|Ctrl+Shift+S|on"),
                 QStringLiteral("全フレームで透明化\tCtrl+クリック||off"),
                 QStringLiteral("縁をなじませる…||on"), QStringLiteral("切り抜き…|Ctrl+Shift+X|on"),
                 QStringLiteral("透明部分を市松模様で表示||on")}));
    QCOMPARE(
        listMenu(),
        (QStringList{
            QStringLiteral("削除|Del|on"), QStringLiteral("上へ移動|Ctrl+Up|off"),
            QStringLiteral("下へ移動|Ctrl+Down|on"), QStringLiteral("小さく保存…|Ctrl+Shift+S|on"),
            QStringLiteral("表示時間…||on"), QStringLiteral("すべてのフレームの表示時間…||on"),
            QStringLiteral("速さ ×2||on"), QStringLiteral("速さ ×1/2||on"),
            QStringLiteral("逆再生||on"), QStringLiteral("往復||on"),
            QStringLiteral("黒い余白を付けて収める||on"),
            QStringLiteral("透明な余白を付けて収める||on"),
            QStringLiteral("はみ出しを切ってキャンバスを覆う||on"),
            QStringLiteral("入力の透明部分を保つ||on"), QStringLiteral("切り抜き…|Ctrl+Shift+X|on"),
            QStringLiteral("GIFを読み込んで編集…|Ctrl+Shift+G|on"),
            QStringLiteral("画像を追加…|Ctrl+Shift+L|on")}));
    Press(*form, 0, 0);
    QCOMPARE(previewMenu().mid(0, 2), (QStringList{QStringLiteral("元に戻す|Ctrl+Z|on"),
                                                   QStringLiteral("やり直し|Ctrl+Y|off")}));
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(previewMenu().mid(0, 2), (QStringList{QStringLiteral("元に戻す|Ctrl+Z|off"),
                                                   QStringLiteral("やり直し|Ctrl+Y|on")}));
    ClickLine(*form, 2);
    QCOMPARE(listMenu().mid(0, 3),
             (QStringList{QStringLiteral("削除|Del|on"), QStringLiteral("上へ移動|Ctrl+Up|on"),
                          QStringLiteral("下へ移動|Ctrl+Down|off")}));
    // Playing: nothing to take back or edit in view.
    form->PlayEmbeddedGif();
    QCOMPARE(previewMenu().mid(0, 2), (QStringList{QStringLiteral("元に戻す|Ctrl+Z|off"),
                                                   QStringLiteral("やり直し|Ctrl+Y|off")}));
    // The loaded frames stay and can still be saved, smaller too.
    QCOMPARE(listMenu(),
             (QStringList{
                 QStringLiteral("削除|Del|off"), QStringLiteral("上へ移動|Ctrl+Up|off"),
                 QStringLiteral("下へ移動|Ctrl+Down|off"),
                 QStringLiteral("小さく保存…|Ctrl+Shift+S|on"), QStringLiteral("表示時間…||off"),
                 QStringLiteral("すべてのフレームの表示時間…||off"), QStringLiteral("速さ ×2||off"),
                 QStringLiteral("速さ ×1/2||off"), QStringLiteral("逆再生||off"),
                 QStringLiteral("往復||off"), QStringLiteral("黒い余白を付けて収める||on"),
                 QStringLiteral("透明な余白を付けて収める||on"),
                 QStringLiteral("はみ出しを切ってキャンバスを覆う||on"),
                 QStringLiteral("入力の透明部分を保つ||on"),
                 QStringLiteral("切り抜き…|Ctrl+Shift+X|off"),
                 QStringLiteral("GIFを読み込んで編集…|Ctrl+Shift+G|on"),
                 QStringLiteral("画像を追加…|Ctrl+Shift+L|on")}));
  }

  // The menu's lines act: 削除 removes the selected frame; 元に戻す takes it back.
  void menuLinesAct() {
    auto form = FormWithFrames();
    QVERIFY(form);
    ChooseInNextMenu(QStringLiteral("削除"));
    form->FrameListMenu(QPoint(5, 5));
    QCOMPARE(form->FFrameList->count(), 2);
    ChooseInNextMenu(QStringLiteral("元に戻す"));
    form->PreviewMenu(QPoint(5, 5));
    QCOMPARE(form->FFrameList->count(), 3);
    ChooseInNextMenu(QStringLiteral("テスト再生"));
    form->PreviewMenu(QPoint(5, 5));
    QTRY_COMPARE(form->FStatus->text(), kTestPlayStatus);
  }
};

}  // namespace ui

using ui::TEditingTest;
PELLIMO_UI_TEST(TEditingTest)

#include "editing_test.moc"
