// Qt's file dialog as the program opens it: its columns readable, its texts Japanese under any
// locale, its settings kept within the run.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QProcess>
#include <QRegularExpression>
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

  // The user's locale, as the environment gives it, and what the C library takes from it.
  void textsAreJapaneseWhateverTheLocale_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("cLibraryLocale");  // a pattern
    QTest::newRow("LANG=C") << QStringList{"LANG=C"} << QStringLiteral("C");
    QTest::newRow("LC_ALL=C over a Japanese LANG")
        << QStringList{"LC_ALL=C", "LANG=ja_JP.UTF-8"} << QStringLiteral("C");
    // Qt takes the first language of LANGUAGE where it contradicts LANG.
    QTest::newRow("C.UTF-8, English first in LANGUAGE")
        << QStringList{"LANG=C.UTF-8", "LANGUAGE=en_US:en"} << QStringLiteral("C\\.UTF-8");
    // Qt formats dates by LC_TIME and numbers by LC_NUMERIC. The C library keeps "C" where
    // these locales are not generated.
    QTest::newRow("English, British dates, German numbers")
        << QStringList{"LANG=en_US.UTF-8", "LC_TIME=en_GB.UTF-8", "LC_NUMERIC=de_DE.UTF-8"}
        << QStringLiteral(".+");
  }

  // The program under the user's locale: its load dialog lists the Japanese names of the file
  // types, and sizes and dates the Japanese way; a picture with a Japanese name loads and the
  // frames save under a Japanese name through the dialog; the C library and the environment
  // keep the user's locale. Qt reads the system locale once, at start-up, so each locale
  // needs a run of its own (locale_probe.cpp prints what the dialog shows).
  void textsAreJapaneseWhateverTheLocale() {
    QFETCH(QStringList, environment);
    QFETCH(QString, cLibraryLocale);
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString& name : variables.keys()) {
      if (name == QStringLiteral("LANG") || name == QStringLiteral("LANGUAGE") ||
          name.startsWith(QStringLiteral("LC_"))) {
        variables.remove(name);
      }
    }
    for (const QString& variable : environment) {
      variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    }
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto shown = [&variables](const char* name) {
      return variables.value(QString::fromLatin1(name), QStringLiteral("(unset)"));
    };

    QProcess program;
    program.setProcessEnvironment(variables);
    program.start(QStringLiteral(PELLIMO_LOCALE_PROBE), {});
    QVERIFY(program.waitForFinished(60000));
    const QString printed = QString::fromUtf8(program.readAllStandardOutput());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    auto line = [](const QString& text) { return QRegularExpression::escape(text) + u'\n'; };
    const QString date = QStringLiteral("2026/12/17 19:05");
    const QString expected =
        QStringLiteral("C library locale=") + cLibraryLocale + u'\n' +
        line(QStringLiteral("LC_ALL=%1 LANGUAGE=%2").arg(shown("LC_ALL"), shown("LANGUAGE"))) +
        line(QStringLiteral("list a.png|610 バイト|PNG 画像|") + date) +
        line(QStringLiteral("list b.bmp|14.12 KiB|Windows BMP 画像|") + date) +
        QStringLiteral("list 写真\\.png\\|[0-9]+ バイト\\|PNG 画像\\|") +
        QRegularExpression::escape(date) + u'\n' +
        line(QStringLiteral("chosen <folder>/写真.png")) + line(QStringLiteral("frames 写真.png")) +
        line(QStringLiteral("chosen <folder>/保存.gif")) +
        QStringLiteral("box information [^\\n]*\\n") + line(QStringLiteral("saved GIF89a"));
    const QRegularExpression whole(QStringLiteral("^") + expected + QStringLiteral("$"));
    QVERIFY2(whole.match(printed).hasMatch(), qPrintable(printed));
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
