#include "ui/controls.h"

#include <QDropEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>

namespace ui {

namespace {

class TFrameLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kLineHeight};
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
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::MoveAction);
}

int DroppedLinePlace(int from, int count, int onLine, QRect lineRect, QPoint position) {
  int before = count;  // the place the line is dropped in front of, among all lines
  if (onLine >= 0) before = position.y() < lineRect.center().y() ? onLine : onLine + 1;
  // Taken out of its place first, the line lands one place higher when it moves down.
  return before > from ? before - 1 : before;
}

void TFrameListBox::dropEvent(QDropEvent* event) {
  // Only a line of this list, dragged within it; files dropped from outside go to the window.
  if (event->source() != this || currentRow() < 0) {
    event->ignore();
    return;
  }
  const QPoint position = event->position().toPoint();
  const QModelIndex on = indexAt(position);
  const int to = DroppedLinePlace(currentRow(), count(), on.isValid() ? on.row() : -1,
                                  visualRect(on), position);
  // A copy to Qt: a move would have the list take the dragged line out once the drag is over.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  setState(NoState);
  viewport()->update();
  emit LineDropped(currentRow(), to);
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
