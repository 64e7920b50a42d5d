// The strip over the chat while its audio plays, pressed with the mouse in
// the real window, with the audio going to a silent speaker of a private
// sound server. A voice message from the contact: previous and next leave it
// playing (they move through the music queue, not a chat's messages), the
// disc pauses and resumes it, the title and the list button open the
// now-playing page beside the chat, and the close button stops it. Then a
// round video of hers: the disc pauses and resumes it, the middle grows it
// back after a click beside it made it small, and the cross stops it. The
// voice strip's running time keeps its width under a text font whose digits
// differ in width. At the narrowest pane (the window at its least width, the
// inspector open) and with a contact of a long name, both strips cut their
// texts short before the next-message badge, the stop button and the time.

#include "../E2E/Support/AttachmentPeer.h"
#include "../E2E/Support/ChatMedia.h"
#include "../E2E/Support/ContactChatTest.h"
#include "../E2E/Support/WindowApp.h"
#include "../Media/Support/MediaFixtures.h"
#include "../UI/Support/SteppedAnimations.h"
#include "../UI/Support/TextRoom.h"
#include "../UI/Support/UnevenDigitsFont.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace plimo;
using namespace plimo::test;

class AudioStripTest : public ContactChatTest {
 protected:
  using ContactChatTest::ContactChatTest;

  // Her round video, `seconds` of red, sent to the user; its blob's id, or
  // empty when the clip could not be made.
  std::string sendRedCircle(int seconds) {
    ClipSpec spec;
    spec.width = 320;
    spec.height = 320;
    spec.pattern = "red";
    spec.muxer = "mp4mux";
    spec.frames = seconds * 30;
    const QByteArray file = bytesOnDisk(makeClip(folder.filePath(QStringLiteral("circle.mp4")), spec));
    if (file.isEmpty()) return {};
    MediaPayload facts;
    facts.mime = "video/mp4";
    facts.durationMs = seconds * 1000;
    facts.width = 320;
    facts.height = 320;
    return await(world.sendContactAttachment(PayloadKind::videoCircle, file, facts));
  }
};

class ChatAudioStripEndToEnd : public AudioStripTest {};

class ChatAudioStripNarrow : public AudioStripTest {
 protected:
  ChatAudioStripNarrow() : AudioStripTest(longNames()) {}
  static LocalWorldPeople longNames() {
    LocalWorldPeople people;
    people.contactName = "Анна-Мария Константинопольская-Преображенская";
    return people;
  }
};

