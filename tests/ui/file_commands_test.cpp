// The load, save and view commands, as the user drives them through the buttons, with the
// dialogs answered by the recording seam; and dropping files on the window.

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "frames/load/canvas.h"
#include "frames/load/read_gif.h"
#include "tests/ui/recording_dialogs.h"
#include "tests/ui/test_frames.h"
#include "tests/ui/test_gifs.h"
#include "tests/ui/test_registry.h"
#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"

namespace {

using uitest::Rgb;
using uitest::TRecordingDialogs;

const QString kStartStatus = QStringLiteral("完成イメージ（埋め込みGIF）を再生中");
const QString kNoFrames = QStringLiteral("先に画像を読み込んでください。");
const QString kTitle = QStringLiteral("アニメーションGIF作成");
const QString kCleared =
    QStringLiteral("背景色を透明にしました。次のフレームを選んで同様に処理できます。");

QString LoadedStatus(int count, int width, int height) {
  return QStringLiteral(
             "%1枚を読み込みました（キャンバス %2 x %3）。背景色をクリックして透明化できます。")
      .arg(QString::number(count), QString::number(width), QString::number(height));
}

// A picture of one colour with an optional block of another.
QImage Picture(int width, int height, QColor background, QRect block = {},
               QColor blockColour = {}) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(background);
  if (!block.isEmpty()) {
    QPainter painter(&image);
    painter.fillRect(block, blockColour);
  }
  return image;
}

std::uint32_t Crc32(const QByteArray& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBigEndian(QByteArray& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.append(static_cast<char>((value >> shift) & 0xFF));
}

void PutChunk(QByteArray& out, const char* type, const QByteArray& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const QByteArray body = QByteArray(type, 4) + data;
  out.append(body);
  PutBigEndian(out, Crc32(body));
}

// A PNG of a few dozen bytes that declares width x height pixels of RGB.
QByteArray PngDeclaring(std::uint32_t width, std::uint32_t height) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  PutBigEndian(header, width);
  PutBigEndian(header, height);
  header.append(QByteArray("\x08\x02\x00\x00\x00", 5));
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
  PutChunk(png, "IEND", {});
  return png;
}

// A GIF whose images are noise, so that their data is long enough to cut into.
QByteArray NoiseGif(int images, int size) {
  uitest::TTestGif gif;
  gif.width = size;
  gif.height = size;
  for (int i = 0; i < 16; ++i) {
    gif.globalTable.push_back({static_cast<std::uint8_t>(i * 16),
                               static_cast<std::uint8_t>(255 - i * 16),
                               static_cast<std::uint8_t>(i * 7)});
  }
  gif.loopCount = 0;
  std::uint32_t seed = 12345;
  for (int n = 0; n < images; ++n) {
    uitest::TTestGifFrame frame = uitest::SolidFrame(0, 0, size, size, 0, 10);
    for (std::uint8_t& index : frame.indices) {
      seed = seed * 1103515245u + 12345u;
      index = static_cast<std::uint8_t>((seed >> 16) & 15);
    }
    gif.frames.push_back(std::move(frame));
  }
  return uitest::EncodeTestGif(gif);
}

// Offset of the first image's data in a GIF made by NoiseGif (screen, 16-entry table,
// looping extension, control extension, image descriptor, minimum code size).
constexpr int kNoiseFirstImageData = 13 + 48 + 19 + 8 + 10 + 1;

// A still GIF of one colour over a logical screen of the given size.
QByteArray StillGif(int screenWidth, int screenHeight, int left, int top, int width, int height) {
  uitest::TTestGif gif;
  gif.width = screenWidth;
  gif.height = screenHeight;
  gif.globalTable = {{0, 0, 255}, {255, 0, 0}};
  gif.frames.push_back(uitest::SolidFrame(left, top, width, height, 1, 10));
  return uitest::EncodeTestGif(gif);
}

// A GIF of screen, table and trailer: no image at all.
QByteArray ImagelessGif() { return StillGif(4, 4, 0, 0, 4, 4).left(13 + 6) + ';'; }

bool Cleared(const frames::Frame& frame, int x, int y) {
  const auto bytes = frame.Row(y).subspan(static_cast<std::size_t>(x) * 4, 4);
  return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
}

