// The timing commands of the frame list's context menu (表示時間…, すべてのフレームの表示時間…,
// 速さ ×2, 速さ ×1/2) and the order of play (逆再生, 往復), each taken back and done again.
// The frames come from a fake decoder: one colour each, told by the file name.

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "frames/frame.h"
#include "tests/support/qt/qt_support.h"
#include "tests/ui/fake_pictures.h"
#include "tests/ui/recording_dialogs.h"
#include "tests/ui/test_registry.h"
#include "tests/ui/window_fixture.h"
#include "ui/controls.h"
#include "ui/load_job.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"

namespace ui {

namespace {

constexpr std::int32_t kCanvasWidth = 4;
constexpr std::int32_t kCanvasHeight = 3;
constexpr std::uint64_t kFrameBytes = kCanvasWidth * kCanvasHeight * 4;

}  // namespace

class TTimingTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private:
  // Loads the pictures named by `letters` ("abcd": a.png, b.png, ...) and sets the delays.
  void LoadFrames(const QString& letters, const QString& delays) {
    QStringList files;
    for (const QChar letter : letters) files << QStringLiteral("/nowhere/%1.png").arg(letter);
    Load(files);
    FForm->FDelayEdit->setText(delays);
  }

  // The frames' greys in order, as letters: "abcd".
  QString FrameLetters() const {
    QString letters;
    for (const frames::Frame& frame : FForm->FFrames) {
      letters += QChar(u'a' + frame.Row(0)[0] / 10 - 1);
    }
    return letters;
  }

  // The lines' names, as letters.
  QString LineLetters() const {
    QString letters;
    for (int i = 0; i < FForm->FFrameList->count(); ++i) {
      letters += FForm->FFrameList->item(i)->text().front();
    }
    return letters;
  }

  int Selected() const {
    const auto line = FForm->SelectedLine();
    return line ? static_cast<int>(*line) : -1;
  }

  QString Delays() const { return FForm->FDelayEdit->text(); }

  // The preview shows exactly frame i, whose pixels are all of one grey.
  bool ShowsFrame(std::size_t i) const {
    const QImage shown = FForm->FPreview->grab().toImage();
    return shown.pixelColor(260, 183) == test_support::FrameColour(FForm->FFrames.at(i), 0, 0);
  }

  // Chooses the line `text` of the frame list's menu, as the user does.
  void ChooseInListMenu(const QString& text) {
    ChooseInNextMenu(text);
    FForm->FrameListMenu(QPoint(5, 5));
  }

