#pragma once

#include <QString>
#include <QWidget>

#include <vector>

#include "ui/dialogs.h"

namespace uitest {

struct TMessage {
  ui::TMessageKind kind;
  QString caption;
  QString text;
  QWidget* owner;
};

// Answers every box at once and keeps what it was asked to show; in place while it lives.
class TRecordingDialogs : public ui::TDialogs {
 public:
  TRecordingDialogs() : FPrevious(ui::SetDialogs(this)) {}
  ~TRecordingDialogs() override { ui::SetDialogs(FPrevious); }
  TRecordingDialogs(const TRecordingDialogs&) = delete;
  TRecordingDialogs& operator=(const TRecordingDialogs&) = delete;

  void ShowMessage(QWidget* owner, ui::TMessageKind kind, const QString& caption,
                   const QString& text) override {
    Messages.push_back({kind, caption, text, owner});
  }

  std::vector<TMessage> Messages;

 private:
  ui::TDialogs* FPrevious;
};

}  // namespace uitest
