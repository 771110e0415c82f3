// Qt's side of the dialog seam: the file dialog a request gives, the message box, the
// progress box, and Qt's own texts in Japanese.

#include "ui/dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "tests/support/files.h"
#include "tests/support/qt/qt_support.h"
#include "tests/ui/test_registry.h"
#include "ui/application.h"

namespace {

// Runs `answer` on the modal dialog of type T once it is open, from inside its event loop.
template <typename T>
void WhenOpen(std::function<void(T*)> answer) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    answer(dialog);
  });
  poll->start(10);
}

// Types `name` into the dialog's file name field and presses Return, as a user does.
// (selectFile leaves the field alone while it has the focus.)
void TypeAndAccept(QFileDialog* dialog, const QString& name) {
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (field == nullptr) {
    dialog->reject();
    return;
  }
  field->setText(name);
  QTest::keyClick(field, Qt::Key_Return);
}

}  // namespace

class TQtDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void nameFilter_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("images")
        << "画像ファイル (*.png;*.jpg;*.jpeg;*.bmp;*.gif)|*.png;*.jpg;*.jpeg;*.bmp;*.gif"
        << "画像ファイル (*.png *.jpg *.jpeg *.bmp *.gif)";
    QTest::newRow("GIF") << "GIFファイル (*.gif)|*.gif"
                         << "GIFファイル (*.gif)";
    QTest::newRow("description without list") << "Bilder|*.png;*.bmp"
                                              << "Bilder (*.png *.bmp)";
    QTest::newRow("no bar") << "Text (*.txt)"
                            << "Text (*.txt)";
  }

  void nameFilter() {
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(ui::QtNameFilter(filter), expected);
  }

  // The dialog is set up from the request, and the name the user types comes back: an
  // existing file for loading, any name for viewing, and a saved name gets the default
  // extension when typed without one.
  void fileDialogFollowsTheRequest_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("multiSelect");
    QTest::addColumn<bool>("fileMustExist");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("load") << false << true << true << QStringLiteral("アニメーションの画像を選択")
                          << int(QFileDialog::ExistingFiles) << "old.gif"
                          << "old.gif";
    QTest::newRow("view") << false << false << false << QString() << int(QFileDialog::AnyFile)
                          << "new.gif"
                          << "new.gif";
    QTest::newRow("one existing file")
        << false << false << true << QString() << int(QFileDialog::ExistingFile) << "old.gif"
        << "old.gif";
    QTest::newRow("save") << true << false << false << QString() << int(QFileDialog::AnyFile)
                          << "アニメ"
                          << "アニメ.gif";
  }

  void fileDialogFollowsTheRequest() {
    QFETCH(bool, save);
    QFETCH(bool, multiSelect);
    QFETCH(bool, fileMustExist);
    QFETCH(QString, title);
    QFETCH(int, fileMode);
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    const test_support::TempDir folder;
    test_support::WriteFile(folder / "old.gif", {});
    const QString folderPath = test_support::ToQString(folder.Path()) + u'/';
    ui::TFileDialogRequest request;
    request.save = save;
    request.title = title;
    request.filter = QStringLiteral("GIFファイル (*.gif)|*.gif");
    request.defaultSuffix = save ? QStringLiteral("gif") : QString();
    request.multiSelect = multiSelect;
    request.fileMustExist = fileMustExist;
    request.confirmOverwrite = save;

    QWidget owner;
    QFileDialog* seen = nullptr;
    QString seenTitle;
    QStringList filters;
    int seenMode = -1;
    bool seenSave = false;
    bool native = true;
    bool confirms = false;
    QString suffix;
    QWidget* parent = nullptr;
    WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
      seen = dialog;
      seenTitle = dialog->windowTitle();
      filters = dialog->nameFilters();
      seenMode = dialog->fileMode();
      seenSave = dialog->acceptMode() == QFileDialog::AcceptSave;
      native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
      confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
      suffix = dialog->defaultSuffix();
      parent = dialog->parentWidget();
      // A name the dialog refuses leaves it open: give up then, so that the test fails.
      QTimer::singleShot(5000, dialog, [dialog] { dialog->reject(); });
      TypeAndAccept(dialog, folderPath + typed);
    });
    ui::TQtDialogs dialogs;
    QCOMPARE(dialogs.ChooseFiles(&owner, request), QStringList{folderPath + chosen});

    QVERIFY(seen != nullptr);
    QCOMPARE(parent, &owner);
    QVERIFY(!native);
    QCOMPARE(seenSave, save);
    QCOMPARE(seenMode, fileMode);
    QCOMPARE(filters, QStringList{QStringLiteral("GIFファイル (*.gif)")});
    QCOMPARE(suffix, request.defaultSuffix);
    if (save) QVERIFY(confirms);
    if (title.isEmpty()) {
      // Qt's own title, in Japanese.
      QVERIFY(!seenTitle.isEmpty());
      QVERIFY2(seenTitle != QStringLiteral("Open") && seenTitle != QStringLiteral("Save As"),
               qPrintable(seenTitle));
    } else {
      QCOMPARE(seenTitle, title);
    }
  }

  // Choosing a file that exists asks first; saying no keeps the dialog open.
  void saveDialogAsksBeforeReplacing() {
    const test_support::TempDir folder;
    test_support::WriteFile(folder / "old.gif", {});
    const QString existing = test_support::ToQString(folder / "old.gif");
    ui::TFileDialogRequest request;
    request.save = true;
    request.filter = QStringLiteral("GIFファイル (*.gif)|*.gif");
    request.defaultSuffix = QStringLiteral("gif");
    request.confirmOverwrite = true;

    bool asked = false;
    bool stillOpen = false;
    WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
      WhenOpen<QMessageBox>([&, dialog](QMessageBox* question) {
        asked = true;
        question->button(QMessageBox::No)->click();
        QTimer::singleShot(0, [&, dialog] {
          stillOpen = dialog->isVisible();
          dialog->reject();
        });
      });
      TypeAndAccept(dialog, existing);
    });
    ui::TQtDialogs dialogs;
    QVERIFY(dialogs.ChooseFiles(nullptr, request).isEmpty());
    QVERIFY(asked);
    QVERIFY(stillOpen);
  }

  void messageBoxHasOneOKButtonAndBreaksLines() {
    QString text;
    QString caption;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenOpen<QMessageBox>([&](QMessageBox* box) {
      text = box->text();
      caption = box->windowTitle();
      icon = box->icon();
      for (QAbstractButton* button : box->buttons()) buttons << button->text();
      box->buttons().front()->click();
    });
    ui::TQtDialogs dialogs;
    dialogs.ShowMessage(nullptr, ui::TMessageKind::Information, QStringLiteral("情報"),
                        QStringLiteral("アニメーションGIFを保存しました。\r\n/tmp/a.gif"));
    QCOMPARE(caption, QStringLiteral("情報"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(text, QStringLiteral("アニメーションGIFを保存しました。\n/tmp/a.gif"));
  }

  // The progress box stays hidden for short work and shows, modal, for long work.
  void progressBoxShowsOnlyForLongWork() {
    QWidget owner;
    ui::TQtDialogs patient(60000);
    {
      const auto progress = patient.ShowProgress(&owner, QStringLiteral("c"), QStringLiteral("t"));
      for (std::size_t i = 1; i <= 4; ++i) QVERIFY(progress->Step(i, 4));
      const auto* box = owner.findChild<QProgressDialog*>();
      QVERIFY(box != nullptr);
      QVERIFY(!box->isVisible());
    }
    QVERIFY(owner.findChild<QProgressDialog*>() == nullptr);

    ui::TQtDialogs eager(0);
    const auto progress = eager.ShowProgress(&owner, QStringLiteral("c"), QStringLiteral("t"));
    QVERIFY(progress->Step(1, 4));
    auto* box = owner.findChild<QProgressDialog*>();
    QVERIFY(box != nullptr);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    QCOMPARE(box->windowTitle(), QStringLiteral("c"));
    QCOMPARE(box->value(), 1);
    QCOMPARE(box->maximum(), 4);
    // At its last step the box is still up: the work is not over before its result is back.
    QVERIFY(progress->Step(4, 4));
    QVERIFY(box->isVisible());
    box->cancel();
    QVERIFY(!progress->Step(4, 4));
  }

  // The delay box: its caption, label and Japanese buttons, the range of a GIF's delays,
  // starting at the delay it is given; what the user types comes back; cancelled, nothing.
  void delayBoxAsksForHundredths() {
    ui::TQtDialogs dialogs;
    QString title;
    QString label;
    int shown = 0;
    std::pair<int, int> range;
    QStringList buttons;
    WhenOpen<QInputDialog>([&](QInputDialog* dialog) {
      title = dialog->windowTitle();
      label = dialog->labelText();
      shown = dialog->intValue();
      range = {dialog->intMinimum(), dialog->intMaximum()};
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) buttons << button->text();
      auto* field = dialog->findChild<QSpinBox*>();
      if (field == nullptr) {
        dialog->reject();
        return;
      }
      field->selectAll();
      QTest::keyClicks(field, QStringLiteral("250"));
      QTest::keyClick(field, Qt::Key_Return);
    });
    const std::optional<std::int32_t> typed = dialogs.AskDelay(
        nullptr, QStringLiteral("表示時間"), QStringLiteral("a.png の表示時間"), 25);
    QCOMPARE(title, QStringLiteral("表示時間"));
    QCOMPARE(label, QStringLiteral("a.png の表示時間"));
    QCOMPARE(shown, 25);
    QCOMPARE(range, (std::pair<int, int>(1, 65535)));
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("キャンセル")}));
    QCOMPARE(typed, std::optional<std::int32_t>(250));

    WhenOpen<QInputDialog>([](QInputDialog* dialog) { dialog->reject(); });
    QCOMPARE(dialogs.AskDelay(nullptr, QStringLiteral("表示時間"), QString(), 1),
             std::optional<std::int32_t>());
  }

  // The colour dialog starts at the colour given, with the title given; the colour accepted
  // comes back, a cancel gives none.
  void colourDialogStartsAtTheColourGiven() {
    QString title;
    QColor shown;
    WhenOpen<QColorDialog>([&](QColorDialog* dialog) {
      title = dialog->windowTitle();
      shown = dialog->currentColor();
      dialog->setCurrentColor(QColor(0x33, 0x66, 0x99));
      dialog->accept();
    });
    ui::TQtDialogs dialogs;
    QCOMPARE(dialogs.ChooseColour(nullptr, QColor(Qt::white), QStringLiteral("縁の色")),
             std::optional<QColor>(QColor(0x33, 0x66, 0x99)));
    QCOMPARE(title, QStringLiteral("縁の色"));
    QCOMPARE(shown, QColor(Qt::white));
    WhenOpen<QColorDialog>([](QColorDialog* dialog) { dialog->reject(); });
    QCOMPARE(dialogs.ChooseColour(nullptr, QColor(Qt::white), QStringLiteral("縁の色")),
             std::nullopt);
  }

  void qtTextsAreJapanese() {
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QVERIFY2(QFile::exists(translations + QStringLiteral("/qtbase_ja.qm")),
             "Qt's Japanese translations are missing: tools/install-deps.sh installs them");
    auto* application = dynamic_cast<ui::TApplication*>(qApp);
    QVERIFY(application != nullptr);
    QVERIFY(application->QtTranslated());
    const QString saveAs = QCoreApplication::translate("QFileDialog", "Save As");
    QVERIFY2(saveAs != QStringLiteral("Save As"), qPrintable(saveAs));
  }
};

PELLIMO_UI_TEST(TQtDialogsTest)

#include "dialogs_test.moc"
