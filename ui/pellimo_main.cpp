#include "ui/pellimo_main.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frames/budget/fit_budget.h"
#include "frames/edit/clear_background.h"
#include "frames/edit/clear_record.h"
#include "frames/edit/delay.h"
#include "frames/edit/loop_count.h"
#include "frames/frame.h"
#include "frames/load/canvas.h"
#include "frames/load/load_picture.h"
#include "frames/load/read_gif.h"
#include "frames/play/gif_player.h"
#include "frames/write/safe_file.h"
#include "frames/write/write_gif.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/export_dialog.h"
#include "ui/frame_extents.h"
#include "ui/load_job.h"
#include "ui/preview.h"
#include "ui_pellimo_main.h"

namespace ui {

namespace {

// Outer size (frame and title bar included) below which the window cannot be made.
constexpr int kMinimumOuterWidth = 760;
constexpr int kMinimumOuterHeight = 500;

std::filesystem::path ToPath(const QString& fileName) {
  return std::filesystem::path(QFile::encodeName(fileName).toStdString());
}

QString SizeText(int width, int height) {
  return QString::fromStdString(frames::SizeText(width, height));
}

const QString kInformationCaption = QStringLiteral("情報");
const QString kNothingLoadedStatus =
    QStringLiteral("読み込みに失敗したため、何も読み込んでいません。");

TFileDialogRequest LoadDialogRequest() {
  TFileDialogRequest request;
  request.title = QStringLiteral("アニメーションの画像を選択");
  request.filter = QStringLiteral(
      "画像ファイル (*.png;*.jpg;*.jpeg;*.bmp;*.gif)|*.png;*.jpg;*.jpeg;*.bmp;*.gif");
  request.multiSelect = true;
  request.fileMustExist = true;
  return request;
}

TFileDialogRequest SaveDialogRequest() {
  TFileDialogRequest request;
  request.save = true;
  request.filter = QStringLiteral("GIFファイル (*.gif)|*.gif");
  request.defaultSuffix = QStringLiteral("gif");
  request.confirmOverwrite = true;
  return request;
}

TFileDialogRequest ViewDialogRequest() {
  TFileDialogRequest request;
  request.filter = QStringLiteral("GIFファイル (*.gif)|*.gif");
  // No fileMustExist: a name that cannot be opened fails when the GIF is read.
  return request;
}

// Ends a save from its progress callback; the writer then stops before it touches the file.
struct TSaveCancelled {};

// The local files among dropped URLs, in their order; empty unless every URL is one.
QStringList DroppedFiles(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  QStringList files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return {};
    files << url.toLocalFile();
  }
  return files;
}

// The frame around the window as Qt knows it: none before the window manager has taken the
// window in.
QMargins FrameOf(const QWidget& window) {
  const QRect outer = window.frameGeometry();
  const QRect client = window.geometry();
  return {client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
          outer.bottom() - client.bottom()};
}

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent), FLayout(std::make_unique<Ui::TMainForm>()) {
  FLayout->setupUi(this);
  FLoadButton = FLayout->FLoadButton;
  FSaveButton = FLayout->FSaveButton;
  FViewButton = FLayout->FViewButton;
  FCloseButton = FLayout->FCloseButton;
  FPreview = FLayout->FPreview;
  FFrameList = FLayout->FFrameList;
  FStatus = FLayout->FStatus;
  FLoopEdit = FLayout->FLoopEdit;
  FDelayEdit = FLayout->FDelayEdit;

  // "Segoe UI" has no Japanese glyphs and is seldom installed outside Windows; the fallback
  // carries the Japanese texts.
  QFont windowFont = font();
  windowFont.setFamilies({windowFont.family(), QStringLiteral("Noto Sans CJK JP")});
  setFont(windowFont);
  // The two captions size themselves to their text, keeping their place: the layout's
  // widths for them fit a narrower font than the Japanese fallback.
  for (QLabel* label : {FLayout->LabelLoop, FLayout->LabelDelay}) {
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
  }
  setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
  // Outside a dialog Qt presses a focused button on Space only; users of this layout's
  // platform press it with Return or Enter as well.
  for (QPushButton* button : {FLoadButton, FSaveButton, FViewButton, FCloseButton}) {
    button->setAutoDefault(true);
  }
  // Files dropped anywhere on the window load; the edits would otherwise take a dropped
  // file's name as text.
  setAcceptDrops(true);
  FLoopEdit->setAcceptDrops(false);
  FDelayEdit->setAcceptDrops(false);

  connect(FLoadButton, &QPushButton::clicked, this, &TMainForm::LoadClick);
  connect(FSaveButton, &QPushButton::clicked, this, &TMainForm::SaveClick);
  FSaveButton->setToolTip(
      QStringLiteral("小さく保存するには Ctrl+Shift+S（大きさ、圧縮、上限サイズを選べます）"));
  connect(FViewButton, &QPushButton::clicked, this, &TMainForm::ViewClick);
  connect(FCloseButton, &QPushButton::clicked, this, &TMainForm::CloseClick);
  // Fires for changes by mouse and keyboard; a click on the line already selected would
  // show the same frame again, so it needs no event of its own.
  connect(FFrameList, &QListWidget::itemSelectionChanged, this, &TMainForm::FrameSelect);
  connect(FPreview, &TPreview::MousePressed, this, &TMainForm::PreviewClick);
  // Each line shows its frame's time as the delays are typed.
  FFrameList->SetDelayText(FDelayEdit->text());
  connect(FDelayEdit, &QLineEdit::textChanged, FFrameList, &TFrameListBox::SetDelayText);
  // A press on the preview takes the focus from an edit, so that Ctrl+Z then takes back the
  // press rather than the typing before it. Tab still passes the preview by.
  FPreview->setFocusPolicy(Qt::ClickFocus);
  SetUpEditing();
  SetUpCrop();
  SetUpGifCommands();

  PlayEmbeddedGif();
}

