#pragma once

#include <QLabel>
#include <QListWidget>

namespace ui {

// The layout's sizes assume text lines of this height, whatever the font's own line spacing
// (the Japanese fallback font's lines are 18 to 19 pixels apart).
inline constexpr int kLineHeight = 15;

// The frame list: lines kLineHeight high, and while it has lines exactly one is selected.
// A click below the lines or a Ctrl+click on the selected line leaves the selection as it
// is, where a plain list would select nothing and the preview would ignore its presses.
// A line dragged within the list is not moved by the list itself: its lines belong to frames,
// so it asks for the move with LineDropped.
class TFrameListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TFrameListBox(QWidget* parent = nullptr);

 signals:
  // The selected line `from` was dropped so that it should stand at place `to`.
  void LineDropped(int from, int to);

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void dropEvent(QDropEvent* event) override;
};

// Where a line dragged from place `from` of `count` lines stands after a drop at `position`
// (viewport coordinates) in a list whose line `onLine` (or none, -1) lies under the point
// with the rectangle `lineRect`: before that line when dropped on its upper half, after it on
// its lower half, last below the lines.
int DroppedLinePlace(int from, int count, int onLine, QRect lineRect, QPoint position);

// The status line: plain text at the top left, wrapped, its lines kLineHeight apart so that
// two lines fit the layout's 30 pixels; what does not fit is cut off. The font keeps its size:
// only the distance between the lines is set.
class TStatusLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui
