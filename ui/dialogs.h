#pragma once

#include <QString>

class QWidget;

namespace ui {

enum class TMessageKind { Information, Error };

// Every dialog and message box of the program goes through this seam, so tests can answer
// them without a person. The program itself uses Qt's own dialogs (TQtDialogs).
class TDialogs {
 public:
  virtual ~TDialogs() = default;

  // A modal box with its icon and one OK button; returns once it has been closed.
  // owner may be null (the box then belongs to no window).
  virtual void ShowMessage(QWidget* owner, TMessageKind kind, const QString& caption,
                           const QString& text) = 0;
};

class TQtDialogs : public TDialogs {
 public:
  void ShowMessage(QWidget* owner, TMessageKind kind, const QString& caption,
                   const QString& text) override;
};

// The dialogs in use: Qt's unless a test has put others in place.
TDialogs& Dialogs();

// Puts `dialogs` in place of Qt's (null restores Qt's); the caller keeps it alive while it
// is in place. Returns what was in place before.
TDialogs* SetDialogs(TDialogs* dialogs);

}  // namespace ui
