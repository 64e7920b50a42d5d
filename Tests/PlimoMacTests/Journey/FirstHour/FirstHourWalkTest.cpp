// A walk through the window's screens in the README's run, opening what a
// new user opens in the first hour: stories, the sticker panel and its
// sheets, a message's menus and the report sheet, the inspector's pages,
// search in the chat, the music sheets, a call; the chat list's menus, the
// account menu's sheets, the music library with a playlist made and its
// menus and sheets. The terminal shows no QML warning all along (the
// fixture checks once the window is gone); each step waits for what it
// opened to show, so nothing is left half made when the next one starts.

#include "Support/FirstHour.h"
#include "Harness/SmallCameraRoom.h"

#include "PlimoMac/Services/Calls/SignalledRoom.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Rooms on test sources: a quiet tone for the microphone, a test picture
// for the camera; what the user would hear is dropped.
class TestSourceRooms final : public CallRoomFactory {
 public:
  std::shared_ptr<CallRoom> makeRoom(RoomEventHandler events) override {
    SignalledRoom::Options options;
    room::RoomMediaOptions media;
    media.audioSource = "audiotestsrc is-live=true wave=silence";
    media.videoSourceOverride = "videotestsrc is-live=true";
    media.output.onAudio = [](const std::string&, const float*, std::size_t) {};
    options.media = media;
    return std::make_shared<SmallCameraRoom>(std::make_shared<SignalledRoom>(std::move(events), Clock::system(), options));
  }
  std::vector<CameraDevice> cameras() const override { return {}; }
};

class FirstHourWalk : public FirstHour {
 protected:
  bool anyMenuShown() {
    for (QQuickItem* entry : shownOfType(QString()))
      if (entry->inherits("QQuickMenuItem")) return true;
    return false;
  }
  // Escape closes what is on top; it is gone once `name` no longer shows.
  void escapeFrom(const QString& name) {
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shown(name) == nullptr; }, 5000)) << name.toStdString() << " stayed";
  }
  // The content of the row of Анна's greeting.
  QQuickItem* greeting() {
    const ChatMessage* message = messageWithBody(LocalWorld::kGreeting);
    QQuickItem* row = message ? rowOf(*message) : nullptr;
    return row ? findShownItem(row, QStringLiteral("content")) : nullptr;
  }
  TestSourceRooms rooms;
};

}  // namespace

TEST_F(FirstHourWalk, TheChatsScreensOpenAndCloseWithoutAQmlWarning) {
  FirstHourOptions options;
  options.localMedia = true;
  options.adjust = [this](AppEnvironment& env) { env.callRooms = &rooms; };
  ASSERT_NO_FATAL_FAILURE(start(options));
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());

  // Her story, from the strip opened out, and closed with its ✕.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("storiesStack")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QString::fromStdString("story-" + world().people().contactId)));
  ASSERT_NE(waitShown(QStringLiteral("storyCard")), nullptr);
  snap("walk-01-story");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("storyClose")));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("storyViewer")) == nullptr; }, 5000));

  // The sticker panel, the catalog over it and her pack's sheet over that.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("stickerButton")));
  ASSERT_NE(waitShown(QStringLiteral("stickerCell"), 15000), nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("stickerCatalogButton")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("stickerCatalogRow")));
  ASSERT_NE(waitShown(QStringLiteral("stickerSheetGrid"), 10000), nullptr);
  snap("walk-02-sticker-sheets");
  ASSERT_NO_FATAL_FAILURE(escapeFrom(QStringLiteral("stickerSheetGrid")));
  ASSERT_NO_FATAL_FAILURE(escapeFrom(QStringLiteral("stickerCatalogSearch")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("stickerButton")));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("stickerPanel")) == nullptr; }, 5000));

  // Her greeting's menu, then the report sheet from it, cancelled.
  ASSERT_TRUE(waitUntil([&] { return greeting() != nullptr; }, 5000));
  click(greeting(), Qt::RightButton);
  QQuickItem* report = waitShown(QStringLiteral("menuItem-Пожаловаться…"), 5000);
  ASSERT_NE(report, nullptr);
  snap("walk-03-message-menu");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(report));
  ASSERT_NE(waitShown(QStringLiteral("reportTitle")), nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("reportCancel")));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("reportTitle")) == nullptr; }, 5000));

  // The hover toolbar's «Ещё» menu.
  moveTo(greeting());
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("toolbar-more")));
  ASSERT_NE(waitShown(QStringLiteral("menuItem-Ответить"), 5000), nullptr);
  ASSERT_NO_FATAL_FAILURE(escapeFrom(QStringLiteral("menuItem-Ответить")));

  // Each of the inspector's pages; back on «Инфо», its button closes it.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("infoButton")));
  ASSERT_NE(waitShown(QStringLiteral("inspectorTabs")), nullptr);
  std::vector<QString> tabs;
  for (QQuickItem* tab : shownOfType(QString(), shown(QStringLiteral("inspectorTabs"))))
    if (tab->objectName().startsWith(QStringLiteral("tab-"))) tabs.push_back(tab->objectName());
  ASSERT_GE(tabs.size(), 2u);
  for (const QString& name : tabs) {
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(name));
    EXPECT_TRUE(waitUntil([&] {
      QQuickItem* tab = shown(name);
      return tab && tab->property("modelData").toMap().value(QStringLiteral("selected")).toBool();
    }, 5000)) << name.toStdString();
    snap("walk-04-" + name.toStdString());
  }
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("tab-info")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("infoButton")));
  ASSERT_TRUE(waitUntil([&] { return !state().navigation()->inspectorVisible(); }, 5000));

  // Search in the chat finds her greeting.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("searchButton")));
  ASSERT_NE(waitShown(QStringLiteral("chatSearchField")), nullptr);
  type(QStringLiteral("Анна"));
  EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("searchCounter")) == "1 из 1"; }, 5000))
      << text(QStringLiteral("searchCounter"));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("searchClose")));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("chatSearchField")) == nullptr; }, 5000));

  // Music from the paperclip: the sheet to pick what to send.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("attachButton")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("attach-music")));
  ASSERT_NE(waitShown(QStringLiteral("musicPickerSheet")), nullptr);
  snap("walk-05-music-from-chat");
  ASSERT_NO_FATAL_FAILURE(escapeFrom(QStringLiteral("musicPickerSheet")));

  // A call: she answers, and it ends from the window.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("audioCallButton")));
  ASSERT_TRUE(stepUntil([&] { return shown(QStringLiteral("callActive")) && world().contactCalls().publishing(); }, 120))
      << "the call did not connect";
  snap("walk-06-call");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("callButton-Завершить")));
  EXPECT_TRUE(stepUntil([&] { return !world().contactCalls().callId(); }, 60));
  EXPECT_NE(waitShown(QStringLiteral("composerText")), nullptr);
}

