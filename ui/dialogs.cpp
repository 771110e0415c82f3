#include "ui/dialogs.h"

#include <QMessageBox>

namespace ui {

namespace {

TDialogs* gDialogs = nullptr;

}  // namespace

void TQtDialogs::ShowMessage(QWidget* owner, TMessageKind kind, const QString& caption,
                             const QString& text) {
  const QMessageBox::Icon icon =
      kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::Information;
  QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

TDialogs& Dialogs() {
  static TQtDialogs qtDialogs;
  return gDialogs != nullptr ? *gDialogs : qtDialogs;
}

TDialogs* SetDialogs(TDialogs* dialogs) {
  TDialogs* previous = gDialogs;
  gDialogs = dialogs;
  return previous;
}

}  // namespace ui
