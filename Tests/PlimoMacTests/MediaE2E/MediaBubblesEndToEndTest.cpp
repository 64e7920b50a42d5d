// Media bubbles in the real window against the test server, with files
// made by GStreamer's test sources:
// - a video sent as a file carries the user's reaction as a chip over its
//   picture, put there from the row's hover toolbar and taken back by a
//   click on the chip, and no reactions row under it;
// - round videos from the contact: while the file is on its way the circle
//   shows a spinner with the size and length, the crossed-out speaker of
//   the place it holds to play muted, and takes no clicks; a fetch that
//   fails leaves the warning symbol; a fetched one shows its poster
//   frame, plays muted in place with the crossed-out speaker, and a click
//   makes it the one that plays with sound, grown to 320 points with its
//   ring; another click pauses it under the play glyph;
// - a round video whose fetch failed fetches its file again when it comes
//   back into sight;
// - a round video playing with sound stops being the one that plays when
//   newer messages push it out of the list, and gives its autoplay place back.

#include "../E2E/Support/AttachmentPeer.h"
#include "../E2E/Support/ChatMedia.h"
#include "../E2E/Support/ContactChatTest.h"
#include "../E2E/Support/WindowApp.h"
#include "../Media/Support/MediaFixtures.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "TestMain/TestPaths.h"

#include <QFile>
#include <QPointer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

class MediaBubblesEndToEnd : public ContactChatTest {};

namespace {

QPoint centreOf(QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The message row of `id` on screen.
QQuickItem* rowOf(const WindowApp& app, const std::string& id) {
  return app.shown(QString::fromStdString("row-" + id));
}

// The newest message of `kind` in the chat, once there is one with media.
std::optional<ChatMessage> newest(AppState& state, const ThreadID& chat, MessageKind kind, bool mine) {
  std::optional<ChatMessage> found;
  for (const ChatMessage& m : state.messageState()->messages(chat))
    if (m.kind == kind && m.isMine == mine && m.media) found = m;
  return found;
}

// The reaction frames the user's computer sent over its socket for the
// message of row id `rowId` (the server's id behind "srv:"), in order: the
// emoji, or "" for a reaction taken back.
std::vector<std::string> reactionsSent(TestServer& server, const std::string& rowId) {
  const std::string messageId = rowId.rfind("srv:", 0) == 0 ? rowId.substr(4) : rowId;
  std::vector<std::string> sent;
  for (const SocketEvent& event : server.socketEvents()) {
    if (event.kind != "in") continue;
    const auto frame = nlohmann::json::parse(event.data.constBegin(), event.data.constEnd(), nullptr, false);
    if (!frame.is_object() || frame.value("type", "") != "message_reaction") continue;
    const nlohmann::json& payload = frame["payload"];
    if (payload.value("message_id", "") != messageId) continue;
    sent.push_back(payload["emoji"].is_string() ? payload["emoji"].get<std::string>() : std::string());
  }
  return sent;
}

}  // namespace

TEST_F(MediaBubblesEndToEnd, AReactionOnAVideoSentAsAFileSitsOverItsPictureAndGoesWithAClick) {
  PLIMO_REQUIRE_ENCODERS();
  ClipSpec spec;
  spec.pattern = "ball";
  const QString clip = makeClip(folder.filePath(QStringLiteral("Мяч.mp4")), spec);

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  app.platform.filesToChoose = {clip.toStdString()};
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("attachButton")));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("attach-files")));
  ASSERT_TRUE(waitUntil([&] { return sentAttachments(*app.state, chat) == 1; }, 30000));
  const std::optional<ChatMessage> video = newest(*app.state, chat, MessageKind::file, true);
  ASSERT_TRUE(video);
  const std::string id = video->id.rawValue();
  QQuickItem* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = rowOf(app, id)) && findShownItem(row, "videoPoster"); }, 10000));
  EXPECT_EQ(findShownItem(row, "mediaPills"), nullptr) << "no reactions yet";

  // The pointer over the video brings the toolbar; its reaction button the
  // picker; a pick puts the chip over the picture's bottom left.
  QQuickItem* poster = findShownItem(row, "videoPoster");
  QTest::mouseMove(app.window, centreOf(poster));
  QQuickItem* react = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (react = findShownItem(row, "toolbar-react")) != nullptr; }, 5000));
  ASSERT_TRUE(app.clickWhenStill(react));
  QQuickItem* fire = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (fire = findShownItem(row, "pick-🔥")) != nullptr; }, 5000));
  ASSERT_TRUE(app.clickWhenStill(fire));
  QQuickItem* pills = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (pills = findShownItem(rowOf(app, id), "mediaPills")) != nullptr; }, 5000));
  row = rowOf(app, id);
  poster = findShownItem(row, "videoPoster");
  ASSERT_NE(findShownItem(pills, "chip-🔥"), nullptr);
  const QRectF chips = pills->mapRectToItem(poster, QRectF(0, 0, pills->width(), pills->height()));
  EXPECT_EQ(chips.left(), 8);
  EXPECT_EQ(chips.bottom(), poster->height() - 8);
  EXPECT_EQ(findShownItem(row, "reactionsRow"), nullptr) << "the video draws its reactions itself";
  EXPECT_TRUE(waitUntil([&] { return reactionsSent(server, id) == std::vector<std::string>{"🔥"}; }, 5000));
  // The toolbar leaves with the pointer before the picture is taken.
  QTest::mouseMove(app.window, QPoint(2, 2));
  EXPECT_TRUE(waitUntil([&] { return findShownItem(rowOf(app, id), "toolbar-react") == nullptr; }, 5000));
  app.window->grabWindow().save(outputDir() + "/e2e-video-reaction.png");

  // A click on the user's own chip takes the reaction back.
  ASSERT_TRUE(app.clickWhenStill(findShownItem(pills, "chip-🔥")));
  EXPECT_TRUE(waitUntil([&] { return findShownItem(rowOf(app, id), "mediaPills") == nullptr; }, 5000));
  EXPECT_TRUE(waitUntil([&] { return reactionsSent(server, id) == std::vector<std::string>{"🔥", ""}; }, 5000));
}

