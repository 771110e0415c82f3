// Linked only into a test build of the program (never into `pellimo`): once the window is up
// it loads a picture with a Japanese name through Qt's own file dialog and saves the frames
// through it again, printing what the load dialog lists, the C library's locale, the locale
// variables, the frame list and the window's boxes. The test starts it under the locale it checks:
// Qt reads the system locale only once, at start-up.

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "ui/dialogs.h"

namespace {

// Long enough for a slow machine, short enough that a dialog nobody answers fails the test.
constexpr int kTimeoutMs = 30000;
constexpr int kPollMs = 10;

// The folder the dialogs are pointed at: two files whose sizes show the units and the
// decimal separator, and a picture with a Japanese name, all last changed at a known time.
QTemporaryDir& Folder() {
  static QTemporaryDir folder;
  return folder;
}

// One line of output; the folder, which differs from run to run, is printed as <folder>.
void Print(QString line) {
  line.replace(Folder().path(), QStringLiteral("<folder>"));
  line.replace(u'\r', QStringLiteral("\\r"));
  line.replace(u'\n', QStringLiteral("\\n"));
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

[[noreturn]] void Fail(const QString& what) {
  Print(QStringLiteral("failed: ") + what);
  std::exit(2);
}

QString Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? QString::fromUtf8(value) : QStringLiteral("(unset)");
}

// Polls until `ready` holds, then runs `then` once. The application owns the timer, since
// one that ends inside a dialog's loop may not be deleted before the program ends.
void When(std::function<bool()> ready, std::function<void()> then) {
  auto* poll = new QTimer(QCoreApplication::instance());
  const QDeadlineTimer deadline(kTimeoutMs);
  QObject::connect(poll, &QTimer::timeout, [poll, deadline, ready, then] {
    if (!ready()) {
      if (deadline.hasExpired()) Fail(QStringLiteral("timed out"));
      return;
    }
    poll->stop();
    poll->deleteLater();
    then();
  });
  poll->start(kPollMs);
}

QFileDialog* OpenFileDialog() {
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
}

void WriteFiles() {
  if (!Folder().isValid()) Fail(QStringLiteral("no temporary folder"));
  const QDir dir(Folder().path());
  for (const auto& [name, bytes] : {std::pair{"a.png", 610}, std::pair{"b.bmp", 14460}}) {
    QFile file(dir.filePath(QString::fromUtf8(name)));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(bytes, 'x')) != bytes) {
      Fail(file.fileName());
    }
  }
  QImage picture(3, 2, QImage::Format_RGB32);
  picture.fill(Qt::red);
  if (!picture.save(dir.filePath(QStringLiteral("写真.png")), "PNG")) Fail(QStringLiteral("写真"));
  const QDateTime changed(QDate(2026, 12, 17), QTime(19, 5));
  for (const QString& name : dir.entryList(QDir::Files)) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(changed, QFileDevice::FileModificationTime)) {
      Fail(name);
    }
  }
}

// Whether the load dialog's detail view has read the folder: Qt fills in the size, type and
// date of its lines after it has listed the names.
bool ListComplete(QTreeView* view) {
  const QAbstractItemModel* model = view->model();
  if (model->rowCount(view->rootIndex()) != 3) return false;
  for (int row = 0; row < 3; ++row) {
    for (int column = 1; column < 4; ++column) {
      if (model->index(row, column, view->rootIndex()).data().toString().isEmpty()) return false;
    }
  }
  return true;
}

// One line per file: name, size, type, date, as the user reads them, in the order of the
// names' code points (how the dialog sorts them is not in question here).
void PrintList(QTreeView* view) {
  const QAbstractItemModel* model = view->model();
  QStringList lines;
  for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
    QStringList cells;
    for (int column = 0; column < 4; ++column) {
      cells << model->index(row, column, view->rootIndex()).data().toString();
    }
    lines << QStringLiteral("list ") + cells.join(u'|');
  }
  lines.sort();
  for (const QString& line : lines) Print(line);
}

// Names `name` in the dialog as a user types it, and presses its open or save button.
void Choose(QFileDialog* dialog, const QString& name) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  if (edit == nullptr || buttons == nullptr) Fail(QStringLiteral("no file name edit"));
  edit->setText(name);
  QPushButton* accept =
      buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                      : QDialogButtonBox::Open);
  if (accept == nullptr || !accept->isEnabled()) Fail(QStringLiteral("cannot accept ") + name);
  accept->click();
}

// Qt's dialogs, answered by the probe; the window's boxes are printed instead of shown.
class TProbeDialogs : public ui::TQtDialogs {
 public:
  void ShowMessage(QWidget*, ui::TMessageKind kind, const QString& caption,
                   const QString& text) override {
    Print(QStringLiteral("box %1 caption=%2 text=%3")
              .arg(kind == ui::TMessageKind::Error ? QStringLiteral("error")
                                                   : QStringLiteral("information"),
                   caption, text));
  }

  QStringList ChooseFiles(QWidget* owner, const ui::TFileDialogRequest& request) override {
    if (request.save) {
      When([] { return OpenFileDialog() != nullptr; },
           [] { Choose(OpenFileDialog(), QStringLiteral("保存")); });
    } else {
      When([] { return OpenFileDialog() != nullptr; },
           [] {
             QFileDialog* dialog = OpenFileDialog();
             dialog->setDirectory(Folder().path());
             auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
             if (view == nullptr) Fail(QStringLiteral("no detail view"));
             When([view] { return ListComplete(view); },
                  [dialog, view] {
                    PrintList(view);
                    Choose(dialog, QStringLiteral("写真.png"));
                  });
           });
    }
    const QStringList chosen = ui::TQtDialogs::ChooseFiles(owner, request);
    Print(QStringLiteral("chosen ") + chosen.join(u'|'));
    return chosen;
  }
};

void LoadAndSave() {
  QWidget* window = nullptr;
  for (QWidget* candidate : QApplication::topLevelWidgets()) {
    if (candidate->findChild<QListWidget*>(QStringLiteral("FFrameList")) != nullptr) {
      window = candidate;
    }
  }
  if (window == nullptr) Fail(QStringLiteral("no window"));
  const auto* list = window->findChild<QListWidget*>(QStringLiteral("FFrameList"));
  window->findChild<QPushButton*>(QStringLiteral("FLoadButton"))->click();
  QStringList lines;
  for (int row = 0; row < list->count(); ++row) lines << list->item(row)->text();
  Print(QStringLiteral("frames ") + lines.join(u'|'));
  window->findChild<QPushButton*>(QStringLiteral("FSaveButton"))->click();
  QFile saved(QDir(Folder().path()).filePath(QStringLiteral("保存.gif")));
  Print(QStringLiteral("saved ") + (saved.open(QIODevice::ReadOnly)
                                        ? QString::fromLatin1(saved.read(6))
                                        : QStringLiteral("nothing")));
  window->close();
}

void InstallProbe() {
  // What the C library took from the environment when the application was made.
  Print(QStringLiteral("C library locale=") + QString::fromUtf8(std::setlocale(LC_ALL, nullptr)));
  Print(QStringLiteral("LC_ALL=") + Variable("LC_ALL") + QStringLiteral(" LANGUAGE=") +
        Variable("LANGUAGE"));
  WriteFiles();
  static TProbeDialogs dialogs;
  ui::SetDialogs(&dialogs);
  // Runs once the event loop has started, that is after the window has been shown.
  QTimer::singleShot(0, LoadAndSave);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
