#include "ui/dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTreeView>

#include <algorithm>
#include <limits>

#include "frames/edit/delay.h"

namespace ui {

namespace {

TDialogs* gDialogs = nullptr;

// Qt's own size for its file dialog, and its widths for the size, type and date columns, are
// too small for what they show: the sizes and the names of file types would be cut off.
constexpr QSize kFileDialogSize(900, 560);

// Widens the detail view's size, type and date columns to what they show and to their
// headings, once the folder's entries are known; a column the user made wider stays so.
void FitFileColumns(QTreeView* view) {
  QHeaderView* header = view->header();
  const QAbstractItemView* items = view;  // where the size hint of a column is public
  for (int column = 1; column < header->count(); ++column) {
    const int needed = std::max(items->sizeHintForColumn(column), header->sectionSizeHint(column));
    if (header->sectionSize(column) < needed) header->resizeSection(column, needed);
  }
}

int ClampToInt(std::size_t value) {
  return static_cast<int>(std::min<std::size_t>(value, std::numeric_limits<int>::max()));
}

class TQtProgress : public TProgress {
 public:
  TQtProgress(QWidget* owner, const QString& caption, const QString& text, int delayMs)
      : FDialog(text, QStringLiteral("キャンセル"), 0, 1, owner) {
    FDialog.setWindowTitle(caption);
    FDialog.setWindowModality(Qt::ApplicationModal);
    FDialog.setMinimumDuration(delayMs);
    // The box stays until the work is over, also at its last step.
    FDialog.setAutoReset(false);
    FDialog.setAutoClose(false);
    // Starts the clock by which the box decides whether the work takes long.
    FDialog.setValue(0);
  }

  bool Step(std::size_t done, std::size_t total) override {
    if (FDialog.wasCanceled()) return false;
    FDialog.setMaximum(std::max(1, ClampToInt(total)));
    // Once shown, a modal progress box handles the events here: it paints, keeps a playing
    // GIF going and takes the user's cancel.
    FDialog.setValue(std::min(ClampToInt(done), FDialog.maximum()));
    return !FDialog.wasCanceled();
  }

 private:
  QProgressDialog FDialog;
};

}  // namespace

void TQtDialogs::ShowMessage(QWidget* owner, TMessageKind kind, const QString& caption,
                             const QString& text) {
  const QMessageBox::Icon icon =
      kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::Information;
  // Texts break their lines with CR LF; a Qt label breaks at LF and would show the CR.
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(icon, caption, shown, QMessageBox::Ok, owner);
  // The button reads "OK" whatever language Qt's own texts are in.
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.exec();
}

QStringList TQtDialogs::ChooseFiles(QWidget* owner, const TFileDialogRequest& request) {
  QFileDialog dialog(owner, request.title);
  // Qt's own dialog, not the desktop's: it speaks the program's language with Qt's
  // translations and behaves the same on every desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (request.multiSelect) {
    dialog.setFileMode(QFileDialog::ExistingFiles);
  } else if (request.fileMustExist) {
    dialog.setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog.setFileMode(QFileDialog::AnyFile);
  }
  dialog.setNameFilter(QtNameFilter(request.filter));
  dialog.setDefaultSuffix(request.defaultSuffix);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
  QSize size = dialog.size().expandedTo(kFileDialogSize);
  if (const QScreen* screen = owner != nullptr ? owner->screen() : dialog.screen()) {
    size = size.boundedTo(screen->availableGeometry().size());
  }
  dialog.resize(size);
  auto* model = dialog.findChild<QFileSystemModel*>();
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (model != nullptr && view != nullptr) {
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view,
                     [view] { FitFileColumns(view); });
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

std::unique_ptr<TProgress> TQtDialogs::ShowProgress(QWidget* owner, const QString& caption,
                                                    const QString& text) {
  return std::make_unique<TQtProgress>(owner, caption, text, FProgressDelayMs);
}

std::optional<TExportChoice> TQtDialogs::ChooseExport(
    QWidget* owner, std::shared_ptr<const TExportRequest> request) {
  TExportDialog dialog(owner, std::move(request));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

std::optional<std::int32_t> TQtDialogs::AskDelay(QWidget* owner, const QString& caption,
                                                 const QString& label, std::int32_t delayCs) {
  QInputDialog dialog(owner);
  dialog.setWindowTitle(caption);
  dialog.setLabelText(label);
  dialog.setInputMode(QInputDialog::IntInput);
  // The range of the delay field of a graphic control extension (GIF89a section 23).
  dialog.setIntRange(1, frames::kMaxDelayCs);
  dialog.setIntValue(delayCs);
  // Qt's own button texts follow its translations, which may be missing.
  dialog.setOkButtonText(QStringLiteral("OK"));
  dialog.setCancelButtonText(QStringLiteral("キャンセル"));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.intValue();
}

std::optional<QColor> TQtDialogs::ChooseColour(QWidget* owner, const QColor& initial,
                                               const QString& title) {
  const QColor chosen = QColorDialog::getColor(initial, owner, title);
  if (!chosen.isValid()) return std::nullopt;
  return chosen;
}

QString QtNameFilter(const QString& filter) {
  const qsizetype bar = filter.indexOf(u'|');
  if (bar < 0) return filter;
  QString description = filter.left(bar).trimmed();
  const QStringList patterns = filter.mid(bar + 1).split(u';', Qt::SkipEmptyParts);
  // Qt takes the patterns from the last parentheses of the entry and splits them at blanks.
  static const QRegularExpression trailingList(QStringLiteral("\\s*\\([^()]*\\)$"));
  description.remove(trailingList);
  return description + QStringLiteral(" (") + patterns.join(u' ') + u')';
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