TEST_F(MediaBubblesEndToEnd, RoundVideosLoadFailShowTheirPosterAutoplayMutedAndGrowWhenClicked) {
  PLIMO_REQUIRE_ENCODERS();
  for (const QString& id : QStringList(CircleFeed::shared().autoplaying())) CircleFeed::shared().release(id);
  // Two seconds of a red square with sound: a round video as a phone makes it.
  ClipSpec spec;
  spec.width = 480;
  spec.height = 480;
  spec.pattern = "red";
  spec.muxer = "mp4mux";
  const QString clip = makeClip(folder.filePath(QStringLiteral("circle.mp4")), spec);
  const QByteArray file = bytesOnDisk(clip);
  ASSERT_FALSE(file.isEmpty());
  MediaPayload facts;
  facts.mime = "video/mp4";
  facts.durationMs = 2000;
  facts.width = 480;
  facts.height = 480;

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  // Her messages reach the computer only once its keys are published.
  ASSERT_TRUE(server.keysPublished(computer.deviceId));
  const auto circleOf = [&](const std::string& blob) { return shownCircleOf(app.window->contentItem(), blob); };
  const auto bubbleOf = [](CirclePlayerItem* player) { return player->parentItem(); };

  // The first one's file comes slowly and then not at all: meanwhile the
  // circle says how big and how long it is, then it warns.
  server.injectFault("GET", "/v1/attachments/*", 500, R"({"detail":"storage"})", 1,
                     nlohmann::json{{"delay_ms", 4000}});
  const std::string failing = await(world.sendContactAttachment(PayloadKind::videoCircle, file, facts));
  CirclePlayerItem* first = nullptr;
  ASSERT_TRUE(stepWorldUntil(world, [&] { return (first = circleOf(failing)) != nullptr; }));
  QQuickItem* loading = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (loading = findShownItem(bubbleOf(first), "circleLoading")) != nullptr; }, 5000));
  const QString label = findShownItem(loading, "circleLoadingText")->property("text").toString();
  EXPECT_EQ(label, QString::asprintf("%.0f КБ · 0:02", file.size() / 1024.0)) << label.toStdString();
  EXPECT_EQ(findShownItem(bubbleOf(first), "circlePlay"), nullptr) << "nothing to play yet";
  // It holds a place to play muted meanwhile, and its pill says so.
  EXPECT_TRUE(waitUntil([&] { return findShownItem(bubbleOf(first), "circleMuted") != nullptr; }, 3000))
      << CircleFeed::shared().autoplaying().join(',').toStdString();
  EXPECT_NE(findShownItem(bubbleOf(first), "circleLoading"), nullptr) << "the file came before the mark";
  app.window->grabWindow().save(outputDir() + "/e2e-circle-loading.png");
  ASSERT_TRUE(waitUntil([&] { return first->failed(); }, 15000));
  EXPECT_NE(findShownItem(bubbleOf(first), "circleFailed"), nullptr);
  EXPECT_EQ(findShownItem(bubbleOf(first), "circleLoading"), nullptr);
  // A click on it does nothing: not as it is delivered, nor by anything it
  // queued, nor by the time the next round video has arrived (below).
  app.click(first);
  drainPostedEvents();
  EXPECT_FALSE(app.state->player()->activeCircleID().has_value());

  // The second comes through: its poster, the red of the video, shows; it
  // plays muted in place with the crossed-out speaker and no play glyph.
  const std::string working = await(world.sendContactAttachment(PayloadKind::videoCircle, file, facts));
  CirclePlayerItem* second = nullptr;
  ASSERT_TRUE(stepWorldUntil(world, [&] { return (second = circleOf(working)) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return second->loaded() && second->hasPoster(); }, 20000));
  EXPECT_FALSE(app.state->player()->activeCircleID().has_value()) << "fetched before anything plays";
  ASSERT_TRUE(waitUntil([&] { return second->playing(); }, 10000))
      << CircleFeed::shared().autoplaying().join(',').toStdString();
  QQuickItem* bubble = bubbleOf(second);
  EXPECT_NE(findShownItem(bubble, "circleMuted"), nullptr);
  EXPECT_TRUE(waitUntil([&] { return findShownItem(bubble, "circlePlay") == nullptr; }, 2000));
  const QImage shown = app.window->grabWindow();
  const QColor middle = shown.pixelColor(centreOf(bubble));
  EXPECT_GT(middle.red(), 180) << middle.name().toStdString();
  EXPECT_LT(middle.green(), 80) << middle.name().toStdString();
  shown.save(outputDir() + "/e2e-circle-autoplay.png");

  // The corners of its square are not the circle: a click there does nothing.
  QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier, bubble->mapToScene(QPointF(6, 6)).toPoint());
  drainPostedEvents();
  EXPECT_FALSE(app.state->player()->activeCircleID().has_value());

  // A click makes it the one with sound: it grows to 320 points with its
  // ring, and the speaker is no longer crossed out.
  ASSERT_TRUE(app.clickWhenStill(bubble));
  ASSERT_TRUE(waitUntil([&] { return app.state->player()->activeCircleID().has_value(); }, 5000));
  EXPECT_EQ(app.state->player()->activeCircleID()->rawValue(), bubble->property("circleId").toString().toStdString());
  EXPECT_TRUE(waitUntil([&] { return bubble->width() == 320 && bubble->height() == 320; }, 5000)) << bubble->width();
  EXPECT_NE(findShownItem(bubble, "circleRing"), nullptr);
  EXPECT_EQ(findShownItem(bubble, "circleMuted"), nullptr);
  app.window->grabWindow().save(outputDir() + "/e2e-circle-active.png");
  // Another click pauses it under the play glyph.
  ASSERT_TRUE(app.clickWhenStill(bubble));
  EXPECT_TRUE(waitUntil([&] { return app.state->player()->circlePaused(); }, 5000));
  EXPECT_TRUE(waitUntil([&] { return findShownItem(bubble, "circlePlay") != nullptr; }, 5000));
}