TMainForm::~TMainForm() = default;

void TMainForm::LoadClick() {
  GuardHandler([this] {
    const QStringList fileNames = Dialogs().ChooseFiles(this, LoadDialogRequest());
    if (fileNames.isEmpty()) return;
    LoadImageFiles(fileNames);
  });
}

void TMainForm::SaveClick() {
  GuardHandler([this] {
    if (FFrames.empty()) {
      Dialogs().ShowMessage(this, TMessageKind::Information, kInformationCaption,
                            QStringLiteral("先に画像を読み込んでください。"));
      return;
    }
    const QStringList chosen = Dialogs().ChooseFiles(this, SaveDialogRequest());
    if (chosen.isEmpty()) return;
    const QString fileName = chosen.front();
    const std::vector<std::int32_t> delaysCs =
        frames::FrameDelays(FDelayEdit->text().toStdString(), FFrames.size());
    const std::optional<std::uint16_t> loopCount =
        frames::GetLoopExtensionCount(frames::ParseLoopCount(FLoopEdit->text().toStdString()));

    std::unique_ptr<TProgress> progress =
        Dialogs().ShowProgress(this, QString::fromUtf8(kApplicationTitle),
                               QStringLiteral("アニメーションGIFを保存しています…"));
    const TFramesBusy busy(*this);
    try {
      frames::WriteAnimatedGif(FFrames, delaysCs, ToPath(fileName), loopCount,
                               [&progress](std::size_t done, std::size_t total) {
                                 // Writing the file is the last step, after every frame.
                                 if (!progress->Step(done, total + 1)) throw TSaveCancelled{};
                               });
    } catch (const TSaveCancelled&) {
      // Stopped before the file was touched; the status must not go on naming an earlier save.
      FStatus->setText(QStringLiteral("保存を中止しました。ファイルは書き込まれていません。"));
      return;
    }
    progress.reset();

    FStatus->setText(QStringLiteral("GIFを保存しました: ") + fileName);
    Dialogs().ShowMessage(this, TMessageKind::Information, kInformationCaption,
                          QStringLiteral("アニメーションGIFを保存しました。\r\n") + fileName);
  });
}

