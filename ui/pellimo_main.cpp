#include "ui/pellimo_main.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "frames/canvas.h"
#include "frames/background.h"
#include "frames/gif_player.h"
#include "frames/gif_reader.h"
#include "ui/application.h"
#include "ui/preview.h"
#include "ui_pellimo_main.h"

namespace ui {

namespace {

// The layout's sizes assume text lines of this height; the frame list keeps its lines to it
// whatever the font's own line spacing.
constexpr int kLineHeight = 15;

// Outer size (frame and title bar included) below which the window cannot be made.
constexpr int kMinimumOuterWidth = 760;
constexpr int kMinimumOuterHeight = 500;

class TFrameLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kLineHeight};
  }
};

std::filesystem::path ToPath(const QString& fileName) {
  return std::filesystem::path(QFile::encodeName(fileName).toStdString());
}

// The colour a GIF without a global colour table is composed over: the system's window
// colour, which Qt calls the base colour.
std::uint32_t SystemWindowColour() {
  const QColor colour = QApplication::palette().color(QPalette::Base);
  return frames::ColourValue(static_cast<std::uint8_t>(colour.red()),
                             static_cast<std::uint8_t>(colour.green()),
                             static_cast<std::uint8_t>(colour.blue()));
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
  // The two captions size themselves to their text, keeping their place: their widths in
  // the layout were measured for a narrower font than the Japanese fallback.
  for (QLabel* label : {FLayout->LabelLoop, FLayout->LabelDelay}) {
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
  }
  setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
  FFrameList->setItemDelegate(new TFrameLineDelegate(FFrameList));

  connect(FLoadButton, &QPushButton::clicked, this, &TMainForm::LoadClick);
  connect(FSaveButton, &QPushButton::clicked, this, &TMainForm::SaveClick);
  connect(FViewButton, &QPushButton::clicked, this, &TMainForm::ViewClick);
  connect(FCloseButton, &QPushButton::clicked, this, &TMainForm::CloseClick);
  // Fires for changes by mouse and keyboard; a click on the line already selected would
  // show the same frame again, so it needs no event of its own.
  connect(FFrameList, &QListWidget::itemSelectionChanged, this, &TMainForm::FrameSelect);
  connect(FPreview, &TPreview::MousePressed, this, &TMainForm::PreviewClick);

  PlayEmbeddedGif();
}

TMainForm::~TMainForm() = default;

void TMainForm::LoadClick() {}

void TMainForm::SaveClick() {}

void TMainForm::ViewClick() {}

void TMainForm::CloseClick() {
  GuardHandler([this] { close(); });
}

void TMainForm::FrameSelect() {
  GuardHandler([this] {
    if (FLoadingGif) return;
    const std::optional<std::size_t> line = SelectedLine();
    if (!line || *line >= FFrames.size()) return;
    FPreview->ShowFrame(FFrames[*line]);
  });
}

void TMainForm::PreviewClick(Qt::MouseButton, Qt::KeyboardModifiers, QPoint point) {
  // Which button, and which modifier keys, make no difference.
  GuardHandler([this, point] {
    if (FLoadingGif) return;
    const std::optional<std::size_t> line = SelectedLine();
    if (!line || *line >= FFrames.size()) return;
    frames::Frame& frame = FFrames[*line];
    const std::optional<frames::PixelPoint> pixel = frames::MapPreviewPoint(
        frame.Width(), frame.Height(), FPreview->width(), FPreview->height(), point.x(),
        point.y());
    if (!pixel) return;
    frames::ClearBackground(frame, pixel->x, pixel->y);
    FPreview->ShowFrame(frame);
    FStatus->setText(QStringLiteral("背景色を透明にしました。次のフレームを選んで同様に処理できます。"));
  });
}

void TMainForm::ClearFrames() {
  FFrames.clear();
  FFrameList->clear();
  FPreview->Clear();
  FLoadingGif = false;
}

void TMainForm::AddImageFile(const QString& fileName, int canvasWidth, int canvasHeight) {
  frames::Frame frame = frames::LoadImageFrame(ToPath(fileName), canvasWidth, canvasHeight);
  const QString line = QFileInfo(fileName).fileName();
  FFrames.push_back(std::move(frame));
  FFrameList->addItem(line);
}

void TMainForm::PlayEmbeddedGif() {
  QFile resource(QStringLiteral(":/PELLIMO"));
  if (!resource.open(QIODevice::ReadOnly)) {
    throw EResNotFound("PELLIMO リソースが見つかりません");
  }
  const QByteArray bytes = resource.readAll();
  PlayGif(std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
          QStringLiteral("完成イメージ（埋め込みGIF）を再生中"));
}

void TMainForm::PlayGif(std::span<const std::byte> gif, const QString& status) {
  // Read and prepare everything before the preview changes, so a failure leaves it alone.
  auto playback =
      std::make_unique<frames::GifPlayback>(frames::ReadGif(gif), SystemWindowColour());
  FPreview->PlayGif(std::move(playback));
  FLoadingGif = true;
  FStatus->setText(status);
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
  UpdateMinimumSize();
  if (FShown) return;
  FShown = true;
  // Before the first show the window manager may not have told Qt the frame's size yet;
  // the window is then centred by its client area, a title bar's height off at most.
  if (const QScreen* where = screen()) {
    const QRect area = where->availableGeometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
  }
}

void TMainForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // A window manager reports its frame when it takes the window in, which moves it.
  UpdateMinimumSize();
}

void TMainForm::UpdateMinimumSize() {
  // Qt bounds the client area; the minimum is meant for the outer window, so the frame's
  // share is taken off.
  const QSize frame = frameGeometry().size() - geometry().size();
  setMinimumSize(std::max(0, kMinimumOuterWidth - frame.width()),
                 std::max(0, kMinimumOuterHeight - frame.height()));
}

}  // namespace ui