TEST_F(MediaBubblesEndToEnd, ARoundVideoWhoseFileFailedIsFetchedAgainWhenItComesBackIntoSight) {
  PLIMO_REQUIRE_ENCODERS();
  for (const QString& id : QStringList(CircleFeed::shared().autoplaying())) CircleFeed::shared().release(id);
  ClipSpec spec;
  spec.width = 320;
  spec.height = 320;
  spec.pattern = "red";
  spec.muxer = "mp4mux";
  const QByteArray file = bytesOnDisk(makeClip(folder.filePath(QStringLiteral("circle.mp4")), spec));
  ASSERT_FALSE(file.isEmpty());
  MediaPayload facts;
  facts.mime = "video/mp4";
  facts.durationMs = 2000;
  facts.width = 320;
  facts.height = 320;

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  ASSERT_TRUE(server.keysPublished(computer.deviceId));
  // Enough texts for the list to scroll, then the round video, whose first
  // fetch fails.
  std::vector<MessagePayload> texts;
  for (int i = 0; i < 20; ++i) texts.push_back(MessagePayload::text("Строка " + std::to_string(i + 1)));
  await(world.contact().sendManyAsUser(world.people().userId, texts));
  server.injectFault("GET", "/v1/attachments/*", 500, R"({"detail":"storage"})", 1);
  const std::string blob = await(world.sendContactAttachment(PayloadKind::videoCircle, file, facts));
  QPointer<CirclePlayerItem> player;
  ASSERT_TRUE(stepWorldUntil(world, [&] { return (player = shownCircleOf(app.window->contentItem(), blob)) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return player->failed(); }, 15000));
  EXPECT_FALSE(player->loaded());

  // The trackpad takes it out of sight below the list's edge and back.
  QQuickItem* list = app.shown(QStringLiteral("messageList"));
  ASSERT_NE(list, nullptr);
  const auto inSight = [&] {
    CirclePlayerItem* shown = shownCircleOf(app.window->contentItem(), blob);
    return shown && shown->mapRectToItem(list, QRectF(0, 0, shown->width(), shown->height()))
                        .intersects(QRectF(0, 0, list->width(), list->height()));
  };
  // One step of `dy` points, waited on until the list has moved.
  const auto scroll = [&](int dy, bool first) {
    const double before = list->property("contentY").toDouble();
    const QPointF at = list->mapToScene(QPointF(list->width() - 12, list->height() / 2));
    const QPoint delta(0, dy);
    QWheelEvent event(at, app.window->mapToGlobal(at), delta, delta, Qt::NoButton, Qt::NoModifier,
                      first ? Qt::ScrollBegin : Qt::ScrollUpdate, false);
    QGuiApplication::sendEvent(app.window, &event);
    waitUntil([&] { return list->property("contentY").toDouble() != before; }, 500);
  };
  for (int turn = 0; turn < 20 && inSight(); ++turn) scroll(120, turn == 0);
  ASSERT_FALSE(inSight()) << "still on screen";
  for (int turn = 0; turn < 20 && !inSight(); ++turn) scroll(-120, turn == 0);
  ASSERT_TRUE(inSight());

  // Back in sight, it fetches its file again, which now comes.
  ASSERT_TRUE(waitUntil([&] {
    CirclePlayerItem* shown = shownCircleOf(app.window->contentItem(), blob);
    return shown && shown->loaded() && shown->hasPoster();
  }, 20000));
  app.window->grabWindow().save(outputDir() + "/e2e-circle-fetched-again.png");
}

