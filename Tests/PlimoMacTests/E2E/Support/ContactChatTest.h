#pragma once

// What every media end-to-end test starts from: the test server with the
// user and the contact made (each with a phone), a computer of the user's
// that the window signs in as, a folder for the window's data and the
// test's files, and the id of the chat with the contact.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace plimo::test {

class ContactChatTest : public ::testing::Test {
 protected:
  ContactChatTest() = default;
  // The people named otherwise (a contact with a long name, say).
  explicit ContactChatTest(LocalWorldPeople people) : world(server, std::move(people)) {}

  void SetUp() override {
    await(world.seed());
    computer = server.createDevice(world.people().userId);
  }

  TestServer server;
  LocalWorld world{server};
  TestDevice computer;
  QTemporaryDir folder{outputDir() + QStringLiteral("/e2e-XXXXXX")};
  const ThreadID chat{"peer:" + world.people().contactId};
};

}  // namespace plimo::test
