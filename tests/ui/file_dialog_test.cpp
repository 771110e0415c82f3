// Qt's file dialog as the program opens it: its columns readable, its settings kept within
// the run.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include "tests/ui/test_registry.h"
#include "ui/dialogs.h"

namespace {

// Runs `answer` on the file dialog once it is open, from inside its event loop.
void WhenFileDialogOpen(std::function<void(QFileDialog*)> answer) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    answer(dialog);
  });
  poll->start(10);
}

ui::TFileDialogRequest LoadRequest() {
  ui::TFileDialogRequest request;
  request.filter = QStringLiteral("画像ファイル (*.png;*.bmp)|*.png;*.bmp");
  request.multiSelect = true;
  request.fileMustExist = true;
  return request;
}

}  // namespace

class TFileDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt's defaults cut the sizes and types ("610…tes", "PN…ge"): each column is at least as
  // wide as what it shows and its heading, and all four fit the view side by side.
  void columnsShowTheirTexts() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const auto& [name, bytes] : {std::pair{"a.png", 610}, std::pair{"b.bmp", 14460}}) {
      QFile file(folder.filePath(QString::fromUtf8(name)));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(bytes, 'x'));
    }

    bool listed = false;
    QSize dialogSize;
    QStringList faults;
    WhenFileDialogOpen([&](QFileDialog* dialog) {
      dialogSize = dialog->size();
      dialog->setDirectory(folder.path());
      auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      if (view == nullptr) return dialog->reject();
      const QAbstractItemView* items = view;
      QHeaderView* header = view->header();
      auto columnFaults = [items, header] {
        QStringList found;
        for (int column = 1; column < 4; ++column) {
          const int needed =
              std::max(items->sizeHintForColumn(column), header->sectionSizeHint(column));
          if (header->sectionSize(column) < needed) {
            found << QStringLiteral("column %1 is %2 wide, needs %3")
                         .arg(column)
                         .arg(header->sectionSize(column))
                         .arg(needed);
          }
        }
        return found;
      };
      listed = QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) == 2; });
      // The columns are fitted once the folder has been read, which may come a little later.
      static_cast<void>(
          QTest::qWaitFor([&columnFaults] { return columnFaults().isEmpty(); }, 1000));
      faults = columnFaults();
      if (view->horizontalScrollBar()->maximum() > 0) faults << QStringLiteral("scrolls");
      dialog->reject();
    });
    ui::TQtDialogs dialogs;
    QVERIFY(dialogs.ChooseFiles(nullptr, LoadRequest()).isEmpty());
    QVERIFY(listed);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    const QSize screen = QApplication::primaryScreen()->availableGeometry().size();
    QCOMPARE(dialogSize, QSize(900, 560).boundedTo(screen));
  }

  // What Qt's dialog keeps (its history, the last folder) goes to the settings of this run,
  // neither to nor from the user's or the system's configuration.
  void settingsStayWithTheRun() {
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
      const QString file = QSettings(scope, QStringLiteral("QtProject")).fileName();
      QVERIFY2(!file.startsWith(QDir::homePath()) && !file.startsWith(QStringLiteral("/etc/")),
               qPrintable(file));
    }
    WhenFileDialogOpen([](QFileDialog* dialog) { dialog->reject(); });
    ui::TQtDialogs dialogs;
    QVERIFY(dialogs.ChooseFiles(nullptr, LoadRequest()).isEmpty());
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    QVERIFY(settings.childGroups().contains(QStringLiteral("FileDialog")));
    QVERIFY(QFile::exists(settings.fileName()));
  }
};

PELLIMO_UI_TEST(TFileDialogTest)

#include "file_dialog_test.moc"
