#pragma once

// A new user's first hour, as the README's run gives it: the local world
// (the test server, the user's phone, and Анна with her phone, her story and
// her sticker pack) and the application's window, signed in by the phone
// reading the pairing code off the window. Tests drive the window only with
// the pointer and the keyboard, and look at what it shows; the world takes
// its turns while they wait. Every step can leave a picture in
// build/test-output/ (journey-firsthour-*.png).

#include "../../../UI/Support/ItemSearch.h"
#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/Services/Calls/CallRoom.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/State/AppState.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPoint>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plimo::test {

// The desktop of a machine without a desktop environment: the window is in
// front and the user at the keyboard; file panels are the application's own
// (the portal, or the dialogs in the window where there is none); copied text
// goes to the clipboard; links are only recorded.
class JourneyPlatform final : public QObject, public AppPlatform {
 public:
  bool isApplicationActive() const override { return true; }
  bool hasVisibleMainWindow() const override { return true; }
  double secondsSinceLastInput() override { return 0; }
  QCoro::Task<std::string> computerName() override { co_return "Ноутбук Алексея"; }
  QMetaObject::Connection onBecameActive(QObject*, std::function<void()>) override { return {}; }
  void openURL(const std::string& url) override { openedURLs.push_back(url); }
  // The desktop's clipboard, as the desktop platform puts text on it.
  void copyText(const std::string& text) override {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  }
  QCoro::Task<std::optional<std::string>> chooseMediaFile(std::string message) override {
    return DesktopPanels::chooseMediaFile(std::move(message));
  }
  QCoro::Task<std::vector<std::string>> chooseFiles() override { return DesktopPanels::chooseFiles(); }
  QCoro::Task<std::optional<std::string>> chooseSaveLocation(std::string suggestedName) override {
    return DesktopPanels::chooseSaveLocation(std::move(suggestedName));
  }

  std::vector<std::string> openedURLs;
};

struct FirstHourOptions {
  // The test server hosts a media server for calls.
  bool localMedia = false;
  // The people of the world (what Анна's phone sends in a call, say).
  LocalWorldPeople people;
  // Changes the application's environment before the state is made (the
  // call rooms' devices, say).
  std::function<void(AppEnvironment&)> adjust;
};

class FirstHour : public ::testing::Test {
 protected:
  void TearDown() override;

  // The README's run: the world seeded as plimo-localworld seeds it, the
  // window shown, signed in through the pairing code, and Анна's greeting
  // in the chat list.
  void start(FirstHourOptions options = {});

  // ---- the world ----
  TestServer& server() { return *server_; }
  LocalWorld& world() { return *world_; }
  AppState& state() { return *state_; }
  const AppState& state() const { return *state_; }
  QQuickWindow* window() const { return window_; }
  ThreadID annaChat() const { return ThreadID("peer:" + world_->people().contactId); }
  // Lets the world take turns until `condition` holds.
  bool stepUntil(const std::function<bool()>& condition, int turns = 80);

  // ---- what the window shows ----
  QQuickItem* item(const QString& name) const;
  QQuickItem* shown(const QString& name) const;
  // The shown item once it appears; null after `ms`.
  QQuickItem* waitShown(const QString& name, int ms = 10000) const;
  std::string text(const QString& name) const;
  // Items of the window whose QML type name starts with `type`, shown, under `root`.
  std::vector<QQuickItem*> shownOfType(const QString& type, QQuickItem* root = nullptr) const;
  // The row of a message by its text, once it is in the open chat.
  const ChatMessage* messageWithBody(const std::string& body) const;
  QQuickItem* rowOf(const ChatMessage& message) const;
  // A shown text item with exactly this text.
  QQuickItem* shownText(const QString& text) const;
  // A shown entry of an open menu by its text, once it shows.
  QQuickItem* menuEntry(const QString& title) const;
  // Right-clicks a message's row and chooses `entry` of its menu.
  void chooseInMessageMenu(QQuickItem* row, const QString& entry);
  // Whether `item` lies inside the window's visible area, whole.
  bool wholeOnScreen(QQuickItem* item, QQuickItem* clip = nullptr) const;
  // Saves the window as build/test-output/journey-firsthour-<name>.png.
  void snap(const std::string& name) const;

  // ---- the pointer and the keyboard ----
  QPoint centreOf(QQuickItem* item) const;
  // Moves the pointer there in small steps from where it is, as a hand does.
  void moveTo(QPoint to, int steps = 12);
  void moveTo(QQuickItem* item, int steps = 12);
  void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers keys = Qt::NoModifier);
  void click(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers keys = Qt::NoModifier);
  void doubleClick(QQuickItem* item);
  // Clicks the shown item of that name once it has stayed put (a view just
  // shown may still be sliding in); fails the test when there is none.
  void clickWhenStill(const QString& name);
  void clickWhenStill(QQuickItem* item);
  void wheel(QQuickItem* over, QPoint angleDelta);
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void type(const QString& text);

  // ---- steps every journey takes ----
  // A click on Анна's row in the chat list; her chat opens.
  void openAnnasChat();
  // Types into the composer and sends with Return.
  void send(const QString& text);
  // The user's home folder, where file dialogs start: a folder of this test
  // (restored when the test ends).
  QString useHomeFolder();
  // The paperclip, then «Файл или фото…»: the file dialog shows.
  void openAttachDialog();
  // The dialog's row of a file, once the dialog lists it.
  QQuickItem* dialogRow(const QString& fileName);
  // A shown button of the dialog by its text.
  QQuickItem* dialogButton(const QString& label);
  // A new folder made in the folder editor from the account menu: its name
  // typed, contacts taken in, saved with Return.
  void makeFolder(const QString& name);
  // A picture made in the home folder, sent to Анна through the dialog
  // (a double click on its row); its row in the chat once it shows.
  QQuickItem* sendPicture(const QString& fileName = QStringLiteral("закат.png"));

  std::unique_ptr<TestServer> server_;
  std::unique_ptr<LocalWorld> world_;
  std::vector<std::string> worldLog;
  QTemporaryDir folder_;
  JourneyPlatform platform_;
  std::unique_ptr<UserDefaults> defaults_;
  std::unique_ptr<AvatarCache> avatars_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow* window_ = nullptr;
  QPoint pointer_{600, 400};
  std::optional<QByteArray> homeBefore_;
};

}  // namespace plimo::test
