// A one-to-one send goes out only once the session steps it took are saved.
// A computer whose disk refused them and that later came back from what the
// disk held would send its next messages under counters its contact's
// devices and its own phone had already read, and they would refuse them.

#include "Support/EngineWorld.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace plimo::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> bodiesFrom(const PhoneDouble& phone, const std::string& sender) {
  std::vector<std::string> out;
  for (const MessagePayload& p : phone.payloadsFrom(sender)) out.push_back(p.body);
  return out;
}

std::vector<std::string> bodies(const std::vector<DirectInbound>& opened) {
  std::vector<std::string> out;
  for (const DirectInbound& r : opened)
    if (const auto* m = r.as<DirectInbound::Message>()) out.push_back(m->message.body);
  return out;
}

TEST(DirectSendSaving, ASendWhoseStepsCannotBeSavedStaysHereAndTheTryAfterReadsEverywhere) {
  EngineWorld world;
  TestUser& alice = world.addUser("alice");
  TestUser& bob = world.addUser("bob");
  alice.mac->sendText("bob", "один");
  ASSERT_EQ(bodies(bob.mac->receive()), std::vector<std::string>{"один"});
  bob.mac->sendText("alice", "ответ");
  ASSERT_EQ(bodies(alice.mac->receive()), std::vector<std::string>{"ответ"});
  ASSERT_EQ(await(alice.phone->receive()), 2);
  ASSERT_EQ(await(bob.phone->receive()), 2);

  // The disk refuses the session table (a folder stands where it goes).
  const fs::path table = world.folder.path() / "mac-bob" / "Plimo" / "secrets" / "ratchet_sessions";
  ASSERT_TRUE(fs::is_regular_file(table));
  const std::optional<Bytes> saved = bob.mac->secrets.getData(Keychain::Account::ratchetSessions);
  ASSERT_TRUE(saved);
  fs::remove(table);
  fs::create_directories(table / "in-the-way");
  EXPECT_THROW(bob.mac->sendText("alice", "два"), KeychainError);
  EXPECT_TRUE(alice.mac->pending().empty());
  EXPECT_EQ(await(bob.phone->receive()), 0);

  // Room again. The computer stops before its next try and comes back from
  // what the disk holds; then it sends.
  fs::remove_all(table);
  bob.mac->secrets.setData(*saved, Keychain::Account::ratchetSessions);
  bob.mac->restartMessenger();
  bob.mac->sendText("alice", "два");
  alice.mac->sendText("bob", "на два");
  bob.mac->sendText("alice", "три");

  EXPECT_EQ(bodies(alice.mac->receive()), (std::vector<std::string>{"два", "три"}));
  EXPECT_EQ(bodies(bob.mac->receive()), std::vector<std::string>{"на два"});
  await(alice.phone->receive());
  await(bob.phone->receive());
  EXPECT_EQ(bodiesFrom(*alice.phone, "bob"), (std::vector<std::string>{"ответ", "два", "три"}));
  EXPECT_EQ(bodiesFrom(*bob.phone, "bob"), (std::vector<std::string>{"ответ", "два", "три"}));
  EXPECT_TRUE(bob.mac->app.logLines("undecryptable").empty());
  EXPECT_TRUE(alice.mac->app.logLines("undecryptable").empty());
}

}  // namespace
}  // namespace plimo::test
