// A channel post from composer to a subscriber's feed on the test server,
// through the channel screens' own view logic: the owner stages a photo and
// publishes it with a caption; a subscriber's screen shows the post with its
// photo (downloaded and decrypted), reacts and comments from the comments
// pane; both screens then show the reaction and the comment count.

#include "../State/Support/StateWorld.h"
#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Views/Channels/ChannelScreen.h"
#include "PlimoMac/Views/Channels/CommentsPaneView.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// A signed-in state of `device` on `server`, with its channel screen.
struct ChannelClient {
  ChannelClient(const TestServer& server, const TestDevice& device) {
    world.server = ServerConfig(server.apiBase(), server.wsURL());
    world.bootSignedIn(device.userId, device.token);
    world.settle();
    screen.setState(world.state.get());
    screen.setThreadId(QStringLiteral("channel:news"));
    screen.appear();
  }
  ~ChannelClient() { screen.disappear(); }

  AppState& state() { return *world.state; }
  QList<QVariantMap> rows() {
    QList<QVariantMap> all;
    for (int i = 0; i < screen.posts()->count(); ++i) all.append(screen.posts()->row(i));
    return all;
  }

  StateWorld world;
  ChannelScreenLogic screen;
};

}  // namespace

TEST(ChannelEndToEnd, APhotoPostByTheOwnerReachesASubscriberWithItsReactionAndComment) {
  // Blob ids repeat across test servers; an earlier test's picture must not answer.
  Thumbnails::clear();
  TestServer server;
  const TestDevice owner = server.createAccount("owner-user");
  const TestDevice reader = server.createAccount("reader-user");
  server.hook("POST", QStringLiteral("/test/channels"),
              Json{{"channel_id", "news"},
                   {"name", "Новости"},
                   {"owner_user_id", owner.userId},
                   {"subscriber_ids", Json::array({reader.userId})}});

  ChannelClient admin(server, owner);
  ASSERT_TRUE(waitUntil([&] { return admin.screen.mayPost(); }));

  // The owner publishes a photo with a caption from the composer.
  QTemporaryDir folder;
  const QString photo = folder.filePath("Закат.png");
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(QColor("#e07a3f"));
  ASSERT_TRUE(image.save(photo));
  admin.screen.addFiles({photo});
  admin.screen.setDraft("Закат над заливом");
  admin.screen.send();
  EXPECT_TRUE(admin.screen.files().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return admin.rows().size() == 1; }));
  const QString postId = admin.rows()[0].value("id").toString();

  // The subscriber's feed shows it: the caption, one photo tile, no composer.
  ChannelClient member(server, reader);
  ASSERT_TRUE(waitUntil([&] { return member.rows().size() == 1; }));
  EXPECT_FALSE(member.screen.mayPost());
  EXPECT_TRUE(member.screen.isMember());
  const QVariantMap row = member.rows()[0];
  EXPECT_EQ(row.value("id").toString(), postId);
  EXPECT_EQ(row.value("body").toString().toStdString(), "Закат над заливом");
  const QVariantList tiles = row.value("tiles").toList();
  ASSERT_EQ(tiles.size(), 1);
  EXPECT_TRUE(row.value("single").toBool());
  EXPECT_DOUBLE_EQ(row.value("ratio").toDouble(), 64.0 / 48.0);

  // The photo itself: fetched, decrypted and decoded on the subscriber's side.
  const ChannelPostDTO post = member.state().channels()->channelPosts().at("news").at(0);
  const auto media = ChannelsState::mediaRef(post.media->at(0));
  ASSERT_TRUE(media);
  QImage shown;
  bool loaded = false;
  spawn(member.world.state.get(), [&](CancelToken) -> QCoro::Task<> {
    shown = co_await Thumbnails::image(*media, &member.world.state->mediaLoader(), 1280);
    loaded = true;
  });
  ASSERT_TRUE(waitUntil([&] { return loaded; }));
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.size(), QSize(64, 48));
  EXPECT_EQ(shown.pixelColor(10, 10), QColor("#e07a3f"));

  // The subscriber reacts with the second emoji of the menu and comments.
  member.screen.react(postId, "🔥");
  ASSERT_TRUE(waitUntil([&] {
    const QVariantList chips = member.rows()[0].value("reactions").toList();
    return chips.size() == 1 && chips[0].toMap().value("mine").toBool();
  }));
  member.screen.openComments(postId);
  CommentsPaneLogic pane;
  pane.setState(member.world.state.get());
  pane.appear();
  ASSERT_TRUE(waitUntil([&] { return pane.listState() == "empty"; }));
  pane.setDraft("Красиво!");
  pane.send();
  ASSERT_TRUE(waitUntil([&] {
    const auto& rows = pane.comments()->rows();
    return rows.size() == 1 && rows[0].value("commentState").toString() == "published";
  }));
  EXPECT_TRUE(pane.comments()->rows()[0].value("mine").toBool());

  // The owner's feed, reloaded, shows both.
  spawn(admin.world.state.get(),
        [&](CancelToken) -> QCoro::Task<> { co_await admin.state().channels()->loadChannel("news", false); });
  ASSERT_TRUE(waitUntil([&] {
    const QVariantMap r = admin.rows()[0];
    const QVariantList chips = r.value("reactions").toList();
    return chips.size() == 1 && r.value("commentsLabel").toString() == QStringLiteral("1 комментарий");
  }));
  const QVariantMap chip = admin.rows()[0].value("reactions").toList()[0].toMap();
  EXPECT_EQ(chip.value("emoji").toString().toStdString(), "🔥");
  EXPECT_EQ(chip.value("count").toInt(), 1);
  EXPECT_FALSE(chip.value("mine").toBool());
}