TEST_F(ChatAudioStripEndToEnd, EveryControlOfTheVoiceAndTheRoundVideoStrips) {
  PLIMO_REQUIRE_ENCODERS();
  QString why;
  if (!SoundServer::shared(&why)) GTEST_SKIP() << "no private sound server: " << why.toStdString();
  const QString uneven = unevenDigitsFamily();
  ASSERT_FALSE(uneven.isEmpty()) << "DejaVu Sans is not installed";
  const QFont textFont = QGuiApplication::font();
  QGuiApplication::setFont(QFont(uneven));
  const auto restoreFont = qScopeGuard([&] { QGuiApplication::setFont(textFont); });

  // Twenty seconds of AAC, long enough to outlast the presses.
  const QByteArray voiceFile = bytesOnDisk(makeAudioOnly(folder.filePath(QStringLiteral("voice.m4a")), 862));
  ASSERT_FALSE(voiceFile.isEmpty());
  MediaPayload voiceFacts;
  voiceFacts.mime = "audio/mp4";
  voiceFacts.durationMs = 20000;
  voiceFacts.waveform = std::vector<double>{0.2, 0.6, 1.0, 0.4, 0.8, 0.3, 0.5, 0.9};

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  // Her messages reach the computer only once its keys are published.
  ASSERT_TRUE(server.keysPublished(computer.deviceId));
  const std::string voiceBlob = await(world.sendContactAttachment(PayloadKind::voice, voiceFile, voiceFacts));
  const auto voiceRow = [&] {
    for (const ChatMessage& m : app.state->messageState()->messages(chat))
      if (m.kind == MessageKind::voice && m.media && m.media->blobID == voiceBlob)
        return app.shown(QString::fromStdString("row-" + m.id.rawValue()));
    return static_cast<QQuickItem*>(nullptr);
  };
  ASSERT_TRUE(stepWorldUntil(world, [&] { return playGlyphIn(voiceRow()) == "play.fill"; }));

  // Played from its bubble: the voice strip comes, playing.
  ASSERT_TRUE(app.clickWhenStill(findShownItem(voiceRow(), QStringLiteral("playButton"))));
  QQuickItem* strip = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    strip = app.shown(QStringLiteral("audioStrip"));
    return strip && strip->height() == 40 && findShownItem(strip, QStringLiteral("voiceStrip")) &&
           playGlyphIn(strip) == "pause.fill";
  }, 15000));
  const auto playing = app.state->player()->nowPlaying();
  ASSERT_TRUE(playing.has_value());
  // The title stands 12 after the next button: the strip's 6 and 6 more.
  QQuickItem* next = findShownItem(strip, QStringLiteral("voiceNext"));
  QQuickItem* title = findShownItem(strip, QStringLiteral("voiceTitle"));
  ASSERT_TRUE(next && title);
  EXPECT_EQ(title->mapToItem(next, QPointF(0, 0)).x() - next->width(), 12);
  const auto press = [&](const char* name) {
    QQuickItem* control = findShownItem(strip, QString::fromLatin1(name));
    ASSERT_NE(control, nullptr) << name;
    ASSERT_TRUE(app.clickWhenStill(control)) << name;
  };

  // Its time reads as far as it played of its length, in a font whose
  // digits keep one width.
  QQuickItem* time = findShownItem(strip, QStringLiteral("voiceTime"));
  ASSERT_NE(time, nullptr);
  EXPECT_TRUE(time->property("text").toString().endsWith(QStringLiteral(" / 0:20")))
      << time->property("text").toString().toStdString();
  const QFontMetricsF timeMetrics(time->property("font").value<QFont>());
  EXPECT_EQ(timeMetrics.horizontalAdvance(QStringLiteral("1:11")), timeMetrics.horizontalAdvance(QStringLiteral("8:48")));
  EXPECT_EQ(timeMetrics.horizontalAdvance(QStringLiteral("0:00")), timeMetrics.horizontalAdvance(QStringLiteral("8:48")));
  ASSERT_LT(QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("1:11")),
            QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("8:48")));

  // Previous and next: a voice message is no queue item, so it plays on.
  for (const char* name : {"voicePrevious", "voiceNext"}) {
    press(name);
    drainPostedEvents();
    EXPECT_EQ(app.state->player()->nowPlaying(), playing) << name;
    EXPECT_TRUE(app.state->player()->isPlaying()) << name;
    EXPECT_EQ(playGlyphIn(strip), "pause.fill") << name;
  }

  // The disc pauses it, its bubble with it, and plays it on.
  press("voicePlay");
  EXPECT_TRUE(waitUntil([&] { return playGlyphIn(strip) == "play.fill" && playGlyphIn(voiceRow()) == "play.fill"; }, 5000));
  press("voicePlay");
  EXPECT_TRUE(waitUntil([&] { return playGlyphIn(strip) == "pause.fill" && playGlyphIn(voiceRow()) == "pause.fill"; }, 5000));

  // The title, and then the list button, open the now-playing page beside
  // the chat; the list button is lit while it shows.
  QQuickItem* list = findShownItem(strip, QStringLiteral("voiceList"));
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->property("active").toBool());
  press("voiceTitlePart");
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("inspectorClose")) != nullptr; }, 5000));
  EXPECT_EQ(app.state->navigation()->inspectorMode(), InspectorMode::nowPlaying);
  EXPECT_TRUE(list->property("active").toBool());
  EXPECT_TRUE(waitUntil([&] {
    QQuickItem* column = app.shown(QStringLiteral("inspectorColumn"));
    return column && column->opacity() == 1;
  }, 5000));
  app.window->grabWindow().save(outputDir() + "/e2e-voice-strip-now-playing.png");
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("inspectorClose")));
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("inspectorClose")) == nullptr; }, 5000));
  EXPECT_FALSE(list->property("active").toBool());
  press("voiceList");
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("inspectorClose")) != nullptr; }, 5000));
  EXPECT_TRUE(list->property("active").toBool());
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("inspectorClose")));

  // The cross stops it: nothing plays, the strip goes, the bubble shows play.
  press("voiceClose");
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("audioStrip")) == nullptr; }, 5000));
  EXPECT_FALSE(app.state->player()->nowPlaying().has_value());
  EXPECT_FALSE(app.state->player()->isPlaying());
  EXPECT_EQ(playGlyphIn(voiceRow()), "play.fill");

  // A round video of hers, twenty seconds of red.
  const std::string circleBlob = sendRedCircle(20);
  ASSERT_FALSE(circleBlob.empty());
  QPointer<CirclePlayerItem> player;
  ASSERT_TRUE(stepWorldUntil(world, [&] {
    return (player = shownCircleOf(app.window->contentItem(), circleBlob)) != nullptr;
  }));
  ASSERT_TRUE(waitUntil([&] { return player->loaded(); }, 20000));
  QQuickItem* bubble = player->parentItem();

  // A click on it plays it with sound, grown, and brings the round video strip.
  ASSERT_TRUE(app.clickWhenStill(bubble));
  ASSERT_TRUE(waitUntil([&] {
    strip = app.shown(QStringLiteral("audioStrip"));
    return strip && strip->height() == 40 && findShownItem(strip, QStringLiteral("circleStrip")) && player->playing();
  }, 10000));
  EXPECT_EQ(playGlyphIn(strip), "pause.fill");
  EXPECT_TRUE(waitUntil([&] { return bubble->width() == 320; }, 5000)) << bubble->width();
  app.window->grabWindow().save(outputDir() + "/e2e-circle-strip.png");

  // The disc pauses it and plays it on.
  press("circleStripPlay");
  EXPECT_TRUE(waitUntil([&] { return playGlyphIn(strip) == "play.fill" && !player->playing(); }, 5000));
  EXPECT_TRUE(app.state->player()->circlePaused());
  press("circleStripPlay");
  EXPECT_TRUE(waitUntil([&] { return playGlyphIn(strip) == "pause.fill" && player->playing(); }, 5000));

  // A click on the list beside it makes it small; the strip's middle grows
  // it back.
  QQuickItem* messages = app.shown(QStringLiteral("messageList"));
  ASSERT_NE(messages, nullptr);
  const QPointF beside = bubble->mapToItem(messages, QPointF(bubble->width() + 160, bubble->height() / 2));
  QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier, messages->mapToScene(beside).toPoint());
  EXPECT_TRUE(waitUntil([&] { return bubble->width() == 220; }, 5000)) << bubble->width();
  press("circleStripMiddle");
  EXPECT_TRUE(waitUntil([&] { return bubble->width() == 320; }, 5000)) << bubble->width();
  EXPECT_FALSE(app.state->player()->circleCollapsed());

  // The cross stops it: the strip goes, and it is no longer the one playing.
  press("circleStripStop");
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("audioStrip")) == nullptr; }, 5000));
  EXPECT_FALSE(app.state->player()->activeCircleID().has_value());
  EXPECT_TRUE(waitUntil([&] { return bubble->width() == 220; }, 5000)) << bubble->width();

  // Played again, and then her voice message while it plays: the round
  // video's strip leaves upwards, fading, as the voice strip comes down into
  // its place, both at once, and the chat below keeps its place. Read on a
  // clock the test moves.
  ASSERT_TRUE(app.clickWhenStill(bubble));
  ASSERT_TRUE(waitUntil([&] {
    strip = app.shown(QStringLiteral("audioStrip"));
    return strip && strip->height() == 40 && findShownItem(strip, QStringLiteral("circleStrip"));
  }, 10000));
  std::vector<QQuickItem*> strips;
  std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    if (item->objectName() == QLatin1String("audioStrip")) strips.push_back(item);
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  collect(app.window->contentItem());
  ASSERT_EQ(strips.size(), 2u) << "the round video's strip and the voice strip, one over the other";
  QQuickItem* leaving = strips[0]->property("only").toString() == QLatin1String("circle") ? strips[0] : strips[1];
  QQuickItem* coming = leaving == strips[0] ? strips[1] : strips[0];
  QQuickItem* room = app.shown(QStringLiteral("audioStripRoom"));
  ASSERT_NE(room, nullptr);
  const auto content = [](QQuickItem* s) { return findItem(s, QStringLiteral("audioStripContent")); };
  ASSERT_TRUE(app.waitStill(findShownItem(voiceRow(), QStringLiteral("playButton"))));
  {
    SteppedAnimations clock(app.window);
    app.click(findShownItem(voiceRow(), QStringLiteral("playButton")));
    ASSERT_TRUE(waitUntil([&] { return coming->property("shown").toBool(); }, 10000)) << "the voice strip is asked for";
    clock.step(100);
    EXPECT_TRUE(leaving->isVisible() && coming->isVisible()) << "both strips while one hands over to the other";
    EXPECT_GT(content(leaving)->opacity(), 0.05);
    EXPECT_LT(content(leaving)->opacity(), 0.95);
    EXPECT_LT(content(leaving)->y(), -2) << "on its way up";
    EXPECT_GT(content(coming)->opacity(), 0.05);
    EXPECT_LT(content(coming)->opacity(), 0.95);
    EXPECT_LT(content(coming)->y(), -2) << "on its way down";
    EXPECT_EQ(room->height(), 40);
    clock.step(200);
    EXPECT_FALSE(leaving->isVisible());
    EXPECT_EQ(content(coming)->opacity(), 1);
    EXPECT_EQ(content(coming)->y(), 0);
    EXPECT_EQ(room->height(), 40);
  }
  EXPECT_TRUE(findShownItem(coming, QStringLiteral("voiceStrip")));
  EXPECT_FALSE(app.state->player()->activeCircleID().has_value());
  ASSERT_TRUE(app.clickWhenStill(findShownItem(coming, QStringLiteral("voiceClose"))));
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("audioStrip")) == nullptr; }, 5000));
}