  // The timing lines of the frame list's menu, "text|enabled", those of the other commands
  // left out.
  QStringList TimingMenuLines() {
    QStringList lines;
    QTimer::singleShot(0, [&lines] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      bool timing = false;
      for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("表示時間…")) timing = true;
        if (action->text() == QStringLiteral("GIFを読み込んで編集…")) break;
        if (!timing || action->isSeparator()) continue;
        lines << QStringLiteral("%1|%2").arg(
            action->text(), action->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
        if (action->text() == QStringLiteral("往復")) break;  // the last of them
      }
      menu->close();
    });
    FForm->FrameListMenu(QPoint(5, 5));
    return lines;
  }

  std::unique_ptr<TFakePictures> FPictures;

 private slots:
  void init() {
    FPictures = std::make_unique<TFakePictures>(
        kCanvasWidth, kCanvasHeight,
        [](const std::filesystem::path& path, std::int32_t width, std::int32_t height) {
          // A grey of its own, 10 for "a.png", 20 for "b.png" and so on.
          frames::Frame frame(width, height);
          const auto grey = static_cast<std::uint8_t>((path.filename().string()[0] - 'a' + 1) * 10);
          for (std::size_t i = 0; i < frame.Bytes().size(); ++i) {
            frame.Bytes()[i] = i % 4 == 3 ? std::uint8_t{255} : grey;
          }
          return frame;
        });
    QVERIFY(StartWindow());
  }

  void cleanup() {
    EndWindow();
    FPictures.reset();
  }

  // The lines are there whenever the frames may be edited; 逆再生 needs two frames and 往復
  // three. While a GIF plays, none acts.
  void theMenuOffersWhatCanBeDone_data() {
    QTest::addColumn<QString>("letters");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("enabled");  // one letter per line: 1 on, 0 off
    QTest::newRow("three frames") << "abc" << false << "111111";
    QTest::newRow("two frames") << "ab" << false << "111110";
    QTest::newRow("one frame") << "a" << false << "111100";
    QTest::newRow("no frames") << "" << false << "000000";
    QTest::newRow("playing a GIF") << "abc" << true << "000000";
  }

  void theMenuOffersWhatCanBeDone() {
    QFETCH(QString, letters);
    QFETCH(bool, playing);
    QFETCH(QString, enabled);
    if (!letters.isEmpty()) LoadFrames(letters, QStringLiteral("10"));
    if (playing) FForm->PlayEmbeddedGif();
    const QString texts[] = {
        QStringLiteral("表示時間…"), QStringLiteral("すべてのフレームの表示時間…"),
        QStringLiteral("速さ ×2"),   QStringLiteral("速さ ×1/2"),
        QStringLiteral("逆再生"),    QStringLiteral("往復")};
    QStringList expected;
    for (int i = 0; i < 6; ++i) {
      expected << texts[i] + (enabled[i] == u'1' ? QStringLiteral("|on") : QStringLiteral("|off"));
    }
    QCOMPARE(TimingMenuLines(), expected);
  }

  // 表示時間… asks for the selected frame's time, starting at its delay, and writes the
  // shortest delay text; cancelled, nothing changes. Undo puts the text back and selects the
  // frame, redo writes it again.
  void theTimeOfOneFrame() {
    LoadFrames(QStringLiteral("abcd"), QStringLiteral("100,100,100,100"));
    ClickLine(*FForm, 2);
    const QString status = FForm->FStatus->text();
    ChooseInListMenu(QStringLiteral("表示時間…"));  // cancelled
    QCOMPARE(FDialogs->DelayQuestions.size(), std::size_t{1});
    QCOMPARE(FDialogs->DelayQuestions[0].caption, QStringLiteral("表示時間"));
    QCOMPARE(FDialogs->DelayQuestions[0].label,
             QStringLiteral("c.png の表示時間（1/100秒、1〜65535）:"));
    QCOMPARE(FDialogs->DelayQuestions[0].delayCs, 100);
    QCOMPARE(FDialogs->DelayQuestions[0].owner, FForm.get());
    QCOMPARE(Delays(), QStringLiteral("100,100,100,100"));
    QCOMPARE(FForm->FStatus->text(), status);
    QVERIFY(!FForm->FHistory.CanUndo());

    FDialogs->DelayAnswers = {25};
    ChooseInListMenu(QStringLiteral("表示時間…"));
    QCOMPARE(Delays(), QStringLiteral("100,100,25,100"));
    QCOMPARE(FForm->FFrameList->LineText(2), QStringLiteral("c.png（0.25秒）"));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("表示時間を変更しました。"));
    // The last frame's time: the repeats at the end go.
    ClickLine(*FForm, 3);
    FDialogs->DelayAnswers = {25};
    ChooseInListMenu(QStringLiteral("表示時間…"));
    QCOMPARE(Delays(), QStringLiteral("100,100,25"));

    ClickLine(*FForm, 0);
    FForm->UndoClick();
    QCOMPARE(Delays(), QStringLiteral("100,100,25,100"));
    QCOMPARE(Selected(), 3);
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("表示時間の変更を元に戻しました。"));
    FForm->UndoClick();
    QCOMPARE(Delays(), QStringLiteral("100,100,100,100"));
    QCOMPARE(Selected(), 2);
    QVERIFY(ShowsFrame(2));
    FForm->RedoClick();
    QCOMPARE(Delays(), QStringLiteral("100,100,25,100"));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("表示時間を変更しました。"));
    QCOMPARE(FrameLetters(), QStringLiteral("abcd"));
  }

  // One time for every frame, then twice and half the speed: each one step, the text always
  // the shortest; a change that leaves the text as it is makes no step.
  void theTimeOfEveryFrameAndTheSpeed() {
    LoadFrames(QStringLiteral("abc"), QStringLiteral("5,15"));
    ClickLine(*FForm, 1);
    FDialogs->DelayAnswers = {7};
    ChooseInListMenu(QStringLiteral("すべてのフレームの表示時間…"));
    QCOMPARE(FDialogs->DelayQuestions.back().delayCs, 15);
    QCOMPARE(Delays(), QStringLiteral("7"));
    FForm->FDelayEdit->setText(QStringLiteral("5,15,65535"));
    ChooseInListMenu(QStringLiteral("速さ ×2"));
    QCOMPARE(Delays(), QStringLiteral("3,8,32768"));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("速さを2倍にしました。"));
    ChooseInListMenu(QStringLiteral("速さ ×1/2"));
    ChooseInListMenu(QStringLiteral("速さ ×1/2"));
    QCOMPARE(Delays(), QStringLiteral("12,32,65535"));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("速さを1/2にしました。"));

    FForm->UndoClick();
    QCOMPARE(Delays(), QStringLiteral("6,16,65535"));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("速さの変更を元に戻しました。"));
    FForm->UndoClick();
    FForm->UndoClick();
    // Typing is no step: the undo goes back to the text before the command that followed it.
    QCOMPARE(Delays(), QStringLiteral("5,15,65535"));
    FForm->UndoClick();
    QCOMPARE(Delays(), QStringLiteral("5,15"));
    QVERIFY(!FForm->FHistory.CanUndo());
    FForm->RedoClick();
    QCOMPARE(Delays(), QStringLiteral("7"));

    // Already as slow and as fast as can be, or the same time again: the text stays as typed,
    // and there is nothing to take back.
    FForm->FDelayEdit->setText(QStringLiteral("65535,$FFFF"));
    FForm->FStatus->setText(QStringLiteral("x"));
    ChooseInListMenu(QStringLiteral("速さ ×1/2"));
    QCOMPARE(Delays(), QStringLiteral("65535,$FFFF"));
    FForm->FDelayEdit->setText(QStringLiteral("1,1,0"));
    ChooseInListMenu(QStringLiteral("速さ ×2"));
    QCOMPARE(Delays(), QStringLiteral("1,1,0"));
    FDialogs->DelayAnswers = {1};
    ChooseInListMenu(QStringLiteral("すべてのフレームの表示時間…"));
    QCOMPARE(Delays(), QStringLiteral("1,1,0"));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("x"));
    // Nor is what was taken back dropped, as a new step would drop it.
    QVERIFY(FForm->FHistory.CanRedo());
    FForm->UndoClick();
    QCOMPARE(Delays(), QStringLiteral("5,15"));
  }

  // 逆再生 reverses the frames, their lines and their delays in one step; the selected frame
  // stays selected where it went. A clear afterwards and the removal of a frame are taken
  // back in their turn, down to the order as loaded.
  void reverseAndTakeItBack() {
    LoadFrames(QStringLiteral("abcd"), QStringLiteral("10,20,30,40"));
    ClickLine(*FForm, 1);
    const frames::FrameList loaded = FForm->FFrames;
    ChooseInListMenu(QStringLiteral("逆再生"));
    QCOMPARE(FrameLetters(), QStringLiteral("dcba"));
    QCOMPARE(LineLetters(), QStringLiteral("dcba"));
    QCOMPARE(Delays(), QStringLiteral("40,30,20,10"));
    QCOMPARE(FForm->FFrameList->LineText(0), QStringLiteral("d.png（0.40秒）"));
    QCOMPARE(Selected(), 2);
    QVERIFY(ShowsFrame(2));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("逆再生の順にしました。"));

    FForm->FFrameList->setFocus();
    FForm->RemoveFrameClick();
    QCOMPARE(LineLetters(), QStringLiteral("dca"));
    FForm->UndoClick();
    QCOMPARE(LineLetters(), QStringLiteral("dcba"));
    FForm->UndoClick();
    QCOMPARE(FForm->FFrames, loaded);
    QCOMPARE(LineLetters(), QStringLiteral("abcd"));
    QCOMPARE(Delays(), QStringLiteral("10,20,30,40"));
    QCOMPARE(Selected(), 1);
    QVERIFY(ShowsFrame(1));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("逆再生を元に戻しました。"));
    FForm->RedoClick();
    QCOMPARE(FrameLetters(), QStringLiteral("dcba"));
    QCOMPARE(LineLetters(), QStringLiteral("dcba"));
    QCOMPARE(Delays(), QStringLiteral("40,30,20,10"));
    QCOMPARE(Selected(), 2);
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("逆再生の順にしました。"));
  }

  // 往復 appends copies of the frames before the last down to the second, with their lines and
  // delays, in one step; undo drops the copies, redo makes them again.
  void bounceAndTakeItBack() {
    LoadFrames(QStringLiteral("abcd"), QStringLiteral("10,20,30,40"));
    ClickLine(*FForm, 3);
    const frames::FrameList loaded = FForm->FFrames;
    ChooseInListMenu(QStringLiteral("往復"));
    QCOMPARE(FrameLetters(), QStringLiteral("abcdcb"));
    QCOMPARE(LineLetters(), QStringLiteral("abcdcb"));
    QCOMPARE(Delays(), QStringLiteral("10,20,30,40,30,20"));
    QCOMPARE(FForm->FFrameList->LineText(5), QStringLiteral("b.png（0.20秒）"));
    QCOMPARE(Selected(), 3);
    QVERIFY(ShowsFrame(3));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("往復するようにしました。"));

    FForm->UndoClick();
    QCOMPARE(FForm->FFrames, loaded);
    QCOMPARE(LineLetters(), QStringLiteral("abcd"));
    QCOMPARE(Delays(), QStringLiteral("10,20,30,40"));
    QCOMPARE(Selected(), 3);
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("往復を元に戻しました。"));
    FForm->RedoClick();
    QCOMPARE(FrameLetters(), QStringLiteral("abcdcb"));
    QCOMPARE(LineLetters(), QStringLiteral("abcdcb"));
    QCOMPARE(Delays(), QStringLiteral("10,20,30,40,30,20"));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("往復するようにしました。"));
    QVERIFY(FDialogs->Messages.empty());
  }

  // Copies that would not fit into the memory available are refused, before the first is
  // made, with the sizes named; the frames, the lines, the delays and the history stay. A
  // redo that would copy them is refused alike.
  void aBounceRefusesWhatMemoryCannotHold() {
    LoadFrames(QStringLiteral("abcd"), QStringLiteral("10,20,30,40"));
    const frames::FrameList loaded = FForm->FFrames;
    const QString status = FForm->FStatus->text();
    FPictures->Available = 2 * kFrameBytes - 1;
    ChooseInListMenu(QStringLiteral("往復"));
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Error);
    QCOMPARE(FDialogs->Messages[0].caption, kTitle);
    QVERIFY2(FDialogs->Messages[0].text.startsWith(QStringLiteral(
                 "フレーム 2 枚の複製（キャンバス 4 x 3）には約 1 MB のメモリが必要で"
                 "すが、使用できるのは約 0 MB です。フレームはそのままです。")),
             qPrintable(FDialogs->Messages[0].text));
    QCOMPARE(FForm->FFrames, loaded);
    QCOMPARE(LineLetters(), QStringLiteral("abcd"));
    QCOMPARE(Delays(), QStringLiteral("10,20,30,40"));
    QCOMPARE(FForm->FStatus->text(), status);
    QVERIFY(!FForm->FHistory.CanUndo());

    FPictures->Available = 2 * kFrameBytes;
    ChooseInListMenu(QStringLiteral("往復"));
    QCOMPARE(FrameLetters(), QStringLiteral("abcdcb"));
    FForm->UndoClick();
    FPictures->Available = kFrameBytes;
    FForm->RedoClick();
    QCOMPARE(FDialogs->Messages.size(), std::size_t{2});
    QCOMPARE(FrameLetters(), QStringLiteral("abcd"));
    QCOMPARE(Delays(), QStringLiteral("10,20,30,40"));
    QVERIFY(FForm->FHistory.CanRedo());
  }

  // A bounce whose frames no GIF could hold is refused at once, not at the save.
  void aBounceRefusesMoreFramesThanAGifHolds() {
    QStringList files;
    for (int i = 0; i < 10002; ++i) files << QStringLiteral("/nowhere/a%1.png").arg(i);
    Load(files);
    QCOMPARE(FForm->FFrames.size(), std::size_t{10002});
    FForm->BounceClick();
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QVERIFY2(FDialogs->Messages[0].text.startsWith(
                 QStringLiteral("GIF に保存できるフレームは 20000 枚までです（20002 枚）")),
             qPrintable(FDialogs->Messages[0].text));
    QCOMPARE(FForm->FFrames.size(), std::size_t{10002});
    QVERIFY(!FForm->FHistory.CanUndo());
  }
};

}  // namespace ui

using ui::TTimingTest;
PELLIMO_UI_TEST(TTimingTest)

#include "timing_test.moc"