// Where a decoded GIF image differs from a frame: cleared pixels must be transparent, every
// other pixel opaque in the frame's colour. Empty when they agree.
QString Difference(const uitest::TDecodedFrame& decoded, const frames::Frame& frame) {
  if (decoded.width != frame.Width() || decoded.height != frame.Height()) {
    return QStringLiteral("size %1 x %2").arg(decoded.width).arg(decoded.height);
  }
  for (int y = 0; y < frame.Height(); ++y) {
    for (int x = 0; x < frame.Width(); ++x) {
      const QRgb got = decoded.image.pixel(x, y);
      if (Cleared(frame, x, y)) {
        if (qAlpha(got) != 0) return QStringLiteral("(%1, %2) is not transparent").arg(x).arg(y);
        continue;
      }
      if (qAlpha(got) != 255 || QColor(got).rgb() != uitest::FrameColour(frame, x, y).rgb()) {
        return QStringLiteral("(%1, %2) is %3, not %4")
            .arg(x)
            .arg(y)
            .arg(QColor::fromRgba(got).name(QColor::HexArgb),
                 uitest::FrameColour(frame, x, y).name());
      }
    }
  }
  return {};
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QMimeData* UrlData(const QList<QUrl>& urls) {
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

}  // namespace

namespace ui {

class TFileCommandsTest : public QObject {
  Q_OBJECT

 private:
  // Everything a command may change, to tell "unchanged" from "changed".
  struct TState {
    frames::FrameList frames;
    QStringList lines;
    int currentRow = -1;
    int selected = -1;
    bool loadingGif = false;
    bool holdsGif = false;
    QString status;
    QImage preview;

    friend bool operator==(const TState&, const TState&) = default;
  };

  static TState StateOf(TMainForm& form) {
    TState state;
    state.frames = form.FFrames;
    for (int i = 0; i < form.FFrameList->count(); ++i)
      state.lines << form.FFrameList->item(i)->text();
    state.currentRow = form.FFrameList->currentRow();
    const auto selected = form.SelectedLine();
    state.selected = selected ? static_cast<int>(*selected) : -1;
    state.loadingGif = form.FLoadingGif;
    state.holdsGif = form.FPreview->HoldsGif();
    state.status = form.FStatus->text();
    state.preview = form.FPreview->grab().toImage();
    return state;
  }

  static QString Describe(const TState& s) {
    return QStringLiteral("frames=%1 lines=[%2] row=%3 selected=%4 gif=%5/%6 status=%7")
        .arg(s.frames.size())
        .arg(s.lines.join(u','))
        .arg(s.currentRow)
        .arg(s.selected)
        .arg(s.loadingGif)
        .arg(s.holdsGif)
        .arg(s.status);
  }

  static std::unique_ptr<TMainForm> ShownForm() {
    auto form = std::make_unique<TMainForm>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    return form;
  }

  static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  static void Load(TMainForm& form, TRecordingDialogs& dialogs, const QStringList& files) {
    dialogs.FileAnswers.push_back(files);
    Click(form.FLoadButton);
  }

  static void Save(TMainForm& form, TRecordingDialogs& dialogs, const QString& path) {
    dialogs.FileAnswers.push_back({path});
    Click(form.FSaveButton);
  }

  static void View(TMainForm& form, TRecordingDialogs& dialogs, const QString& path) {
    dialogs.FileAnswers.push_back({path});
    Click(form.FViewButton);
  }

  // Drags `data` over the window's middle and drops it there, as Qt delivers a drag: the
  // drop goes to the widget that accepted the drag's entry. Returns whether it was dropped.
  static bool Drop(TMainForm& form, const QMimeData& data) {
    const QPoint middle(400, 300);
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, {});
    enter.ignore();
    QApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(middle, Qt::CopyAction, &data, Qt::LeftButton, {});
    drop.ignore();
    QApplication::sendEvent(&form, &drop);
    return drop.isAccepted();
  }

  static void ClickLine(TMainForm& form, int row) {
    QListWidget* list = form.FFrameList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }

  // The point of the preview over pixel (x, y) of an 8 x 6 frame: 61 x 61 preview pixels
  // each, from x = 16.
  static QPoint PointOf8x6(int x, int y) { return {16 + 61 * x + 30, 61 * y + 30}; }

  // The three pictures most tests load: an 8 x 6 PNG (white with a red block), an 8 x 6 BMP
  // (green with a blue block) and a 4 x 3 PNG (yellow) that is enlarged to the canvas.
  QStringList WriteThreePictures() {
    const QString a =
        Write(QStringLiteral("a.png"), Picture(8, 6, Qt::white, QRect(3, 2, 2, 2), Qt::red));
    const QString b =
        Write(QStringLiteral("b.bmp"), Picture(8, 6, Qt::green, QRect(0, 0, 3, 3), Qt::blue));
    const QString c = Write(QStringLiteral("c.png"), Picture(4, 3, Qt::yellow));
    return {a, b, c};
  }

  QString Write(const QString& name, const QImage& image) {
    const QString path = FFolder->filePath(name);
    if (!image.save(path)) qWarning("cannot write %s", qPrintable(path));
    return path;
  }

  QString WriteBytes(const QString& name, const QByteArray& bytes) {
    const QString path = FFolder->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      qWarning("cannot write %s", qPrintable(path));
    }
    return path;
  }

  // The error box's text for what the picture loader says of a file.
  static QString LoaderMessage(const QString& path) {
    try {
      frames::LoadImageFrame(QFile::encodeName(path).toStdString(), 1, 1);
    } catch (const std::exception& error) {
      return ErrorBoxText(QString::fromUtf8(error.what()));
    }
    return QStringLiteral("(loads)");
  }

  std::unique_ptr<QTemporaryDir> FFolder;

 private slots:
  void init() { FFolder = std::make_unique<QTemporaryDir>(); }
  void cleanup() { FFolder.reset(); }

  void loadAsksForImagesAndShowsTheFirst() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    const QStringList files = WriteThreePictures();
    // The dialog's order, not sorted: the BMP comes first and sets the canvas.
    Load(*form, dialogs, {files[1], files[0], files[2]});

    QCOMPARE(dialogs.FileDialogs.size(), std::size_t{1});
    TFileDialogRequest expected;
    expected.title = QStringLiteral("アニメーションの画像を選択");
    expected.filter = QStringLiteral(
        "画像ファイル (*.png;*.jpg;*.jpeg;*.bmp;*.gif)|*.png;*.jpg;*.jpeg;*.bmp;*.gif");
    expected.multiSelect = true;
    expected.fileMustExist = true;
    QVERIFY(dialogs.FileDialogs[0].request == expected);
    QCOMPARE(dialogs.FileDialogs[0].owner, form.get());
    QVERIFY(dialogs.Messages.empty());

    const TState state = StateOf(*form);
    QCOMPARE(state.lines, (QStringList{"b.bmp", "a.png", "c.png"}));
    QCOMPARE(state.frames.size(), std::size_t{3});
    QCOMPARE(state.selected, 0);
    QVERIFY(!state.loadingGif);
    QVERIFY(!state.holdsGif);
    QCOMPARE(state.status, LoadedStatus(3, 8, 6));
    QCOMPARE(uitest::FrameColour(form->FFrames[0], 0, 0), QColor(Qt::blue));
    QCOMPARE(uitest::FrameColour(form->FFrames[1], 4, 3), QColor(Qt::red));
    QCOMPARE(uitest::FrameColour(form->FFrames[2], 7, 5), QColor(Qt::yellow));
    // The preview shows frame 0: blue at its top-left, green at its bottom-right.
    QCOMPARE(state.preview.pixelColor(PointOf8x6(0, 0)), QColor(Qt::blue));
    QCOMPARE(state.preview.pixelColor(PointOf8x6(7, 5)), QColor(Qt::green));
  }

  void loadingOneFileGivesOneFrameOfItsSize() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, {Write(QStringLiteral("ONE.PNG"), Picture(3, 7, Qt::red))});
    QCOMPARE(form->FFrames.size(), std::size_t{1});
    QCOMPARE(form->FStatus->text(), LoadedStatus(1, 3, 7));
    QCOMPARE(form->FFrameList->item(0)->text(), QStringLiteral("ONE.PNG"));
  }

  // A new load replaces the frames of the last one, whichever mode the preview is in.
  void loadStopsAPlayingGifAndReplacesTheFrames() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    QVERIFY(form->FPreview->HoldsGif());
    const QStringList files = WriteThreePictures();
    Load(*form, dialogs, files);
    QVERIFY(!form->FPreview->HoldsGif());

    View(*form, dialogs, WriteBytes(QStringLiteral("v.gif"), NoiseGif(2, 8)));
    QVERIFY(form->FLoadingGif);
    QVERIFY(form->FPreview->HoldsGif());
    Load(*form, dialogs, {files[2]});
    QVERIFY(!form->FLoadingGif);
    QVERIFY(!form->FPreview->HoldsGif());
    QCOMPARE(form->FFrames.size(), std::size_t{1});
    QCOMPARE(form->FFrameList->count(), 1);
    QCOMPARE(form->FStatus->text(), LoadedStatus(1, 4, 3));
    QCOMPARE(form->FPreview->grab().toImage().pixelColor(260, 183), QColor(Qt::yellow));
  }

  void cancellingADialogChangesNothing_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("viewing");
    for (const char* command : {"load", "save", "view"}) {
      QTest::newRow(QByteArray(command).append(" over frames").constData())
          << QString::fromLatin1(command) << false;
      QTest::newRow(QByteArray(command).append(" while a GIF plays").constData())
          << QString::fromLatin1(command) << true;
    }
  }

  void cancellingADialogChangesNothing() {
    QFETCH(QString, command);
    QFETCH(bool, viewing);
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, WriteThreePictures());
    ClickLine(*form, 1);
    // A still GIF, so that the preview stays comparable.
    if (viewing)
      View(*form, dialogs, WriteBytes(QStringLiteral("v.gif"), StillGif(4, 4, 0, 0, 4, 4)));
    const TState before = StateOf(*form);
    const auto filesBefore = QDir(FFolder->path()).entryList(QDir::Files);

    QPushButton* button = command == QStringLiteral("load")   ? form->FLoadButton
                          : command == QStringLiteral("save") ? form->FSaveButton
                                                              : form->FViewButton;
    const std::size_t dialogsBefore = dialogs.FileDialogs.size();
    Click(button);

    QCOMPARE(dialogs.FileDialogs.size(), dialogsBefore + 1);
    const TState after = StateOf(*form);
    QVERIFY2(after == before, qPrintable(Describe(before) + " / " + Describe(after)));
    QVERIFY(dialogs.Messages.empty());
    QVERIFY(dialogs.ProgressBoxes.empty());
    QCOMPARE(QDir(FFolder->path()).entryList(QDir::Files), filesBefore);
  }

  void saveWithoutFramesAsksForImagesFirst() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Click(form->FSaveButton);
    QVERIFY(dialogs.FileDialogs.empty());
    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].kind, TMessageKind::Information);
    QCOMPARE(dialogs.Messages[0].caption, QStringLiteral("情報"));
    QCOMPARE(dialogs.Messages[0].text, kNoFrames);
    QCOMPARE(dialogs.Messages[0].owner, form.get());
    QCOMPARE(form->FStatus->text(), kStartStatus);
    QVERIFY(form->FLoadingGif);
  }

  // A file after the first that cannot become a frame: the whole new set goes, the status
  // keeps what it said before the load.
  void aLaterFileThatFailsLeavesNoFrames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");  // empty: what the loader says of the file
    QTest::newRow("undecodable PNG") << "bad.png" << QByteArray("not a picture") << QString();
    QTest::newRow("unknown extension") << "notes.txt" << QByteArray("hello")
                                       << QStringLiteral("画像のファイル拡張子 (.txt) が不明です.");
    QTest::newRow("GIF without signature")
        << "bad.gif" << QByteArray("GIX89a") << QStringLiteral("GIF のシグネチャが無効です.");
    QTest::newRow("PNG declaring 60000 x 60000")
        << "bomb.png" << PngDeclaring(60000, 60000) << QString();
    QTest::newRow("GIF declaring 60000 x 60000")
        << "bomb.gif" << StillGif(60000, 60000, 0, 0, 1, 1) << QString();
    QTest::newRow("GIF cut off in its first image")
        << "cut.gif" << NoiseGif(1, 64).left(kNoiseFirstImageData + 100) << QString();
    QTest::newRow("GIF without image")
        << "empty.gif" << ImagelessGif() << QStringLiteral("画像を読み込めません: %1.");
  }

  void aLaterFileThatFailsLeavesNoFrames() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    const QStringList good = WriteThreePictures();
    Load(*form, dialogs, good);
    form->FStatus->setText(QStringLiteral("before"));

    const QString bad = WriteBytes(name, bytes);
    if (message.isEmpty()) message = LoaderMessage(bad);
    if (message.contains(QStringLiteral("%1"))) message = message.arg(bad);
    QVERIFY(!message.isEmpty() && message != QStringLiteral("(loads)"));
    Load(*form, dialogs, {good[0], bad, good[2]});

    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].kind, TMessageKind::Error);
    QCOMPARE(dialogs.Messages[0].caption, kTitle);
    QCOMPARE(dialogs.Messages[0].text, message);
    QVERIFY(form->FFrames.empty());
    QCOMPARE(form->FFrameList->count(), 0);
    QVERIFY(!form->FLoadingGif);
    QVERIFY(!form->FPreview->HoldsGif());
    const QImage preview = form->FPreview->grab().toImage();
    QCOMPARE(preview.pixelColor(260, 183), uitest::kWindowColour);
    QCOMPARE(preview.pixelColor(PointOf8x6(0, 0)), uitest::kWindowColour);
    QCOMPARE(form->FStatus->text(), QStringLiteral("before"));

    // The window goes on: nothing to save, and the next load works.
    Click(form->FSaveButton);
    QCOMPARE(dialogs.Messages.back().text, kNoFrames);
    Load(*form, dialogs, good);
    QCOMPARE(form->FFrames.size(), std::size_t{3});
  }

  // An empty first picture gives no canvas; its second reading, as a frame, reports it.
  void anEmptyFirstPictureLeavesNoFrames() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    const QStringList good = WriteThreePictures();
    Load(*form, dialogs, good);
    const QString empty = WriteBytes(QStringLiteral("empty.gif"), ImagelessGif());
    Load(*form, dialogs, {empty, good[0]});
    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].text, QStringLiteral("画像を読み込めません: ") + empty + u'.');
    QVERIFY(form->FFrames.empty());
    QCOMPARE(form->FFrameList->count(), 0);
  }

  // A first file that cannot be read is met before anything changes.
  void aFirstFileThatFailsChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // null: no such file
    QTest::addColumn<bool>("viewing");
    QTest::newRow("missing") << "gone.png" << QByteArray() << false;
    QTest::newRow("undecodable") << "bad.jpg" << QByteArray("\xff\xd8 not a JPEG") << false;
    QTest::newRow("unknown extension") << "a.tiff" << QByteArray("II*") << false;
    QTest::newRow("decompression bomb") << "bomb.png" << PngDeclaring(60000, 60000) << false;
    QTest::newRow("undecodable while a GIF plays") << "bad.bmp" << QByteArray("XX") << true;
  }

  void aFirstFileThatFailsChangesNothing() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, viewing);
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    const QStringList good = WriteThreePictures();
    Load(*form, dialogs, good);
    ClickLine(*form, 2);
    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, PointOf8x6(0, 0));
    if (viewing)
      View(*form, dialogs, WriteBytes(QStringLiteral("v.gif"), StillGif(4, 4, 0, 0, 4, 4)));
    const TState before = StateOf(*form);

    const QString bad = bytes.isNull() ? FFolder->filePath(name) : WriteBytes(name, bytes);
    Load(*form, dialogs, {bad, good[0]});

    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].kind, TMessageKind::Error);
    QCOMPARE(dialogs.Messages[0].text, LoaderMessage(bad));
    const TState after = StateOf(*form);
    QVERIFY2(after == before, qPrintable(Describe(before) + " / " + Describe(after)));
  }

  void saveWritesTheFramesAndReports() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, WriteThreePictures());
    // Clear the white around the red block of frame 0.
    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, PointOf8x6(0, 0));
    QCOMPARE(form->FStatus->text(), kCleared);
    QVERIFY(Cleared(form->FFrames[0], 7, 5));
    QVERIFY(!Cleared(form->FFrames[0], 3, 2));
    form->FDelayEdit->setText(QStringLiteral("50, 20"));
    ClickLine(*form, 1);
    const TState before = StateOf(*form);

    const QString path = FFolder->filePath(QStringLiteral("アニメ.gif"));
    Save(*form, dialogs, path);

    TFileDialogRequest expected;
    expected.save = true;
    expected.filter = QStringLiteral("GIFファイル (*.gif)|*.gif");
    expected.defaultSuffix = QStringLiteral("gif");
    expected.confirmOverwrite = true;
    QVERIFY(dialogs.FileDialogs.back().request == expected);
    QCOMPARE(dialogs.FileDialogs.back().owner, form.get());

    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].kind, TMessageKind::Information);
    QCOMPARE(dialogs.Messages[0].caption, QStringLiteral("情報"));
    QCOMPARE(dialogs.Messages[0].text,
             QStringLiteral("アニメーションGIFを保存しました。\r\n") + path);
    QCOMPARE(dialogs.Messages[0].owner, form.get());
    TState after = StateOf(*form);
    QCOMPARE(after.status, QStringLiteral("GIFを保存しました: ") + path);
    after.status = before.status;
    QVERIFY2(after == before, "the save changed frames, list, selection, preview or mode");

    const uitest::TDecodedGif gif = uitest::DecodeGifFile(path);
    QCOMPARE(gif.version, QByteArray("GIF89a"));
    QCOMPARE(gif.width, 8);
    QCOMPARE(gif.height, 6);
    QCOMPARE(gif.loopCount, 0);
    QCOMPARE(gif.frames.size(), std::size_t{3});
    const std::array<int, 3> delays{50, 20, 20};
    for (std::size_t i = 0; i < 3; ++i) {
      QCOMPARE(gif.frames[i].delayCs, delays[i]);
      QCOMPARE(gif.frames[i].disposal, 2);
      const QString difference = Difference(gif.frames[i], form->FFrames[i]);
      QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("frame %1: ").arg(i) + difference));
    }
    QVERIFY(gif.frames[0].transparentIndex >= 0);
    QCOMPARE(gif.frames[1].transparentIndex, -1);
  }

  void loopCountComesFromTheEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("loopCount");
    // The rules are ParseLoopCount's (tests/frames/edit/loop_count_test.cpp); these rows show
    // the edit's text reaching it.
    QTest::newRow("blanks around") << " 5 " << 5;
    QTest::newRow("ideographic space is no blank") << "\u30003" << 0;
  }

  void loopCountComesFromTheEdit() {
    QFETCH(QString, text);
    QFETCH(int, loopCount);
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, {WriteThreePictures()[2]});
    form->FLoopEdit->setText(text);
    const QString path = FFolder->filePath(QStringLiteral("loop.gif"));
    Save(*form, dialogs, path);
    QCOMPARE(uitest::DecodeGifFile(path).loopCount, loopCount);
    QCOMPARE(form->FLoopEdit->text(), text);
  }

  void saveWhileAGifIsViewedWritesTheLoadedFrames() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, WriteThreePictures());
    View(*form, dialogs, WriteBytes(QStringLiteral("v.gif"), NoiseGif(3, 20)));
    QVERIFY(form->FLoadingGif);
    const QString path = FFolder->filePath(QStringLiteral("out.gif"));
    Save(*form, dialogs, path);

    QVERIFY(form->FLoadingGif);
    QVERIFY(form->FPreview->HoldsGif());
    QCOMPARE(form->FStatus->text(), QStringLiteral("GIFを保存しました: ") + path);
    const uitest::TDecodedGif gif = uitest::DecodeGifFile(path);
    QCOMPARE(gif.width, 8);
    QCOMPARE(gif.frames.size(), std::size_t{3});
    for (std::size_t i = 0; i < 3; ++i)
      QVERIFY(Difference(gif.frames[i], form->FFrames[i]).isEmpty());
  }

  // Failed writes: the message, nothing else changes, and the next save works.
  void aFailedSaveChangesNothing_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("messageStart");
    QTest::newRow("full disk") << "/dev/full" << QStringLiteral("ストリームへの書き込みエラー");
    QTest::newRow("missing folder")
        << "missing/out.gif" << QStringLiteral("ファイル \"%1\" を作成できません。");
    QTest::newRow("folder as target")
        << "folder.gif" << QStringLiteral("ファイル \"%1\" を作成できません。");
  }

  void aFailedSaveChangesNothing() {
    QFETCH(QString, target);
    QFETCH(QString, messageStart);
    if (target == QStringLiteral("/dev/full") && !QFileInfo::exists(target)) {
      QSKIP("this system has no /dev/full");
    }
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, WriteThreePictures());
    QVERIFY(QDir(FFolder->path()).mkdir(QStringLiteral("folder.gif")));
    const QString path = target.startsWith(u'/') ? target : FFolder->filePath(target);
    const TState before = StateOf(*form);
    const auto entries = QDir(FFolder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    Save(*form, dialogs, path);

    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].kind, TMessageKind::Error);
    QCOMPARE(dialogs.Messages[0].caption, kTitle);
    const QString start =
        messageStart.contains(QStringLiteral("%1")) ? messageStart.arg(path) : messageStart;
    QVERIFY2(dialogs.Messages[0].text.startsWith(start), qPrintable(dialogs.Messages[0].text));
    const TState after = StateOf(*form);
    QVERIFY2(after == before, qPrintable(Describe(before) + " / " + Describe(after)));
    // No stray temporary file, and the folder is still a folder.
    QCOMPARE(QDir(FFolder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
    QVERIFY(QFileInfo(FFolder->filePath(QStringLiteral("folder.gif"))).isDir());

    const QString good = FFolder->filePath(QStringLiteral("good.gif"));
    Save(*form, dialogs, good);
    QCOMPARE(dialogs.Messages.size(), std::size_t{2});
    QCOMPARE(dialogs.Messages[1].caption, QStringLiteral("情報"));
    QCOMPARE(uitest::DecodeGifFile(good).frames.size(), std::size_t{3});
  }

  // GIF stores 16-bit sizes: a wider canvas loads, but the save refuses it with a message.
  void aCanvasTooWideForGifIsRefusedOnSave() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, {Write(QStringLiteral("wide.png"), Picture(70000, 1, Qt::white))});
    QCOMPARE(form->FStatus->text(), LoadedStatus(1, 70000, 1));
    const QString path = FFolder->filePath(QStringLiteral("wide.gif"));
    Save(*form, dialogs, path);
    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].kind, TMessageKind::Error);
    QVERIFY2(dialogs.Messages[0].text.contains(QStringLiteral("65535")),
             qPrintable(dialogs.Messages[0].text));
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(form->FStatus->text(), LoadedStatus(1, 70000, 1));
  }

  void progressIsReportedPerFrameAndTheWrite() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, WriteThreePictures());
    Save(*form, dialogs, FFolder->filePath(QStringLiteral("p.gif")));
    QCOMPARE(dialogs.ProgressBoxes.size(), std::size_t{1});
    QCOMPARE(dialogs.ProgressBoxes[0].owner, form.get());
    QCOMPARE(dialogs.ProgressBoxes[0].caption, kTitle);
    using Step = std::pair<std::size_t, std::size_t>;
    QCOMPARE(dialogs.ProgressSteps, (std::vector<Step>{{1, 4}, {2, 4}, {3, 4}}));
  }

  // Stopping the save in its progress box is like cancelling its dialog: the file that was
  // at the path stays as it was, nothing is reported.
  void stoppingASaveLeavesTheOldFile() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, WriteThreePictures());
    const QString path = WriteBytes(QStringLiteral("old.gif"), QByteArray("old content"));
    const TState before = StateOf(*form);
    const auto entries = QDir(FFolder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    dialogs.CancelAfterSteps = 2;
    Save(*form, dialogs, path);

    QCOMPARE(dialogs.ProgressSteps.size(), std::size_t{2});
    QVERIFY(dialogs.Messages.empty());
    QCOMPARE(FileBytes(path), QByteArray("old content"));
    QCOMPARE(QDir(FFolder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
    QVERIFY(StateOf(*form) == before);
  }

  // With Qt's progress box shown from the start, the save writes the very same file, and
  // its cancel button stops it cleanly.
  void theProgressBoxChangesNothingOfTheSave() {
    struct TShowingDialogs : TRecordingDialogs {
      std::unique_ptr<TProgress> ShowProgress(QWidget* owner, const QString& caption,
                                              const QString& text) override {
        TRecordingDialogs::ShowProgress(owner, caption, text);
        return qtDialogs.ShowProgress(owner, caption, text);
      }
      TQtDialogs qtDialogs{0};
    };
    TShowingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, WriteThreePictures());
    const QString quiet = FFolder->filePath(QStringLiteral("quiet.gif"));
    {
      TRecordingDialogs plain;
      Save(*form, plain, quiet);
      QCOMPARE(plain.Messages.size(), std::size_t{1});
    }

    bool seen = false;
    bool modal = false;
    bool dropTaken = true;
    QString label;
    const QString other = FFolder->filePath(QStringLiteral("c.png"));
    QTimer::singleShot(0, [&] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QProgressDialog*>(window);
        if (box == nullptr || !box->isVisible()) continue;
        seen = true;
        modal = box->windowModality() == Qt::ApplicationModal;
        label = box->labelText();
        // Files dropped on the window meanwhile must not replace the frames being written.
        const std::unique_ptr<QMimeData> data(UrlData({QUrl::fromLocalFile(other)}));
        dropTaken = Drop(*form, *data);
      }
    });
    const QString shown = FFolder->filePath(QStringLiteral("shown.gif"));
    Save(*form, dialogs, shown);
    QVERIFY(seen);
    QVERIFY(modal);
    QVERIFY(!dropTaken);
    QCOMPARE(form->FFrames.size(), std::size_t{3});
    QCOMPARE(label, QStringLiteral("アニメーションGIFを保存しています…"));
    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].text,
             QStringLiteral("アニメーションGIFを保存しました。\r\n") + shown);
    QCOMPARE(FileBytes(shown), FileBytes(quiet));
    QVERIFY(!FileBytes(quiet).isEmpty());

    // Its cancel button stops the next save before the file is touched.
    const QString statusBefore = form->FStatus->text();
    QTimer::singleShot(0, [] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QProgressDialog*>(window);
        if (box == nullptr || !box->isVisible()) continue;
        if (auto* cancel = box->findChild<QPushButton*>())
          QTest::mouseClick(cancel, Qt::LeftButton);
      }
    });
    const QString cancelled = FFolder->filePath(QStringLiteral("cancelled.gif"));
    Save(*form, dialogs, cancelled);
    QVERIFY(!QFileInfo::exists(cancelled));
    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(form->FStatus->text(), statusBefore);
  }

  void viewPlaysAGifAndNamesItsLogicalScreen() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, WriteThreePictures());
    ClickLine(*form, 2);
    const TState before = StateOf(*form);
    // The first image is 5 x 5 inside a logical screen of 30 x 20.
    const QString path = WriteBytes(QStringLiteral("見る.gif"), StillGif(30, 20, 10, 5, 5, 5));
    View(*form, dialogs, path);

    TFileDialogRequest expected;
    expected.filter = QStringLiteral("GIFファイル (*.gif)|*.gif");
    QVERIFY(dialogs.FileDialogs.back().request == expected);
    QCOMPARE(dialogs.FileDialogs.back().owner, form.get());
    QVERIFY(dialogs.Messages.empty());
    QCOMPARE(form->FStatus->text(), QStringLiteral("GIFを再生中（30 x 20）: ") + path);
    QVERIFY(form->FLoadingGif);
    QVERIFY(form->FPreview->HoldsGif());
    const TState after = StateOf(*form);
    QVERIFY(after.frames == before.frames);
    QCOMPARE(after.lines, before.lines);
    QCOMPARE(after.selected, 2);
    // The screen is shown 520 x 346 from y = 10, 17.3 preview pixels to a GIF pixel: blue
    // background, the red image over screen pixels (10, 5) to (14, 9).
    QCOMPARE(after.preview.pixelColor(5, 100), QColor(Qt::blue));
    QCOMPARE(after.preview.pixelColor(173 + 40, 86 + 40), QColor(Qt::red));
  }

  // A GIF cut off after its first complete image plays what it holds.
  void viewPlaysWhatATruncatedGifHolds() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    const QByteArray whole = NoiseGif(2, 64);
    const QString path = WriteBytes(QStringLiteral("cut.gif"), whole.left(whole.size() - 200));
    View(*form, dialogs, path);
    QVERIFY(dialogs.Messages.empty());
    QCOMPARE(form->FStatus->text(), QStringLiteral("GIFを再生中（64 x 64）: ") + path);
  }

  void aViewThatFailsChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // null: no such file
    QTest::addColumn<QString>("message");   // empty: see below
    QTest::newRow("not a GIF") << "picture.gif" << QByteArray("\x89PNG\r\n\x1a\n", 8)
                               << QStringLiteral("GIF のシグネチャが無効です.");
    QTest::newRow("missing") << "gone.gif" << QByteArray() << QString();
    QTest::newRow("huge logical screen")
        << "huge.gif" << StillGif(65535, 65535, 0, 0, 1, 1) << QString();
    QTest::newRow("cut off in the first image")
        << "cut.gif" << NoiseGif(1, 64).left(kNoiseFirstImageData + 100) << QString();
    QTest::newRow("header only") << "short.gif" << QByteArray("GIF89a\x01") << QString();
  }

  void aViewThatFailsChangesNothing() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, WriteThreePictures());
    View(*form, dialogs, WriteBytes(QStringLiteral("v.gif"), StillGif(4, 4, 0, 0, 4, 4)));
    const TState before = StateOf(*form);

    const QString path = bytes.isNull() ? FFolder->filePath(name) : WriteBytes(name, bytes);
    View(*form, dialogs, path);

    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].kind, TMessageKind::Error);
    QCOMPARE(dialogs.Messages[0].caption, kTitle);
    if (!message.isEmpty()) {
      QCOMPARE(dialogs.Messages[0].text, message);
    } else {
      // The reader's own message, whatever its wording: the file, or what is wrong with it.
      QVERIFY(!dialogs.Messages[0].text.isEmpty());
      if (bytes.isNull()) QVERIFY(dialogs.Messages[0].text.contains(path));
    }
    const TState after = StateOf(*form);
    QVERIFY2(after == before, qPrintable(Describe(before) + " / " + Describe(after)));

    // Still usable: a good GIF plays.
    View(*form, dialogs, WriteBytes(QStringLiteral("w.gif"), StillGif(6, 3, 0, 0, 6, 3)));
    QCOMPARE(form->FStatus->text(),
             QStringLiteral("GIFを再生中（6 x 3）: ") + FFolder->filePath("w.gif"));
  }

  void viewingANonGifFromStartUpKeepsTheSample() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    View(*form, dialogs, Write(QStringLiteral("a.png"), Picture(4, 4, Qt::red)));
    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].text, QStringLiteral("GIF のシグネチャが無効です."));
    QVERIFY(form->FLoadingGif);
    QVERIFY(form->FPreview->HoldsGif());
    QCOMPARE(form->FStatus->text(), kStartStatus);
  }

  // Presses on frames of extreme shape: a 1 x 1 frame fills the preview's height; a frame of
  // 60000 x 1 is drawn 0 pixels high, yet the one preview row the mapping gives it clears.
  void pressesOnExtremeFrames() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    Load(*form, dialogs, {Write(QStringLiteral("dot.png"), Picture(1, 1, Qt::white))});
    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, QPoint(76, 183));
    QVERIFY(!Cleared(form->FFrames[0], 0, 0));
    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, QPoint(260, 183));
    QVERIFY(Cleared(form->FFrames[0], 0, 0));
    QCOMPARE(form->FStatus->text(), kCleared);

    Load(*form, dialogs,
         {Write(QStringLiteral("line.png"),
                Picture(60000, 1, Qt::white, QRect(30000, 0, 30000, 1), Qt::red))});
    QCOMPARE(form->FStatus->text(), LoadedStatus(1, 60000, 1));
    const QString loaded = form->FStatus->text();
    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, QPoint(100, 183));
    QVERIFY(!Cleared(form->FFrames[0], 0, 0));
    QCOMPARE(form->FStatus->text(), loaded);
    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, QPoint(100, 182));
    QVERIFY(Cleared(form->FFrames[0], 0, 0));
    QVERIFY(Cleared(form->FFrames[0], 29999, 0));
    QVERIFY(!Cleared(form->FFrames[0], 30000, 0));
    QCOMPARE(form->FStatus->text(), kCleared);
    QVERIFY(dialogs.Messages.empty());

    const QString path = FFolder->filePath(QStringLiteral("line.gif"));
    Save(*form, dialogs, path);
    const uitest::TDecodedGif gif = uitest::DecodeGifFile(path);
    QCOMPARE(gif.width, 60000);
    QVERIFY(Difference(gif.frames[0], form->FFrames[0]).isEmpty());
  }

  void droppedFilesLoadInTheirOrder() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    const QStringList files = WriteThreePictures();
    const QList<QUrl> urls{QUrl::fromLocalFile(files[2]), QUrl::fromLocalFile(files[0])};
    std::unique_ptr<QMimeData> data(UrlData(urls));
    QVERIFY(Drop(*form, *data));
    QTRY_COMPARE(form->FFrameList->count(), 2);

    QCOMPARE(form->FFrameList->item(0)->text(), QStringLiteral("c.png"));
    QCOMPARE(form->FFrameList->item(1)->text(), QStringLiteral("a.png"));
    QCOMPARE(form->FStatus->text(), LoadedStatus(2, 4, 3));
    QVERIFY(!form->FLoadingGif);
    QVERIFY(dialogs.FileDialogs.empty());
  }

  void aDroppedFileOfUnknownKindIsReported() {
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    const QStringList files = WriteThreePictures();
    const QString text = WriteBytes(QStringLiteral("notes.txt"), QByteArray("hello"));
    std::unique_ptr<QMimeData> data(
        UrlData({QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(text)}));
    QVERIFY(Drop(*form, *data));
    QTRY_COMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].text, QStringLiteral("画像のファイル拡張子 (.txt) が不明です."));
    QVERIFY(form->FFrames.empty());
    QCOMPARE(form->FStatus->text(), kStartStatus);
  }

  // Only local files load: a drag that carries anything else is refused as a whole.
  void dragsOfOtherThanLocalFilesAreRefused_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("text");
    QTest::newRow("web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.png"))}
                                 << false;
    QTest::newRow("local and web") << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")),
                                                  QUrl(QStringLiteral("https://example.org/b.png"))}
                                   << false;
    QTest::newRow("plain text") << QList<QUrl>{} << true;
  }

  void dragsOfOtherThanLocalFilesAreRefused() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, text);
    TRecordingDialogs dialogs;
    auto form = ShownForm();
    QVERIFY(form);
    std::unique_ptr<QMimeData> data(UrlData(urls));
    if (text) data->setText(QStringLiteral("/tmp/a.png"));
    QVERIFY(!Drop(*form, *data));
    // A drop that arrives all the same (the drag manager does not send it) loads nothing.
    QDropEvent drop(QPointF(400, 300), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    drop.ignore();
    form->dropEvent(&drop);
    QCoreApplication::processEvents();
    QVERIFY(!drop.isAccepted());
    QVERIFY(dialogs.Messages.empty());
    QCOMPARE(form->FStatus->text(), kStartStatus);
    QVERIFY(form->FLoadingGif);
    // The edits leave dropped files to the window instead of taking their names as text.
    QVERIFY(!form->FLoopEdit->acceptDrops());
    QVERIFY(!form->FDelayEdit->acceptDrops());
  }
};

}  // namespace ui

using ui::TFileCommandsTest;
PELLIMO_UI_TEST(TFileCommandsTest)

#include "file_commands_test.moc"
