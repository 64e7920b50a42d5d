// The open dialog in the window, where the desktop has no file-chooser
// portal: drawn in the window's appearance; the keys walk its list, Return
// opens a folder or takes the files; Ctrl+L takes a typed or pasted path;
// the wheel moves three rows a notch and each folder opens at its top.

#include "Harness/Await.h"
#include "PlimoMac/Platform/QtFileDialog.h"
#include "PlimoMac/Shell/Theme.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>
#include <QWheelEvent>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace plimo;
using namespace plimo::test;

namespace {

// The dialog's answer, once it has one.
QCoro::Task<> collect(QCoro::Task<QStringList> asked, std::shared_ptr<std::optional<QStringList>> answer) {
  *answer = co_await std::move(asked);
}

class FilePickerWindow : public ::testing::Test {
 protected:
  // Home: Альбом (with трек.ogg), Записи, a.ogg, b.ogg, заметка.txt.
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    for (const char* name : {"Альбом", "Записи"}) ASSERT_TRUE(QDir(home_.path()).mkdir(QString::fromUtf8(name)));
    for (const char* name : {"a.ogg", "b.ogg", "заметка.txt", "Альбом/трек.ogg"}) ASSERT_TRUE(touch(home_.filePath(QString::fromUtf8(name))));
  }
  static bool touch(const QString& path) { return QFile(path).open(QIODevice::WriteOnly); }
  // A window of the app's QML (the dialog shows only on one) in the given
  // appearance, in front.
  void showWindow(bool dark) {
    Theme::shared().setAppAppearance(dark);
    QQmlComponent component(&snapshot_.engine());
    component.setData("import QtQuick\nimport Plimo\n"
                      "Window { width: 800; height: 600; visible: true; color: Theme.canvas }\n",
                      QUrl(QStringLiteral("qrc:/Plimo/FilePickerWindow.qml")));
    window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window_, nullptr) << component.errorString().toStdString();
    window_->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window_->isActive(); }));
    ASSERT_TRUE(waitForSettledScene(*window_));
  }

  // Opens the dialog on the window, as a panel asks for files; its list
  // once it shows.
  QQuickItem* ask(QtFileDialog::Request request) {
    request.panel.folder = home_.path();
    answer_ = std::make_shared<std::optional<QStringList>>();
    collect(QtFileDialog::ask(std::move(request)), answer_);
    QQuickItem* list = nullptr;
    if (!waitUntil([&] { return (list = findShownItem(window()->contentItem(), "fileDialogListView")) != nullptr; }) ||
        !waitForSettledScene(*window()))
      return nullptr;
    return list;
  }
  // The same for several audio files, as a playlist asks for its tracks.
  QQuickItem* askForAudioFiles() {
    QtFileDialog::Request request;
    request.mode = QtFileDialog::Mode::openFiles;
    request.panel.filterName = QStringLiteral("Аудио");
    request.panel.mimeTypes = {QStringLiteral("audio/*")};
    return ask(std::move(request));
  }

  QQuickWindow* window() const { return window_.get(); }
  QQuickItem* shown(const QString& name) const { return findShownItem(window()->contentItem(), name); }

  // The shown row of a file, and the file whose row stands at the list's top.
  std::vector<QQuickItem*> rows(QQuickItem* list) const {
    std::vector<QQuickItem*> found;
    auto* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
    for (QQuickItem* row : content->childItems())
      if (row->isVisible() && row->property("fileName").isValid()) found.push_back(row);
    return found;
  }
  QQuickItem* row(QQuickItem* list, const QString& fileName) const {
    for (QQuickItem* found : rows(list))
      if (found->property("fileName").toString() == fileName) return found;
    return nullptr;
  }
  std::string topRow(QQuickItem* list) const {
    for (QQuickItem* found : rows(list)) {
      const qreal top = found->mapToItem(list, QPointF(0, 0)).y();
      if (top <= 0.5 && top + found->height() > 0.5) return found->property("fileName").toString().toStdString();
    }
    return {};
  }

  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window(), key, modifiers);
    QCoreApplication::processEvents();
  }
  void type(const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCoreApplication::processEvents();
  }
  // One turn of the wheel over the list, by notches (negative: down).
  void wheel(QQuickItem* list, int notches) {
    const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    QWheelEvent event(at, window()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window(), &event);
    QCoreApplication::processEvents();
  }
  QStringList answer() const { return answer_->value_or(QStringList{QStringLiteral("(no answer yet)")}); }
  QColor colourAt(QQuickItem* item, QPointF at) const {
    return window()->grabWindow().pixelColor(item->mapToScene(at).toPoint());
  }
  static bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
  }

  QTemporaryDir home_;
  QmlSnapshot snapshot_;
  std::unique_ptr<QQuickWindow> window_;
  std::shared_ptr<std::optional<QStringList>> answer_;
};

}  // namespace

