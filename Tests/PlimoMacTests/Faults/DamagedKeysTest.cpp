// This computer's own keys damaged on disk while the app was closed: a key
// of the wrong length or a prekey id that is no number. The app starts, makes
// the damaged part anew, publishes its keys again, and the contact's next
// message shows in the window, without pairing the computer again.

#include "../E2E/Support/WindowApp.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoModels/Numbers.h"
#include "PlimoStore/Keychain.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace plimo;
using namespace plimo::test;

namespace damaged_keys {

namespace fs = std::filesystem;
using Account = Keychain::Account;

TEST(DamagedKeys, ADamagedKeyIsMadeAnewAndTheContactsMessagesArriveAgain) {
  struct Damage {
    const char* name;
    std::string_view account;
    std::string bytes;
  };
  const Damage damages[] = {
      {"identity key of 31 bytes", Account::deviceIdentitySeed, std::string(31, '\x5a')},
      {"signed prekey of 33 bytes", Account::deviceSpkPriv, std::string(33, '\x5a')},
      {"signed prekey id that is no number", Account::deviceSpkId, "12a"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    TestServer server;
    LocalWorld world(server);
    await(world.seed());
    const TestDevice computer = server.createDevice(world.people().userId);
    QTemporaryDir folder(outputDir() + QStringLiteral("/faults-keys-XXXXXX"));
    const ThreadID chat("peer:" + world.people().contactId);

    // A first start publishes the computer's keys; then the app is closed.
    {
      WindowApp app(server, folder, computer);
      ASSERT_TRUE(server.keysPublished(computer.deviceId));
      ASSERT_TRUE(waitUntil([&] { return app.state->session()->connection() == ConnectionState::online; }, 20000));
    }
    const fs::path file = folder.path().toStdString() + "/data/Plimo/secrets/" + std::string(damage.account);
    ASSERT_TRUE(fs::is_regular_file(file));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damage.bytes;

    WindowApp app(server, folder, computer);
    ASSERT_TRUE(app.showWithSidebar());
    ASSERT_TRUE(waitUntil([&] { return app.state->session()->connection() == ConnectionState::online; }, 20000));
    const std::string text = "Ключи на месте? " + std::string(damage.name);
    await(world.contact().sendAsUser(world.people().userId, MessagePayload::text(text)));

    // The message brings the chat into the list, and the open chat shows it.
    const QString row = QString::fromStdString("row-" + chat.rawValue());
    ASSERT_TRUE(waitUntil([&] { return app.shown(row) != nullptr; }, 30000));
    ASSERT_TRUE(app.clickWhenStill(row));
    EXPECT_TRUE(waitUntil([&] {
      for (const ChatMessage& m : app.state->messageState()->messages(chat))
        if (m.body == text) return app.shown(QString::fromStdString("row-" + m.id.rawValue())) != nullptr;
      return false;
    }, 15000));
    // The damaged part holds a usable value again.
    std::ifstream in(file, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (damage.account == Account::deviceSpkId)
      EXPECT_TRUE(parseDecimalInteger(stored).has_value()) << stored;
    else
      EXPECT_EQ(stored.size(), 32u);
  }
}

}  // namespace damaged_keys
