// The open dialog in the window, where the desktop has no file-chooser
// portal: drawn in the window's appearance.

#include "Harness/Await.h"
#include "PlimoMac/Platform/QtFileDialog.h"
#include "PlimoMac/Shell/Theme.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QDir>
#include <QFile>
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
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    for (const char* name : {"Альбом", "Записи"}) ASSERT_TRUE(QDir(home_.path()).mkdir(QString::fromUtf8(name)));
    for (const char* name : {"a.ogg", "b.ogg", "заметка.txt"}) {
      QFile file(home_.filePath(QString::fromUtf8(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
  }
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

  QQuickWindow* window() const { return window_.get(); }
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