TEST_F(MediaBubblesEndToEnd, ARoundVideoPushedOutOfTheListStopsPlayingAndGivesItsPlaceBack) {
  PLIMO_REQUIRE_ENCODERS();
  for (const QString& id : QStringList(CircleFeed::shared().autoplaying())) CircleFeed::shared().release(id);
  ClipSpec spec;
  spec.width = 320;
  spec.height = 320;
  spec.pattern = "red";
  spec.muxer = "mp4mux";
  spec.frames = 600;
  const QByteArray file = bytesOnDisk(makeClip(folder.filePath(QStringLiteral("circle.mp4")), spec));
  ASSERT_FALSE(file.isEmpty());
  MediaPayload facts;
  facts.mime = "video/mp4";
  facts.durationMs = 20000;
  facts.width = 320;
  facts.height = 320;

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  // Her messages reach the computer only once its keys are published.
  ASSERT_TRUE(server.keysPublished(computer.deviceId));
  const std::string blob = await(world.sendContactAttachment(PayloadKind::videoCircle, file, facts));
  QPointer<CirclePlayerItem> player;
  ASSERT_TRUE(stepWorldUntil(world, [&] { return (player = shownCircleOf(app.window->contentItem(), blob)) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return player->loaded(); }, 20000));
  QQuickItem* bubble = player->parentItem();
  const QString circleId = bubble->property("circleId").toString();

  // A click makes it the one that plays with sound; the strip over the chat
  // says so.
  ASSERT_TRUE(app.clickWhenStill(bubble));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("circleStrip")) != nullptr; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return player->playing(); }, 10000));

  // The contact writes on and on: the chat follows her texts, and the round
  // video leaves the list.
  std::vector<MessagePayload> texts;
  for (int i = 0; i < 40; ++i) texts.push_back(MessagePayload::text("Строка " + std::to_string(i + 1)));
  await(world.contact().sendManyAsUser(world.people().userId, texts));
  const auto lastShown = [&] {
    for (const ChatMessage& m : app.state->messageState()->messages(chat))
      if (m.body == "Строка 40") return rowOf(app, m.id.rawValue()) != nullptr;
    return false;
  };
  ASSERT_TRUE(stepWorldUntil(world, lastShown));
  QQuickItem* list = app.shown(QStringLiteral("messageList"));
  ASSERT_NE(list, nullptr);
  const auto circleInView = [&] {
    QQuickItem* row = app.shown("row-" + circleId);
    return row && row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()))
                      .intersects(QRectF(0, 0, list->width(), list->height()));
  };
  ASSERT_TRUE(waitUntil([&] { return !circleInView(); }, 10000)) << "still on screen";

  // Out of sight, it no longer plays: the strip goes, nothing is the round
  // video with sound, and its autoplay place is free again.
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("circleStrip")) == nullptr; }, 5000));
  app.window->grabWindow().save(outputDir() + "/e2e-circle-pushed.png");
  EXPECT_FALSE(app.state->player()->activeCircleID().has_value());
  EXPECT_FALSE(CircleFeed::shared().autoplaying().contains(circleId));
  EXPECT_TRUE(!player || !player->playing());
}
