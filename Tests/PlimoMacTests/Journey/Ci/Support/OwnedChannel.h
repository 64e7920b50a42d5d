#pragma once

// A channel the signed-in user owns, on the test server, with the window
// signed in as its owner: the journeys that act on channel posts, comments
// and the menus around them start from it. Everything the window shows
// comes from the server; every action goes through the window's own input.

#include "../../../E2E/Support/WindowApp.h"
#include "Harness/StillCentre.h"
#include "TestMain/TestPaths.h"

#include <QQmlApplicationEngine>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace plimo::test::journeyci {

// Every text shown under `root`, each followed by "|".
inline std::string textsUnder(QQuickItem* root) {
  if (!root || !root->isVisible()) return {};
  std::string all;
  if (root->inherits("QQuickText")) all += root->property("text").toString().toStdString() + "|";
  for (QQuickItem* child : root->childItems()) all += textsUnder(child);
  return all;
}

// The shown item under `root` named `name` whose `text` is `text`; null when
// none is.
inline QQuickItem* shownWithText(QQuickItem* root, const QString& name, const QString& text) {
  if (!root || !root->isVisible()) return nullptr;
  if (root->objectName() == name && root->property("text").toString() == text) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = shownWithText(child, name, text)) return found;
  return nullptr;
}

// The channel «Новости» (id "news") of the signed-in user, with a subscriber.
struct OwnedChannel {
  OwnedChannel() {
    me = server.createAccount("u-owner");
    reader = server.createAccount("u-reader");
    server.hook("POST", QStringLiteral("/test/channels"),
                nlohmann::json{{"channel_id", "news"},
                               {"name", "Новости"},
                               {"owner_user_id", me.userId},
                               {"subscriber_ids", nlohmann::json::array({reader.userId})}});
  }

  // A post by the owner, through the server's own route; its id.
  std::string post(const std::string& body) {
    return as(me, "POST", "/v1/channels/news/posts",
              nlohmann::json{{"body", body}, {"media", nlohmann::json::array()}, {"silent", false}})["post_id"];
  }
  // A comment of the subscriber on `postId`; its id.
  std::string comment(const std::string& postId, const std::string& body) {
    return as(reader, "POST", "/v1/channels/posts/" + postId + "/comments", nlohmann::json{{"body", body}})["comment_id"];
  }

  nlohmann::json as(const TestDevice& device, const QByteArray& method, const std::string& path,
                    const nlohmann::json& body) {
    const auto answer = server.call(method, QString::fromStdString(path), QByteArray::fromStdString(body.dump()),
                                    {{"Content-Type", "application/json"},
                                     {"Authorization", QByteArray::fromStdString("Bearer " + device.token)}});
    EXPECT_EQ(answer.status, 200) << path << ": " << answer.body.toStdString();
    return nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
  }

  // Starts the window signed in as the owner; false unless the channel's row shows.
  bool start() {
    app = std::make_unique<WindowApp>(server, folder, me);
    return app->showWithSidebar() &&
           waitUntil([&] { return app->shown(QStringLiteral("row-channel:news")) != nullptr; }, 15000);
  }
  // Opens the channel from its row in the chat list; false unless a post shows.
  bool openChannel() {
    return app->clickWhenStill(QStringLiteral("row-channel:news")) &&
           waitUntil([&] { return app->shown(QStringLiteral("postBody")) != nullptr; }, 15000);
  }

  // Right-clicks the first post's text; false unless its menu opened.
  bool openPostMenu() {
    QQuickItem* body = app->shown(QStringLiteral("postBody"));
    if (!body) return false;
    QTest::mouseClick(app->window, Qt::RightButton, Qt::NoModifier, stillCentre(body));
    return waitUntil([&] { return app->shown(QStringLiteral("menuItem-Копировать ссылку")) != nullptr; }, 5000);
  }

  // Clicks a shown menu entry once it has come to rest; false when none shows.
  bool choose(const QString& title) {
    QQuickItem* entry = nullptr;
    if (!waitUntil([&] { return (entry = app->shown(QStringLiteral("menuItem-") + title)) != nullptr; }, 5000))
      return false;
    QTest::mouseClick(app->window, Qt::LeftButton, Qt::NoModifier, settledCentre(entry));
    return true;
  }

  bool requested(const std::string& method, const std::string& path) {
    return !server.requests(method, path).empty();
  }

  TestServer server;
  TestDevice me;
  TestDevice reader;
  QTemporaryDir folder{outputDir() + QStringLiteral("/journey-channel-XXXXXX")};
  std::unique_ptr<WindowApp> app;
};

}  // namespace plimo::test::journeyci
