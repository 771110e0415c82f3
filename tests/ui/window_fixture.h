#pragma once

// The fixture of the tests that drive the main window's commands: a shown window whose dialogs
// the recording seam answers, the user's ways of giving it files, and the window's state as a
// value, to tell "unchanged" from "changed".

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QList>
#include <QListWidget>
#include <QMenu>
#include <QMetaEnum>
#include <QMimeData>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstddef>
#include <memory>
#include <optional>

#include "frames/frame.h"
#include "tests/ui/recording_dialogs.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"

namespace ui {

// Chooses the line `text` in the next context menu that opens, as the user does (the line
// highlighted, then Return); a menu without it is closed. Call before opening the menu, whose
// exec() returns once the line is chosen.
inline void ChooseInNextMenu(const QString& text) {
  QTimer::singleShot(0, [text] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) {
      if (action->text() == text) {
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
        return;
      }
    }
    menu->close();
  });
}

// A test class derives from QObject and then from this, calling StartWindow() from init() and
// EndWindow() from cleanup().
class TWindowFixture {
 protected:
  using TPreviewMode = TMainForm::TPreviewMode;

  static inline const QString kTitle = QStringLiteral("アニメーションGIF作成");
  static inline const QString kNothingLoaded =
      QStringLiteral("読み込みに失敗したため、何も読み込んでいません。");

  // The status after a load of `count` frames on a canvas of width x height.
  static QString LoadedStatus(int count, int width, int height) {
    return QStringLiteral(
               "%1枚を読み込みました（キャンバス %2 x %3）。背景色をクリックして透明化できます。")
        .arg(QString::number(count), QString::number(width), QString::number(height));
  }

  // Everything a command may change, to tell "unchanged" from "changed".
  struct TState {
    frames::FrameList frames;
    QStringList lines;
    int currentRow = -1;
    int selected = -1;
    TPreviewMode mode = TPreviewMode::Frames;
    bool holdsGif = false;
    QString status;
    QImage preview;

    friend bool operator==(const TState&, const TState&) = default;
  };

  static TState StateOf(TMainForm& form) {
    TState state;
    state.frames = form.FFrames;
    for (int i = 0; i < form.FFrameList->count(); ++i)
      state.lines << form.FFrameList->item(i)->text();
    state.currentRow = form.FFrameList->currentRow();
    const std::optional<std::size_t> selected = form.SelectedLine();
    state.selected = selected ? static_cast<int>(*selected) : -1;
    state.mode = form.FMode;
    state.holdsGif = form.FPreview->HoldsGif();
    state.status = form.FStatus->text();
    state.preview = form.FPreview->grab().toImage();
    return state;
  }

  static QString Describe(const TState& s) {
    return QStringLiteral("frames=%1 lines=[%2] row=%3 selected=%4 mode=%5 gif=%6 status=%7")
        .arg(s.frames.size())
        .arg(s.lines.join(u','))
        .arg(s.currentRow)
        .arg(s.selected)
        .arg(QString::fromLatin1(
            QMetaEnum::fromType<TPreviewMode>().valueToKey(static_cast<int>(s.mode))))
        .arg(s.holdsGif)
        .arg(s.status);
  }

  // A fresh recording seam and the window, shown; false when the window is not exposed.
  bool StartWindow() {
    FDialogs = std::make_unique<uitest::TRecordingDialogs>();
    FForm = std::make_unique<TMainForm>();
    FForm->show();
    return QTest::qWaitForWindowExposed(FForm.get());
  }

  void EndWindow() {
    FForm.reset();
    FDialogs.reset();
  }

  static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // The user answers the file dialog with `files` and the command runs; the answers go to the
  // fixture's recording seam unless the test put another in place.
  void Load(const QStringList& files) { Load(files, *FDialogs); }
  void Save(const QString& path) { Save(path, *FDialogs); }
  void View(const QString& path) { View(path, *FDialogs); }
  void Load(const QStringList& files, uitest::TRecordingDialogs& dialogs) {
    dialogs.FileAnswers.push_back(files);
    Click(FForm->FLoadButton);
  }
  void Save(const QString& path, uitest::TRecordingDialogs& dialogs) {
    dialogs.FileAnswers.push_back({path});
    Click(FForm->FSaveButton);
  }
  void View(const QString& path, uitest::TRecordingDialogs& dialogs) {
    dialogs.FileAnswers.push_back({path});
    Click(FForm->FViewButton);
  }

  static void ClickLine(TMainForm& form, int row) {
    QListWidget* list = form.FFrameList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }

  // What a drag of `urls` carries.
  static std::unique_ptr<QMimeData> UrlData(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
  }

  // What a drag of local files from a file manager carries.
  static std::unique_ptr<QMimeData> FileData(const QStringList& files) {
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    return UrlData(urls);
  }

  // Drags `data` over the window's middle and drops it there, as Qt delivers a drag: the
  // drop goes to the widget that accepted the drag's entry. Returns whether it was dropped.
  static bool Drop(TMainForm& form, const QMimeData& data) {
    QDragEnterEvent enter(kMiddle, Qt::CopyAction, &data, Qt::LeftButton, {});
    enter.ignore();
    QApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted()) return false;
    return DropUnasked(form, data);
  }

  // A drop without a drag entry before it, as from a drag manager that does not ask first;
  // returns whether the window took it.
  static bool DropUnasked(TMainForm& form, const QMimeData& data) {
    QDropEvent drop(kMiddle, Qt::CopyAction, &data, Qt::LeftButton, {});
    drop.ignore();
    QApplication::sendEvent(&form, &drop);
    return drop.isAccepted();
  }

  std::unique_ptr<uitest::TRecordingDialogs> FDialogs;
  std::unique_ptr<TMainForm> FForm;

 private:
  static constexpr QPoint kMiddle{400, 300};
};

}  // namespace ui