TEST_F(ChatAudioStripNarrow, AtTheNarrowestPaneTheStripsCutTheirTextsShortBeforeTheBadgeAndTheTime) {
  PLIMO_REQUIRE_ENCODERS();
  QString why;
  if (!SoundServer::shared(&why)) GTEST_SKIP() << "no private sound server: " << why.toStdString();

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  ASSERT_TRUE(server.keysPublished(computer.deviceId));
  // The inspector opened from the header, and the window drawn in to its
  // least width: the pane is as narrow as it gets.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("infoButton")));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("inspectorColumn")) != nullptr; }, 5000));
  app.window->setWidth(app.window->minimumWidth());
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* pane = app.shown(QStringLiteral("detailPane"));
    return pane && pane->width() == 460;
  }, 5000));

  // Her round video, eight seconds of red, and a voice message after it.
  const std::string circleBlob = sendRedCircle(8);
  ASSERT_FALSE(circleBlob.empty());
  const QByteArray voiceFile = bytesOnDisk(makeAudioOnly(folder.filePath(QStringLiteral("voice.m4a")), 862));
  ASSERT_FALSE(voiceFile.isEmpty());
  MediaPayload voiceFacts;
  voiceFacts.mime = "audio/mp4";
  voiceFacts.durationMs = 20000;
  voiceFacts.waveform = std::vector<double>{0.2, 0.6, 1.0, 0.4};
  const std::string voiceBlob = await(world.sendContactAttachment(PayloadKind::voice, voiceFile, voiceFacts));
  QPointer<CirclePlayerItem> player;
  ASSERT_TRUE(stepWorldUntil(world, [&] {
    return (player = shownCircleOf(app.window->contentItem(), circleBlob)) != nullptr;
  }));
  ASSERT_TRUE(stepWorldUntil(world, [&] {
    for (const ChatMessage& m : app.state->messageState()->messages(chat))
      if (m.kind == MessageKind::voice && m.media && m.media->blobID == voiceBlob) return true;
    return false;
  }));
  ASSERT_TRUE(waitUntil([&] { return player->loaded(); }, 20000));

  // Played: the round video's strip. Its texts end 8 points, a flexible 8
  // and 8 again before the stop button, and, near the end with the voice
  // message next, before the badge that names it.
  ASSERT_TRUE(app.clickWhenStill(player->parentItem()));
  QQuickItem* strip = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    strip = app.shown(QStringLiteral("audioStrip"));
    return strip && strip->height() == 40 && findShownItem(strip, QStringLiteral("circleStrip"));
  }, 10000));
  const auto lastTextEnd = [&](std::initializer_list<const char*> names) {
    qreal end = 0;
    for (const char* name : names)
      if (QQuickItem* text = findShownItem(strip, QString::fromLatin1(name))) end = std::max(end, paintedBox(text).right());
    return end;
  };
  const auto cutShort = [&](const char* name) {
    QQuickItem* text = findShownItem(strip, QString::fromLatin1(name));
    if (!text) ADD_FAILURE() << name << " is not shown";
    return text && text->property("truncated").toBool();
  };
  const auto startOf = [&](const char* name) {
    QQuickItem* item = findShownItem(strip, QString::fromLatin1(name));
    return item ? sceneBox(item).left() : -1.0;
  };
  EXPECT_GE(startOf("circleStripStop") - lastTextEnd({"circleWho", "circleTimes"}), 24 - 0.5);
  for (const std::string& crossing : crossings(strip)) ADD_FAILURE() << "round video strip: " << crossing;
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* badge = findShownItem(strip, QStringLiteral("nextBadge"));
    return badge && badge->opacity() == 1;
  }, 15000)) << "no badge for the voice message next";
  EXPECT_TRUE(cutShort("circleWho"));
  EXPECT_GE(startOf("nextBadge") - lastTextEnd({"circleWho", "circleTimes"}), 24 - 0.5);
  for (const std::string& crossing : crossings(strip)) ADD_FAILURE() << "round video strip with the badge: " << crossing;
  app.window->grabWindow().save(outputDir() + "/e2e-narrow-circle-strip.png");

  // Her voice message, played from its bubble: the voice strip's title and
  // name end 6 points, a flexible 8 and 6 again before the time.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("circleStripStop")));
  QQuickItem* voiceRow = nullptr;
  for (const ChatMessage& m : app.state->messageState()->messages(chat))
    if (m.kind == MessageKind::voice && m.media && m.media->blobID == voiceBlob)
      voiceRow = app.shown(QString::fromStdString("row-" + m.id.rawValue()));
  ASSERT_NE(voiceRow, nullptr);
  ASSERT_TRUE(app.clickWhenStill(findShownItem(voiceRow, QStringLiteral("playButton"))));
  ASSERT_TRUE(waitUntil([&] {
    strip = app.shown(QStringLiteral("audioStrip"));
    return strip && strip->height() == 40 && findShownItem(strip, QStringLiteral("voiceStrip"));
  }, 15000));
  EXPECT_GE(startOf("voiceTime") - lastTextEnd({"voiceTitle", "voiceArtist"}), 20 - 0.5);
  EXPECT_TRUE(cutShort("voiceArtist"));
  for (const std::string& crossing : crossings(strip)) ADD_FAILURE() << "voice strip: " << crossing;
  app.window->grabWindow().save(outputDir() + "/e2e-narrow-voice-strip.png");
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("voiceClose")));
}