TEST_F(FirstHourWalk, TheSidebarsMenusSheetsAndMusicOpenAndCloseWithoutAQmlWarning) {
  ASSERT_NO_FATAL_FAILURE(start());

  // Анна's row's menu.
  click(waitShown(QString::fromStdString("row-" + annaChat().rawValue())), Qt::RightButton);
  ASSERT_NE(menuEntry(QStringLiteral("Отметить прочитанным")), nullptr);
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !anyMenuShown(); }, 5000));

  // A new chat's sheet.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("newChatButton")));
  ASSERT_NE(waitShown(QStringLiteral("sheetSearch")), nullptr);
  ASSERT_NO_FATAL_FAILURE(escapeFrom(QStringLiteral("sheetSearch")));

  // The account menu's sheets: the linked devices and a new folder.
  for (const QString& entry : {QStringLiteral("Связанные устройства…"), QStringLiteral("Новая папка…")}) {
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("accountMenuButton")));
    QQuickItem* found = menuEntry(entry);
    ASSERT_NE(found, nullptr) << entry.toStdString();
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(found));
    const QString sheet = entry.startsWith(QStringLiteral("Связанные")) ? QStringLiteral("linkedDevices")
                                                                       : QStringLiteral("folderName");
    ASSERT_NE(waitShown(sheet, 10000), nullptr) << entry.toStdString();
    snap("walk-07-" + sheet.toStdString());
    ASSERT_NO_FATAL_FAILURE(escapeFrom(sheet));
  }

  // The music library; a playlist made in its sheet and saved with Return
  // (the sheet goes while its field still has the keys).
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicButton")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicNewPlaylist")));
  QQuickItem* title = waitShown(QStringLiteral("playlistTitleField"));
  ASSERT_NE(title, nullptr);
  ASSERT_TRUE(waitUntil([&] { return title->hasActiveFocus(); }, 5000));
  type(QStringLiteral("Утро"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("playlistTitle")) == "Утро"; }, 15000))
      << text(QStringLiteral("playlistTitle"));
  // The sheet closes on its own time once the playlist is saved.
  EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistTitleField")) == nullptr; }, 5000));
  snap("walk-08-playlist");

  // Its «Ещё» menu; its share menu and the sheet to send it to a chat; the
  // file dialog to add tracks, cancelled.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("playlistMore")));
  ASSERT_TRUE(waitUntil([&] { return anyMenuShown(); }, 5000));
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !anyMenuShown(); }, 5000));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("playlistShare")));
  QQuickItem* toChat = menuEntry(QStringLiteral("Отправить в чат…"));
  ASSERT_NE(toChat, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(toChat));
  ASSERT_NE(waitShown(QStringLiteral("musicSendSheet")), nullptr);
  ASSERT_NO_FATAL_FAILURE(escapeFrom(QStringLiteral("musicSendSheet")));
  useHomeFolder();
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("playlistAdd")));
  ASSERT_NE(waitShown(QStringLiteral("fileDialogListView"), 15000), nullptr) << "no file dialog";
  snap("walk-09-add-tracks");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(dialogButton(QStringLiteral("Отмена"))));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("fileDialogListView")) == nullptr; }, 5000));
}