TEST_F(FilePickerWindow, FollowsTheAppearance) {
  for (const bool dark : {false, true}) {
    ASSERT_NO_FATAL_FAILURE(showWindow(dark));
    QtFileDialog::Request request;
    request.mode = QtFileDialog::Mode::openFiles;
    request.panel.title = QStringLiteral("Файл или фото");
    QQuickItem* list = ask(request);
    ASSERT_NE(list, nullptr);
    // The list stands on the menus' colour, the title and the buttons on a
    // raised one.
    EXPECT_TRUE(near(colourAt(list, QPointF(list->width() - 20, list->height() - 6)), Theme::color(Theme::Role::menu, dark)))
        << colourAt(list, QPointF(list->width() - 20, list->height() - 6)).name().toStdString();
    EXPECT_TRUE(near(colourAt(list, QPointF(list->width() / 2, -4)), Theme::color(Theme::Role::surfaceRaised, dark)))
        << colourAt(list, QPointF(list->width() / 2, -4)).name().toStdString();
    window()->grabWindow().save(outputDir() + (dark ? "/file-picker-dark.png" : "/file-picker-light.png"));
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return answer_->has_value(); }));
    EXPECT_TRUE(answer_->value().isEmpty());
    window_.reset();
  }
}

TEST_F(FilePickerWindow, KeysWalkTheListAndReturnOpensAFolderOrTakesTheFiles) {
  ASSERT_NO_FATAL_FAILURE(showWindow(false));
  QQuickItem* list = askForAudioFiles();
  ASSERT_NE(list, nullptr);

  // Down picks the first row, a folder; Return opens it, Backspace goes back.
  key(Qt::Key_Down);
  ASSERT_TRUE(waitUntil([&] { return row(list, QStringLiteral("Альбом"))->property("highlighted").toBool(); }));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return row(list, QStringLiteral("трек.ogg")) != nullptr; }));
  EXPECT_FALSE(answer_->has_value());
  key(Qt::Key_Backspace);
  ASSERT_TRUE(waitUntil([&] { return row(list, QStringLiteral("a.ogg")) != nullptr; }));

  // End, Home and the arrows move the pick; Shift stretches it.
  key(Qt::Key_End);
  ASSERT_TRUE(waitUntil([&] { return row(list, QStringLiteral("b.ogg"))->property("highlighted").toBool(); }));
  key(Qt::Key_Home);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  ASSERT_TRUE(waitUntil([&] { return row(list, QStringLiteral("a.ogg"))->property("highlighted").toBool(); }));
  key(Qt::Key_Down, Qt::ShiftModifier);
  ASSERT_TRUE(waitUntil([&] { return row(list, QStringLiteral("b.ogg"))->property("highlighted").toBool(); }));
  EXPECT_TRUE(row(list, QStringLiteral("a.ogg"))->property("highlighted").toBool());
  EXPECT_FALSE(row(list, QStringLiteral("Записи"))->property("highlighted").toBool());
  window()->grabWindow().save(outputDir() + "/file-picker-keys-light.png");

  // Return takes both.
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return answer_->has_value(); }));
  EXPECT_EQ(answer(), (QStringList{home_.filePath(QStringLiteral("a.ogg")), home_.filePath(QStringLiteral("b.ogg"))}));
  EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("fileDialogListView")) == nullptr; }));
}

TEST_F(FilePickerWindow, TheWheelMovesThreeRowsAndEachFolderOpensAtItsTop) {
  // Thirty folders; the tenth holds twenty files, longer than the list.
  for (int n = 1; n <= 30; ++n)
    ASSERT_TRUE(QDir(home_.path()).mkdir(QStringLiteral("Папка %1").arg(n, 2, 10, QLatin1Char('0'))));
  for (int n = 1; n <= 20; ++n)
    ASSERT_TRUE(touch(home_.filePath(QStringLiteral("Папка 10/файл %1.txt").arg(n, 2, 10, QLatin1Char('0')))));
  ASSERT_NO_FATAL_FAILURE(showWindow(false));
  QtFileDialog::Request request;
  request.mode = QtFileDialog::Mode::openFile;
  QQuickItem* list = ask(request);
  ASSERT_NE(list, nullptr);
  // Альбом, Записи, Папка 01, ...
  ASSERT_EQ(topRow(list), "Альбом");

  // A notch moves three rows; three more notches, nine.
  wheel(list, -1);
  ASSERT_TRUE(waitForSettledScene(*window()));
  EXPECT_EQ(topRow(list), "Папка 02");
  wheel(list, -3);
  ASSERT_TRUE(waitForSettledScene(*window()));
  EXPECT_EQ(topRow(list), "Папка 11");
  wheel(list, 1);
  ASSERT_TRUE(waitForSettledScene(*window()));
  EXPECT_EQ(topRow(list), "Папка 08");

  // A folder opened from down there shows its first row at the top, and so
  // does the folder gone back to.
  QQuickItem* folder = row(list, QStringLiteral("Папка 10"));
  ASSERT_NE(folder, nullptr);
  const QPoint at = folder->mapToScene(QPointF(folder->width() / 2, folder->height() / 2)).toPoint();
  QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_TRUE(waitUntil([&] { return row(list, QStringLiteral("файл 01.txt")) != nullptr; }));
  ASSERT_TRUE(waitForSettledScene(*window()));
  EXPECT_EQ(topRow(list), "файл 01.txt");
  key(Qt::Key_Backspace);
  ASSERT_TRUE(waitUntil([&] { return row(list, QStringLiteral("Альбом")) != nullptr; }));
  ASSERT_TRUE(waitForSettledScene(*window()));
  EXPECT_EQ(topRow(list), "Альбом");

  // The keys bring the row they reach into view.
  key(Qt::Key_End);
  ASSERT_TRUE(waitForSettledScene(*window()));
  QQuickItem* last = row(list, QStringLiteral("заметка.txt"));
  ASSERT_NE(last, nullptr);
  const qreal bottom = last->mapToItem(list, QPointF(0, last->height())).y();
  EXPECT_LE(bottom, list->height() + 0.5);
  EXPECT_GE(bottom, last->height());
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return answer_->has_value(); }));
}

