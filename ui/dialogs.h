#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "ui/export_dialog.h"

class QWidget;

namespace ui {

enum class TMessageKind { Information, Error };

// What a command asks of its file dialog.
struct TFileDialogRequest {
  bool save = false;         // a save dialog; else an open dialog
  QString title;             // empty: the dialog's own default title
  QString filter;            // one entry: "description|pattern;pattern"
  QString defaultSuffix;     // given to a name typed without extension, without the dot
  bool multiSelect = false;  // several files at once
  bool fileMustExist = false;
  bool confirmOverwrite = false;  // ask before replacing a file that exists

  friend bool operator==(const TFileDialogRequest&, const TFileDialogRequest&) = default;
};

// A modal progress box for long work, shown only once the work turns out to take long.
// Closing it, or its cancel button, asks the work to stop.
class TProgress {
 public:
  virtual ~TProgress() = default;

  // `done` of `total` steps are over. False once the user has asked to stop.
  virtual bool Step(std::size_t done, std::size_t total) = 0;
};

// Every dialog and message box of the program goes through this seam, so tests can answer
// them without a person. The program itself uses Qt's own dialogs (TQtDialogs).
class TDialogs {
 public:
  virtual ~TDialogs() = default;

  // A modal box with its icon and one OK button; returns once it has been closed.
  // owner may be null (the box then belongs to no window).
  virtual void ShowMessage(QWidget* owner, TMessageKind kind, const QString& caption,
                           const QString& text) = 0;

  // A modal file dialog; returns the chosen files as full paths in the dialog's order, or
  // nothing when the user cancels.
  virtual QStringList ChooseFiles(QWidget* owner, const TFileDialogRequest& request) = 0;

  // A progress box over `owner` for work of several steps; it goes when the result does.
  virtual std::unique_ptr<TProgress> ShowProgress(QWidget* owner, const QString& caption,
                                                  const QString& text) = 0;

  // The modal export dialog (TExportDialog) for the animation of `request`; the choice, or
  // nothing when the user cancels.
  virtual std::optional<TExportChoice> ChooseExport(
      QWidget* owner, std::shared_ptr<const TExportRequest> request) = 0;

  // A modal box asking for a display time in hundredths of a second, 1 to 65535, that starts
  // at `delayCs`; the time, or nothing when the user cancels.
  virtual std::optional<std::int32_t> AskDelay(QWidget* owner, const QString& caption,
                                               const QString& label, std::int32_t delayCs) = 0;

  // A modal colour dialog titled `title`, starting at `initial`; the colour chosen (opaque),
  // or nothing when the user cancels.
  virtual std::optional<QColor> ChooseColour(QWidget* owner, const QColor& initial,
                                             const QString& title) = 0;
};

class TQtDialogs : public TDialogs {
 public:
  // The progress box appears only when the work is expected to take longer than this.
  explicit TQtDialogs(int progressDelayMs = 800) : FProgressDelayMs(progressDelayMs) {}

  void ShowMessage(QWidget* owner, TMessageKind kind, const QString& caption,
                   const QString& text) override;
  QStringList ChooseFiles(QWidget* owner, const TFileDialogRequest& request) override;
  std::unique_ptr<TProgress> ShowProgress(QWidget* owner, const QString& caption,
                                          const QString& text) override;
  std::optional<TExportChoice> ChooseExport(QWidget* owner,
                                            std::shared_ptr<const TExportRequest> request) override;
  std::optional<std::int32_t> AskDelay(QWidget* owner, const QString& caption, const QString& label,
                                       std::int32_t delayCs) override;
  std::optional<QColor> ChooseColour(QWidget* owner, const QColor& initial,
                                     const QString& title) override;

 private:
  int FProgressDelayMs;
};

// A filter entry "description|pattern;pattern" in the form Qt's file dialog reads:
// "description (pattern pattern)"; a list of patterns in parentheses at the end of the
// description is replaced by the patterns.
QString QtNameFilter(const QString& filter);

// The dialogs in use: Qt's unless a test has put others in place.
TDialogs& Dialogs();

// Puts `dialogs` in place of Qt's (null restores Qt's); the caller keeps it alive while it
// is in place. Returns what was in place before.
TDialogs* SetDialogs(TDialogs* dialogs);

}  // namespace ui
