// A channel's owner acting on a post and its comment through the window, as
// a user does it, right after a start: the heart of a comment in the
// comments pane, the post's right-click menu with its «Реакция» submenu,
// «Изменить» and «Удалить у всех» (on a post that has a comment). Each action
// reaches the test server, the window shows what the server answered, and
// the app lives through each.

#include "Support/OwnedChannel.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::journeyci;
using Json = nlohmann::json;

TEST(ChannelActionsJourney, TheHeartOfACommentLikesItOnTheServerAndShowsItLiked) {
  OwnedChannel channel;
  const std::string postId = channel.post("Открылась новая библиотека");
  // A text long enough to live on the heap: a copy of a comment already
  // freed then reads garbage rather than a short string kept in place.
  const std::string commentId =
      channel.comment(postId, "Наконец-то! Запишусь в первый же день, как откроют читальный зал");
  ASSERT_TRUE(channel.start());
  ASSERT_TRUE(channel.openChannel());
  WindowApp& app = *channel.app;

  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("postCommentsRow")));
  QQuickItem* heart = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (heart = app.shown(QStringLiteral("commentHeart"))) != nullptr; }, 10000));
  EXPECT_EQ(heart->property("name").toString().toStdString(), "heart");
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("commentLike")));

  // The server has the like, and the row, redrawn from its answer, shows it.
  ASSERT_TRUE(waitUntil([&] { return channel.requested("PUT", "/v1/channels/comments/" + commentId + "/like"); },
                        10000));
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* shown = app.shown(QStringLiteral("commentHeart"));
    return shown && shown->property("name").toString() == QStringLiteral("heart.fill");
  }, 10000));
  EXPECT_EQ(textsUnder(app.shown(QStringLiteral("commentLike"))), "1|");
  app.window->grabWindow().save(outputDir() + "/journey-channel-comment-liked.png");
}

TEST(ChannelActionsJourney, AReactionChosenInThePostMenusSubmenuReachesTheServerAndShowsOnThePost) {
  OwnedChannel channel;
  const std::string postId = channel.post("Открылась новая библиотека");
  ASSERT_TRUE(channel.start());
  ASSERT_TRUE(channel.openChannel());
  WindowApp& app = *channel.app;

  ASSERT_TRUE(channel.openPostMenu());
  ASSERT_TRUE(channel.choose(QStringLiteral("Реакция")));
  ASSERT_TRUE(channel.choose(QStringLiteral("\u2764\uFE0F")));

  const std::string path = "/v1/channels/posts/" + postId + "/reaction";
  ASSERT_TRUE(waitUntil([&] { return channel.requested("PUT", path); }, 10000));
  EXPECT_EQ(channel.server.requests("PUT", path).front().json(), (Json{{"emoji", "\u2764\uFE0F"}}));
  // The post's chip: the heart, counted once, marked as the user's own.
  QQuickItem* chip = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (chip = app.shown(QStringLiteral("postReaction"))) != nullptr; }, 10000));
  EXPECT_EQ(textsUnder(chip), "\u2764\uFE0F|1|");
  EXPECT_TRUE(chip->property("modelData").toMap().value("mine").toBool());
}

TEST(ChannelActionsJourney, DeletingForEveryoneAPostWithACommentFromItsMenuRightAfterAStartKeepsTheAppRunning) {
  OwnedChannel channel;
  const std::string postId = channel.post("Открылась новая библиотека");
  channel.comment(postId, "Наконец-то!");
  ASSERT_TRUE(channel.start());
  ASSERT_TRUE(channel.openChannel());
  WindowApp& app = *channel.app;

  ASSERT_TRUE(channel.openPostMenu());
  // Whatever the script engine may collect while the menu is open, it
  // collects now, as it would sooner or later on its own.
  app.engine->collectGarbage();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(channel.choose(QStringLiteral("Удалить у всех")));

  ASSERT_TRUE(waitUntil([&] { return channel.requested("DELETE", "/v1/channels/posts/" + postId); }, 10000));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("postBody")) == nullptr; }, 10000));
  // The post's row and its menu are gone for good; the window goes on.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  app.engine->collectGarbage();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(app.text(QStringLiteral("channelTitle")), "Новости");
  EXPECT_TRUE(channel.server.requests("GET", "/v1/channels/posts/" + postId + "/comments").empty())
      << "the post's comments were opened; the menu was to be met right after a start";
}

// The chat list's row of the channel shows its newest post: after that post
// is edited, the new text; after it is deleted, the post before it.
TEST(ChannelActionsJourney, TheChannelsRowInTheChatListFollowsAnEditAndADeletionOfItsNewestPost) {
  OwnedChannel channel;
  channel.post("Во вторник отключат воду");
  const std::string newest = channel.post("Открылась новая библиотека");
  ASSERT_TRUE(channel.start());
  ASSERT_TRUE(channel.openChannel());
  WindowApp& app = *channel.app;
  const auto rowPreview = [&] {
    QQuickItem* row = app.shown(QStringLiteral("row-channel:news"));
    QQuickItem* preview = row ? findShownItem(row, QStringLiteral("rowPreview")) : nullptr;
    return preview ? preview->property("text").toString().toStdString() : std::string("<none>");
  };
  ASSERT_EQ(rowPreview(), "Открылась новая библиотека");
  // The shown text of the post that reads `body`.
  const auto postShowing = [&](const char* body) {
    return shownWithText(app.window->contentItem(), QStringLiteral("postBody"), QString::fromUtf8(body));
  };

  // «Изменить» on the newest post.
  QQuickItem* shownPost = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (shownPost = postShowing("Открылась новая библиотека")) != nullptr; }, 10000));
  QTest::mouseClick(app.window, Qt::RightButton, Qt::NoModifier, stillCentre(shownPost));
  ASSERT_TRUE(channel.choose(QStringLiteral("Изменить")));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("editBanner")) != nullptr; }, 5000));
  QTest::keyClick(app.window, Qt::Key_A, Qt::ControlModifier);
  for (const QChar c : QStringLiteral("Библиотека открыта до восьми"))
    QTest::sendKeyEvent(QTest::Click, app.window, Qt::Key_unknown, QString(c), Qt::NoModifier);
  QTest::keyClick(app.window, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return channel.requested("PATCH", "/v1/channels/posts/" + newest); }, 10000));
  EXPECT_TRUE(waitUntil([&] { return rowPreview() == "Библиотека открыта до восьми"; }, 10000)) << rowPreview();

  // «Удалить у всех» on it: the row falls back to the post before.
  ASSERT_TRUE(waitUntil([&] { return (shownPost = postShowing("Библиотека открыта до восьми")) != nullptr; }, 10000));
  QTest::mouseClick(app.window, Qt::RightButton, Qt::NoModifier, stillCentre(shownPost));
  ASSERT_TRUE(channel.choose(QStringLiteral("Удалить у всех")));
  ASSERT_TRUE(waitUntil([&] { return channel.requested("DELETE", "/v1/channels/posts/" + newest); }, 10000));
  EXPECT_TRUE(waitUntil([&] { return rowPreview() == "Во вторник отключат воду"; }, 10000)) << rowPreview();
}