void TMainForm::SaveSmallClick() {
  GuardHandler([this] {
    if (FFrames.empty()) {
      Dialogs().ShowMessage(this, TMessageKind::Information, kInformationCaption,
                            QStringLiteral("先に画像を読み込んでください。"));
      return;
    }
    const std::size_t count = FFrames.size();
    auto request = std::make_shared<TExportRequest>();
    request->canvasWidth = FFrames.front().Width();
    request->canvasHeight = FFrames.front().Height();
    request->frameCount = count;
    request->delaysCs = frames::FrameDelays(FDelayEdit->text().toStdString(), count);
    request->loopCount =
        frames::GetLoopExtensionCount(frames::ParseLoopCount(FLoopEdit->text().toStdString()));
    request->samples = std::make_shared<const frames::EstimateSamples>(FFrames);
    const std::optional<TExportChoice> choice = Dialogs().ChooseExport(this, request);
    if (!choice) return;
    const QStringList chosen = Dialogs().ChooseFiles(this, SaveDialogRequest());
    if (chosen.isEmpty()) return;
    const QString fileName = chosen.front();

    std::unique_ptr<TProgress> progress =
        Dialogs().ShowProgress(this, QString::fromUtf8(kApplicationTitle),
                               QStringLiteral("アニメーションGIFを保存しています…"));
    const TFramesBusy busy(*this);
    // Read only while the save runs: the busy frames refuse every edit meanwhile.
    const frames::FrameSource canvasFrame = [this](std::size_t i) { return FFrames[i]; };
    const auto step = [&progress](std::size_t done, std::size_t total) {
      if (!progress->Step(done, total + 1)) throw TSaveCancelled{};
    };
    frames::GifPlan plan;
    std::vector<std::byte> file;
    try {
      if (choice->limitBytes) {
        frames::BudgetResult fitted =
            frames::FitToBudget(count, request->canvasWidth, request->canvasHeight, canvasFrame,
                                request->delaysCs, request->loopCount, *choice->limitBytes,
                                [&step](const frames::GifPlan&, std::size_t done,
                                        std::size_t total) { step(done, total); });
        plan = fitted.plan;
        file = std::move(fitted.file);
      } else {
        plan = PlanOf(*choice, request->canvasWidth, request->canvasHeight);
        frames::EncodeGifPlan(
            count, request->canvasWidth, request->canvasHeight, canvasFrame,
            [&file](std::span<const std::byte> piece) {
              file.insert(file.end(), piece.begin(), piece.end());
            },
            request->delaysCs, request->loopCount, plan, step);
      }
    } catch (const TSaveCancelled&) {
      FStatus->setText(QStringLiteral("保存を中止しました。ファイルは書き込まれていません。"));
      return;
    }
    frames::WriteFileSafely(ToPath(fileName), file);
    progress.reset();

    const QString written =
        QStringLiteral("%1 x %2、%3（%4 バイト）")
            .arg(QString::number(plan.size.width), QString::number(plan.size.height),
                 FileSizeText(static_cast<double>(file.size())), QString::number(file.size()));
    FStatus->setText(QStringLiteral("GIFを保存しました: %1（%2）").arg(fileName, written));
    Dialogs().ShowMessage(this, TMessageKind::Information, kInformationCaption,
                          QStringLiteral("アニメーションGIFを保存しました。\r\n") + fileName +
                              QStringLiteral("\r\n") + written);
  });
}

void TMainForm::ViewClick() {
  GuardHandler([this] {
    const QStringList chosen = Dialogs().ChooseFiles(this, ViewDialogRequest());
    if (chosen.isEmpty()) return;
    const QString fileName = chosen.front();
    // The file is read once and kept as it is: its frames are decoded one at a time as they
    // come due, and its records checked now, so a file that is not a GIF fails here.
    auto playback = std::make_unique<frames::GifPlayback>(
        std::make_shared<const frames::GifBytes>(frames::ReadFileBytes(ToPath(fileName))),
        GifWindowColour());
    const QString status =
        QStringLiteral("GIFを再生中（%1）: %2")
            .arg(SizeText(playback->ScreenWidth(), playback->ScreenHeight()), fileName);
    PlayGif(std::move(playback), status);
  });
}

void TMainForm::CloseClick() {
  GuardHandler([this] { close(); });
}

void TMainForm::FrameSelect() {
  GuardHandler([this] {
    if (FMode == TPreviewMode::TestPlay) EndTestPlay();
    ShowSelectedFrame();
  });
}