// A folder reached by a typed path, longer than the list: End brings its
// last file into view and picks it, Home its first, from wherever the list
// stands.
TEST_F(FilePickerWindow, EndAndHomeBringTheLastAndFirstRowsIntoViewInATypedFolder) {
  ASSERT_TRUE(QDir(home_.path()).mkdir(QStringLiteral("Много")));
  for (int n = 1; n <= 60; ++n)
    ASSERT_TRUE(touch(home_.filePath(QStringLiteral("Много/запись %1.ogg").arg(n, 2, 10, QLatin1Char('0')))));
  ASSERT_NO_FATAL_FAILURE(showWindow(false));
  QQuickItem* list = askForAudioFiles();
  ASSERT_NE(list, nullptr);
  key(Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("filePickerLocation")) != nullptr; }));
  type(QStringLiteral("Много"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return row(list, QStringLiteral("запись 01.ogg")) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("filePickerLocation")) == nullptr; }));

  const auto wholeInView = [&](const QString& fileName) {
    QQuickItem* found = row(list, fileName);
    if (!found || !found->property("highlighted").toBool()) return false;
    const qreal top = found->mapToItem(list, QPointF(0, 0)).y();
    return top >= -0.5 && top + found->height() <= list->height() + 0.5;
  };
  for (int round = 0; round < 2; ++round) {
    key(Qt::Key_End);
    EXPECT_TRUE(waitUntil([&] { return wholeInView(QStringLiteral("запись 60.ogg")); }, 3000)) << "round " << round;
    if (round == 0) window()->grabWindow().save(outputDir() + "/file-picker-end-light.png");
    key(Qt::Key_Home);
    EXPECT_TRUE(waitUntil([&] { return wholeInView(QStringLiteral("запись 01.ogg")); }, 3000)) << "round " << round;
  }
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return answer_->has_value(); }));
}

TEST_F(FilePickerWindow, APathTypedOrPastedAfterCtrlLOpensItsFolderOrTakesItsFile) {
  ASSERT_NO_FATAL_FAILURE(showWindow(false));
  QQuickItem* list = askForAudioFiles();
  ASSERT_NE(list, nullptr);

  // Ctrl+L: the field shows the folder's path, ready to be typed over.
  key(Qt::Key_L, Qt::ControlModifier);
  QQuickItem* field = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (field = shown(QStringLiteral("filePickerLocation"))) != nullptr; }));
  EXPECT_EQ(field->property("text").toString(), QDir(home_.path()).absolutePath() + QLatin1Char('/'));
  EXPECT_EQ(field->property("selectedText"), field->property("text"));

  // A folder typed opens, and the field goes.
  type(QStringLiteral("Альбом"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return row(list, QStringLiteral("трек.ogg")) != nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("filePickerLocation")) == nullptr; }));

  // A file of another type: said in Russian, and the dialog stays; Escape
  // closes the field only.
  key(Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("filePickerLocation")) != nullptr; }));
  type(QStringLiteral("../заметка.txt"));
  key(Qt::Key_Return);
  QQuickItem* problem = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (problem = shown(QStringLiteral("filePickerProblem"))) != nullptr; }));
  EXPECT_EQ(problem->property("text").toString(), QStringLiteral("Файл «заметка.txt» здесь не выбрать: он другого типа"));
  ASSERT_TRUE(waitForSettledScene(*window()));
  window()->grabWindow().save(outputDir() + "/file-picker-typed-problem-light.png");
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("filePickerLocation")) == nullptr; }));
  EXPECT_EQ(shown(QStringLiteral("filePickerProblem")), nullptr);
  EXPECT_NE(shown(QStringLiteral("fileDialogListView")), nullptr);
  EXPECT_FALSE(answer_->has_value());

  // A file's address copied from a file manager, pasted: it is taken.
  QGuiApplication::clipboard()->setText(QUrl::fromLocalFile(home_.filePath(QStringLiteral("b.ogg"))).toString());
  key(Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("filePickerLocation")) != nullptr; }));
  key(Qt::Key_V, Qt::ControlModifier);
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return answer_->has_value(); }));
  EXPECT_EQ(answer(), QStringList{QFileInfo(home_.filePath(QStringLiteral("b.ogg"))).absoluteFilePath()});
}
