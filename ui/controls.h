#pragma once

#include <QLabel>
#include <QListWidget>

#include <cstdint>
#include <optional>
#include <string>

namespace ui {

// The layout's sizes assume text lines of this height, whatever the font's own line spacing
// (wider with the Japanese fallback font).
inline constexpr int kLineHeight = 15;

// The frame list: lines kLineHeight high, and while it has lines exactly one is selected.
// A click below the lines or a Ctrl+click on the selected line leaves the selection as it
// is, where a plain list would select nothing and the preview would ignore its presses.
// A line dragged with the left button is not moved by the list itself: its lines belong to
// frames, so on release it asks for the move with LineDropped. The drag is the list's own
// (press, moves, release), not Qt's drag and drop, whose move action has the view take the
// dragged line out by itself once the drop is over; dropped files still go to the window.
class TFrameListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TFrameListBox(QWidget* parent = nullptr);

  // Whether a line is being dragged now.
  bool Dragging() const { return FDragging; }

  // The delay text whose times the lines show beside their names; the lines' own texts stay
  // the names, which moving, removing and taking back keep with their frames.
  void SetDelayText(const QString& delayText);
  // What line `row` shows: its name, then its frame's time by the delay text.
  QString LineText(int row) const;

 signals:
  // The selected line `from` was dropped so that it should stand at place `to` (never
  // `from` itself).
  void LineDropped(int from, int to);

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void mousePressEvent(QMouseEvent* event) override;
  // The second press of a double click can begin a drag as well.
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The place the pressed line would take if released at `position` (viewport coordinates),
  // or none outside the list.
  std::optional<int> DropPlace(QPoint position) const;
  void EndDrag();
  void NotePress(const QMouseEvent& event);

  int FPressedLine = -1;  // the line a left press began on, while the button is held
  QPoint FPressPosition;
  bool FDragging = false;
  std::optional<int> FDropPlace;  // where a release now would put the line
  std::string FDelayText;         // UTF-8, as the delays are read from it
};

// A frame's time as its line shows it after the name, in seconds to the hundredth:
// "（0.50秒）".
QString FrameTimeText(std::int32_t delayCs);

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