void TMainForm::ShowSelectedFrame() {
  if (PreviewPlaysGif()) return;
  const std::optional<std::size_t> line = SelectedLine();
  if (!line || *line >= FFrames.size()) return;
  FPreview->ShowFrame(FFrames[*line]);
}

void TMainForm::PreviewClick(Qt::MouseButton, Qt::KeyboardModifiers modifiers, QPoint point) {
  // Which button makes no difference; with Ctrl the press clears every frame.
  GuardHandler([this, point, modifiers] {
    switch (FMode) {
      case TPreviewMode::Frames:
        break;
      case TPreviewMode::PlayingGif:
        return;
      case TPreviewMode::TestPlay:
        EndTestPlay();
        return;
      case TPreviewMode::Crop:
        return;  // the crop's own handler draws the rectangle
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
      ClearEveryFrameAt(point);
      return;
    }
    const std::optional<std::size_t> line = SelectedLine();
    if (!line || *line >= FFrames.size()) return;
    frames::Frame& frame = FFrames[*line];
    const std::optional<frames::PixelPoint> pixel = frames::MapPreviewPoint(
        frame.Width(), frame.Height(), FPreview->width(), FPreview->height(), point.x(), point.y());
    if (!pixel) return;
    FHistory.RecordClear(*line, frames::ClearRecord::Clear(frame, pixel->x, pixel->y));
    FPreview->ShowFrame(frame);
    FStatus->setText(
        QStringLiteral("背景色を透明にしました。次のフレームを選んで同様に処理できます。"));
  });
}

void TMainForm::ClearFrames() {
  // The encode stops before the frames go. The mode changes only once the list is empty: a
  // test play that the list's clear ends on its way (FrameSelect) then says so.
  StopTestPlayEncode();
  FFrames.clear();
  FHistory.Clear();
  FFrameList->clear();
  FPreview->Clear();
  EnterMode(TPreviewMode::Frames);
}

void TMainForm::LoadImageFiles(const QStringList& fileNames) {
  // Read and fitted away from the window, which keeps painting meanwhile; whatever stops the
  // load (a file that cannot be read, a load too large for memory, a cancel) leaves the
  // frames being edited, their selection, the delays and the undo history as they were.
  std::optional<TLoadedFrames> loaded;
  try {
    loaded = LoadFramesAside(this, fileNames, FLoadFit);
  } catch (...) {
    FStatus->setText(kNothingLoadedStatus);
    throw;
  }
  if (!loaded) return;
  if (loaded->cancelled) {
    FStatus->setText(QStringLiteral("読み込みを中止しました。何も読み込んでいません。"));
    return;
  }
  if (loaded->failure) {
    FStatus->setText(kNothingLoadedStatus);
    std::rethrow_exception(loaded->failure);
  }
  ReplaceFrames(std::move(*loaded));
}

void TMainForm::ReplaceFrames(TLoadedFrames loaded) {
  ClearFrames();
  try {
    for (std::size_t i = 0; i < loaded.frames.size(); ++i) {
      FFrames.push_back(std::move(loaded.frames[i]));
      FFrameList->addItem(loaded.lines[static_cast<qsizetype>(i)]);
    }
    if (!FFrames.empty()) {
      {
        // Selecting from code is no click of the user's.
        const QSignalBlocker noClick(FFrameList);
        FFrameList->setCurrentRow(0);
      }
      ShowSelectedFrame();
      QString status =
          QStringLiteral(
              "%1枚を読み込みました（キャンバス %2）。背景色をクリックして透明化できます。")
              .arg(QString::number(FFrames.size()),
                   SizeText(loaded.canvasWidth, loaded.canvasHeight));
      // Decoded all the same, but the user may not have the whole file.
      if (!loaded.cutShort.isEmpty()) {
        status += QStringLiteral("（注意: %1 はデータが途中で切れています）")
                      .arg(loaded.cutShort.join(QStringLiteral("、")));
      }
      FStatus->setText(status);
    }
  } catch (...) {
    // Out of memory while the new frames take their places: no part of them may stay.
    ClearFrames();
    throw;
  }
}

