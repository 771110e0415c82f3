#include "ui/controls.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include "frames/edit/delay.h"

namespace ui {

namespace {

class TFrameLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kLineHeight};
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (const auto* list = qobject_cast<const TFrameListBox*>(parent())) {
      option->text = list->LineText(index.row());
    }
  }
};

// Where the baseline lies in a line kLineHeight high. The ink of the glyphs the status line
// shows (kana and kanji, full-width brackets, Latin letters with accents and descenders, the
// punctuation of paths) is centred in the line, so neither line of two loses a pixel row; on
// a whole pixel, so the glyphs stay crisp.
int BaselineInLine(const QFont& font) {
  const QRectF ink =
      QFontMetricsF(font).tightBoundingRect(QStringLiteral("漢あア（）。ÁÉgjpqy_|/"));
  return qRound((kLineHeight - ink.height()) / 2 - ink.top());
}

}  // namespace

TFrameListBox::TFrameListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new TFrameLineDelegate(this));
  // Its own drag only: a file dragged over the list is the window's to take.
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setAcceptDrops(false);
}

void TFrameListBox::SetDelayText(const QString& delayText) {
  FDelayText = delayText.toStdString();
  viewport()->update();
}

QString TFrameListBox::LineText(int row) const {
  const QListWidgetItem* line = item(row);
  if (line == nullptr) return {};
  return line->text() +
         FrameTimeText(frames::GetFrameDelay(FDelayText, static_cast<std::size_t>(row)));
}

QString FrameTimeText(std::int32_t delayCs) {
  return QStringLiteral("（%1.%2秒）")
      .arg(delayCs / 100)
      .arg(delayCs % 100, 2, 10, QLatin1Char('0'));
}

int DroppedLinePlace(int from, int count, int onLine, QRect lineRect, QPoint position) {
  int before = count;  // the place the line is dropped in front of, among all lines
  if (onLine >= 0) before = position.y() < lineRect.center().y() ? onLine : onLine + 1;
  // Taken out of its place first, the line lands one place higher when it moves down.
  return before > from ? before - 1 : before;
}

std::optional<int> TFrameListBox::DropPlace(QPoint position) const {
  if (FPressedLine < 0 || FPressedLine >= count() || !viewport()->rect().contains(position)) {
    return std::nullopt;
  }
  const QModelIndex on = indexAt(position);
  return DroppedLinePlace(FPressedLine, count(), on.isValid() ? on.row() : -1, visualRect(on),
                          position);
}

void TFrameListBox::mousePressEvent(QMouseEvent* event) {
  QListWidget::mousePressEvent(event);
  NotePress(*event);
}

void TFrameListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  NotePress(*event);
}

void TFrameListBox::NotePress(const QMouseEvent& event) {
  if (event.button() != Qt::LeftButton) return;
  const QModelIndex on = indexAt(event.position().toPoint());
  FPressedLine = on.isValid() ? on.row() : -1;
  FPressPosition = event.position().toPoint();
}

void TFrameListBox::mouseMoveEvent(QMouseEvent* event) {
  if (FPressedLine < 0 || !(event->buttons() & Qt::LeftButton)) {
    QListWidget::mouseMoveEvent(event);
    return;
  }
  // While the button is held on a line, moving selects no other line: the pressed one is the
  // one to move, and the preview keeps showing it.
  const QPoint position = event->position().toPoint();
  if (!FDragging) {
    if ((position - FPressPosition).manhattanLength() < QApplication::startDragDistance()) return;
    FDragging = true;
    viewport()->setCursor(Qt::DragMoveCursor);
  }
  // Held above or below the lines, the list scrolls towards the lines out of sight.
  QScrollBar* bar = verticalScrollBar();
  if (position.y() < 0) bar->setValue(bar->value() - bar->singleStep());
  if (position.y() >= viewport()->height()) bar->setValue(bar->value() + bar->singleStep());
  FDropPlace = DropPlace(position);
  viewport()->update();
}

void TFrameListBox::mouseReleaseEvent(QMouseEvent* event) {
  const bool dropped = FDragging && event->button() == Qt::LeftButton;
  const int from = FPressedLine;
  const std::optional<int> to = dropped ? DropPlace(event->position().toPoint()) : std::nullopt;
  if (event->button() == Qt::LeftButton || !(event->buttons() & Qt::LeftButton)) EndDrag();
  QListWidget::mouseReleaseEvent(event);
  if (to && *to != from) emit LineDropped(from, *to);
}

void TFrameListBox::EndDrag() {
  if (FDragging) viewport()->unsetCursor();
  FPressedLine = -1;
  FDragging = false;
  FDropPlace.reset();
  viewport()->update();
}

void TFrameListBox::paintEvent(QPaintEvent* event) {
  QListWidget::paintEvent(event);
  if (!FDragging || !FDropPlace || *FDropPlace == FPressedLine) return;
  // The gap the line would go into, among the lines as they stand with the dragged one still
  // in its place.
  const int before = *FDropPlace > FPressedLine ? *FDropPlace + 1 : *FDropPlace;
  const int y = before < count() ? visualItemRect(item(before)).top()
                                 : visualItemRect(item(count() - 1)).bottom() + 1;
  QPainter painter(viewport());
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  painter.drawLine(0, y, viewport()->width(), y);
}

QItemSelectionModel::SelectionFlags TFrameListBox::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const {
  const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
  // Only a command that selects a line may change the selection: one that clears it for a
  // click beside the lines, or deselects (Ctrl with a click or Space), would leave none.
  if (!index.isValid() ||
      (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))) {
    return QItemSelectionModel::NoUpdate;
  }
  return command;
}

void TStatusLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());

  QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()) &
                     Qt::AlignHorizontal_Mask);
  // A word longer than the line (a long path) breaks where it must rather than running off
  // the label's right edge.
  option.setWrapMode(wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  QTextLayout layout(text(), font(), this);
  layout.setTextOption(option);
  const int baseline = BaselineInLine(font());
  layout.beginLayout();
  for (int top = 0; top < area.height(); top += kLineHeight) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(area.width());
    line.setPosition(QPointF(0, top + baseline - line.ascent()));
  }
  layout.endLayout();

  painter.setPen(palette().color(foregroundRole()));
  layout.draw(&painter, area.topLeft());
}

}  // namespace ui
