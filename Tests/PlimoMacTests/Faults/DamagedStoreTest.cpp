// A chat database damaged on disk while the app was closed, the three ways
// disks damage files: the app starts, says in the window what happened, keeps
// the damaged file for a support request, and shows the history again from
// what the server still holds: the backup the user's phone made of the chat
// and the messages that arrived while the app was closed.

#include "../E2E/Support/WindowApp.h"
#include "Harness/StoreDamage.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Platform/FirstFrame.h"
#include "PlimoStore/LocalStore.h"
#include "TestMain/TestPaths.h"

#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

using namespace plimo;
using namespace plimo::test;

namespace damaged_store {

namespace fs = std::filesystem;

constexpr int kHistory = 150;
constexpr int kWhileClosed = 5;

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Opens the first-frame gate when the test leaves, whichever way.
struct GateOpenedAfter {
  ~GateOpenedAfter() { FirstFrame::open(); }
};

TEST(DamagedStore, IsSetAsideReplacedAndRefilledFromTheServerWithANoticeInTheWindow) {
  // The app checks the file after the window's first frame; a process
  // without that gate (a tool) checks it at the open.
  for (const bool checkedAfterFirstFrame : {true, false})
  for (const StoreDamage damage :
       {StoreDamage::bytesInTheMiddle, StoreDamage::cutInHalf, StoreDamage::headerOverwritten}) {
    SCOPED_TRACE(std::string(damageName(damage)) + (checkedAfterFirstFrame ? ", checked after the first frame" : ""));
    TestServer server;
    LocalWorld world(server);
    await(world.seed());
    const TestDevice computer = server.createDevice(world.people().userId);
    QTemporaryDir folder(outputDir() + QStringLiteral("/faults-XXXXXX"));
    const ThreadID chat("peer:" + world.people().contactId);
    // The account's backup key, as sign-in stores it from the phone's grant.
    const auto pairedWithBackupKey = [&](AppEnvironment& env) {
      env.secrets.setData(world.accountKeys().backupKey, Keychain::Account::backupKey);
    };
    const fs::path storeFolder = folder.path().toStdString() + "/data/PlimoMac";
    const fs::path database = storeFolder / LocalStore::kFileName;

    // A history with the contact, stored by the app and closed cleanly.
    std::vector<ChatMessage> history;
    {
      WindowApp app(server, folder, computer, QSize(1180, 760), pairedWithBackupKey);
      ASSERT_TRUE(waitUntil([&] { return app.state->session()->connection() == ConnectionState::online; }, 20000));
      // Her messages reach the computer only once its keys are published.
      ASSERT_TRUE(server.keysPublished(computer.deviceId));
      std::vector<MessagePayload> texts;
      for (int i = 0; i < kHistory; ++i)
        texts.push_back(MessagePayload::text("Сообщение " + std::to_string(i) + ": " +
                                             std::string(40, 'x') + " — история, которую нельзя терять"));
      await(world.contact().sendManyAsUser(world.people().userId, texts));
      ASSERT_TRUE(waitUntil([&] {
        return app.state->store() && app.state->store()->listMessages(chat, -1).size() == kHistory;
      }, 60000));
      history = app.state->store()->listMessages(chat, -1);
    }

    // While the app is closed: the user's phone backs the chat up, the
    // contact writes a few more, and the database is damaged.
    for (int turn = 0; turn < 20 && world.backedUpMessages() < static_cast<std::size_t>(kHistory); ++turn)
      await(world.step(), 45000);
    ASSERT_EQ(world.backedUpMessages(), static_cast<std::size_t>(kHistory));
    std::vector<std::string> later;
    for (int i = 0; i < kWhileClosed; ++i) {
      later.push_back("Пока тебя не было, " + std::to_string(i));
      await(world.contact().sendAsUser(world.people().userId, MessagePayload::text(later.back())));
    }
    damageStoreFile(database, damage);
    const std::string damagedBytes = readAll(database);

    GateOpenedAfter gateOpenedAfter;
    if (checkedAfterFirstFrame) FirstFrame::hold();
    WindowApp app(server, folder, computer, QSize(1180, 760), pairedWithBackupKey);
    ASSERT_NE(app.window, nullptr);
    app.window->show();
    if (checkedAfterFirstFrame) {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window));
      FirstFrame::open();
    }

    // The window says what happened.
    ASSERT_TRUE(waitUntil([&] { return app.shown("storeNotice") != nullptr; }, 15000));
    EXPECT_EQ(app.text("storeNoticeTitle"), "База чатов на этом компьютере была повреждена");
    EXPECT_NE(app.text("storeNoticeText").find("сохранён для службы поддержки"), std::string::npos);

    // The damaged file is kept as it was, owner-only, beside a fresh store.
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(storeFolder / "damaged"))
      if (entry.path().extension() == ".sqlite") kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readAll(kept[0]), damagedBytes);
    // Nothing was written to it, not even to its log.
    const fs::path keptLog = kept[0].string() + "-wal";
    EXPECT_TRUE(!fs::exists(keptLog) || fs::file_size(keptLog) == 0);
    EXPECT_EQ(modeOf(kept[0]), 0600u);
    EXPECT_EQ(modeOf(storeFolder / "damaged"), 0700u);
    EXPECT_EQ(modeOf(database), 0600u);

    // The history comes back: the backup's messages and the ones that
    // waited on the server, each once.
    ASSERT_TRUE(waitUntil([&] {
      return app.state->store() &&
             app.state->store()->listMessages(chat, -1).size() == static_cast<std::size_t>(kHistory + kWhileClosed);
    }, 60000)) << (app.state->store() ? app.state->store()->listMessages(chat, -1).size() : 0) << " messages";
    std::set<std::string> bodies;
    for (const ChatMessage& m : app.state->store()->listMessages(chat, -1)) bodies.insert(m.body);
    EXPECT_EQ(bodies.size(), static_cast<std::size_t>(kHistory + kWhileClosed));
    EXPECT_TRUE(bodies.count(history.front().body));

    // In the window: the chat is listed, and opening it shows the newest
    // message, which arrived while the app was closed.
    ASSERT_TRUE(app.clickWhenStill(QString::fromStdString("row-" + chat.rawValue())));
    ASSERT_TRUE(waitUntil([&] {
      for (const ChatMessage& m : app.state->messageState()->messages(chat))
        if (m.body == later.back()) return app.shown(QString::fromStdString("row-" + m.id.rawValue())) != nullptr;
      return false;
    }, 15000));
    app.window->grabWindow().save(outputDir() + "/faults-damaged-store.png");

    // Read and closed, the notice goes.
    ASSERT_TRUE(app.click(QStringLiteral("storeNoticeClose")));
    EXPECT_TRUE(waitUntil([&] { return app.shown("storeNotice") == nullptr; }, 5000));
  }
}

}  // namespace damaged_store