void TMainForm::PlayEmbeddedGif() {
  QFile resource(QStringLiteral(":/PELLIMO"));
  if (!resource.open(QIODevice::ReadOnly)) {
    throw EResNotFound("PELLIMO リソースが見つかりません");
  }
  const QByteArray bytes = resource.readAll();
  const auto sample =
      std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  PlayGif(std::make_unique<frames::GifPlayback>(
              std::make_shared<const frames::GifBytes>(
                  std::vector<std::byte>(sample.begin(), sample.end())),
              GifWindowColour()),
          QStringLiteral("完成イメージ（埋め込みGIF）を再生中"));
}

void TMainForm::PlayGif(std::unique_ptr<frames::GifPlayback> playback, const QString& status) {
  EnterMode(TPreviewMode::PlayingGif);
  FPreview->PlayGif(std::move(playback));
  FStatus->setText(status);
}

void TMainForm::EnterMode(TPreviewMode mode) {
  if (mode != TPreviewMode::TestPlay) StopTestPlayEncode();
  CropModeChanged(mode);
  FMode = mode;
}

std::optional<std::size_t> TMainForm::SelectedLine() const {
  const QList<QListWidgetItem*> selected = FFrameList->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  const int row = FFrameList->row(selected.front());
  if (row < 0) return std::nullopt;
  return static_cast<std::size_t>(row);
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  // Qt knows the window manager's frame only once the window has been taken in; asked for
  // before, the minimum and the centred place hold for the outer window from the start.
  const std::optional<QMargins> told = FrameExtentsBeforeShow(*this);
  const QMargins frame = told.value_or(FrameOf(*this));
  UpdateMinimumSize(frame);
  PlaceCentred(frame);
  // A window manager that did not answer in time (a busy machine) or cannot be asked frames
  // the window all the same: it is centred again, once, as soon as Qt knows that frame.
  // Without a window manager no frame comes, and the watch ends after two seconds.
  if (told.has_value()) return;
  auto* watch = new QTimer(this);
  watch->setInterval(50);
  connect(watch, &QTimer::timeout, this, [this, watch, ticks = 0]() mutable {
    const QMargins framed = FrameOf(*this);
    if (!framed.isNull()) {
      UpdateMinimumSize(framed);
      PlaceCentred(framed);
    }
    if (!framed.isNull() || ++ticks >= 40) {
      watch->stop();
      watch->deleteLater();
    }
  });
  watch->start();
}

void TMainForm::PlaceCentred(QMargins frame) {
  const QScreen* where = screen();
  if (where == nullptr) return;
  const QRect area = where->availableGeometry();
  const QSize outer = size().grownBy(frame);
  // Placed by its client area, which the window manager then frames where it is.
  setGeometry(QRect(QPoint(area.x() + (area.width() - outer.width()) / 2 + frame.left(),
                           area.y() + (area.height() - outer.height()) / 2 + frame.top()),
                    size()));
}

void TMainForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Once the window is on the screen Qt knows its frame, also where the window manager
  // did not say beforehand or has changed it since; before, Qt knows none.
  if (windowHandle() != nullptr && windowHandle()->isExposed()) UpdateMinimumSize(FrameOf(*this));
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (FramesBusy() || LoadRunning() || DroppedFiles(event->mimeData()).isEmpty()) return;
  event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  const QStringList fileNames = DroppedFiles(event->mimeData());
  if (FramesBusy() || LoadRunning() || fileNames.isEmpty()) return;
  event->acceptProposedAction();
  // With Ctrl held the pictures are added to the frames, as 画像を追加… adds them.
  const bool add = event->modifiers().testFlag(Qt::ControlModifier);
  // The load runs once the drop is over, so the file manager is not kept waiting while
  // the files load or an error box is open.
  QMetaObject::invokeMethod(
      this,
      [this, fileNames, add] {
        GuardHandler([this, &fileNames, add] {
          if (add) {
            AddImageFiles(fileNames);
          } else {
            LoadImageFiles(fileNames);
          }
        });
      },
      Qt::QueuedConnection);
}

void TMainForm::UpdateMinimumSize(QMargins frame) {
  // Qt bounds the client area; the minimum is meant for the outer window, so the frame's
  // share is taken off.
  setMinimumSize(std::max(0, kMinimumOuterWidth - frame.left() - frame.right()),
                 std::max(0, kMinimumOuterHeight - frame.top() - frame.bottom()));
}

}  // namespace ui
