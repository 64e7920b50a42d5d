// A voice message from the contact played to its end in the real window,
// with the audio going to a silent speaker of a private sound server: while
// it plays, its bubble shows the pause glyph and the strip over the chat
// says what plays; at its end the bubble is back at its start (the play
// glyph, the whole length, an empty waveform) and the strip has gone, so the
// next click plays the message again from its start and the one after that
// pauses it.

#include "../E2E/Support/AttachmentPeer.h"
#include "../E2E/Support/ChatMedia.h"
#include "../E2E/Support/ContactChatTest.h"
#include "../E2E/Support/WindowApp.h"
#include "../Media/Support/MediaFixtures.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

class VoicePlaybackEndToEnd : public ContactChatTest {};

std::string textIn(QQuickItem* item, const char* name) {
  QQuickItem* found = item ? findShownItem(item, QString::fromUtf8(name)) : nullptr;
  return found ? found->property("text").toString().toStdString() : "<none>";
}

}  // namespace

TEST_F(VoicePlaybackEndToEnd, AVoiceMessagePlayedToItsEndIsBackAtItsStart) {
  PLIMO_REQUIRE_ENCODERS();
  QString why;
  if (!SoundServer::shared(&why)) GTEST_SKIP() << "no private sound server: " << why.toStdString();
  // Two seconds of AAC in MPEG-4, as the recorder makes voice messages.
  const QByteArray file = bytesOnDisk(makeAudioOnly(folder.filePath(QStringLiteral("voice.m4a")), 86));
  ASSERT_FALSE(file.isEmpty());
  MediaPayload facts;
  facts.mime = "audio/mp4";
  facts.durationMs = 2000;
  facts.waveform = std::vector<double>{0.2, 0.6, 1.0, 0.4, 0.8, 0.3, 0.5, 0.9};

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  // Her messages reach the computer only once its keys are published.
  ASSERT_TRUE(server.keysPublished(computer.deviceId));
  const std::string blob = await(world.sendContactAttachment(PayloadKind::voice, file, facts));
  QQuickItem* row = nullptr;
  const auto voiceRow = [&] {
    for (const ChatMessage& m : app.state->messageState()->messages(chat))
      if (m.kind == MessageKind::voice && m.media && m.media->blobID == blob)
        return app.shown(QString::fromStdString("row-" + m.id.rawValue()));
    return static_cast<QQuickItem*>(nullptr);
  };
  ASSERT_TRUE(stepWorldUntil(world, [&] { return (row = voiceRow()) && playGlyphIn(row) == "play.fill"; }));
  EXPECT_EQ(textIn(row, "voiceTime"), "0:02");
  EXPECT_NE(findShownItem(row, QStringLiteral("unplayedDot")), nullptr);

  // A click plays it: the pause glyph, the dot gone, and the strip.
  ASSERT_TRUE(app.clickWhenStill(findShownItem(row, QStringLiteral("playButton"))));
  ASSERT_TRUE(waitUntil([&] { return playGlyphIn(voiceRow()) == "pause.fill"; }, 15000));
  QQuickItem* strip = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (strip = app.shown(QStringLiteral("voiceStrip"))) != nullptr; }, 5000));
  EXPECT_EQ(playGlyphIn(strip), "pause.fill");
  EXPECT_EQ(textIn(strip, "voiceTitle"), "Голосовое сообщение");
  EXPECT_EQ(findShownItem(voiceRow(), QStringLiteral("unplayedDot")), nullptr);
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("audioStrip"))->height() == 40; }, 5000));
  app.window->grabWindow().save(outputDir() + "/e2e-voice-playing.png");

  // It plays to its end and stands at its start again: the play glyph, the
  // whole length, nothing of the waveform played, and no strip.
  ASSERT_TRUE(waitUntil([&] { return playGlyphIn(voiceRow()) == "play.fill"; }, 15000));
  row = voiceRow();
  EXPECT_EQ(textIn(row, "voiceTime"), "0:02");
  EXPECT_EQ(findShownItem(row, QStringLiteral("waveform"))->property("progress").toDouble(), 0);
  // The strip has slid away, leaving nothing of its band.
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("audioStrip")) == nullptr; }, 5000));
  app.window->grabWindow().save(outputDir() + "/e2e-voice-ended.png");

  // The next click plays it again, from its start; the one after pauses it.
  ASSERT_TRUE(app.clickWhenStill(findShownItem(row, QStringLiteral("playButton"))));
  ASSERT_TRUE(waitUntil([&] { return playGlyphIn(voiceRow()) == "pause.fill"; }, 15000));
  ASSERT_TRUE(waitUntil([&] { return (strip = app.shown(QStringLiteral("voiceStrip"))) != nullptr; }, 5000));
  EXPECT_EQ(playGlyphIn(strip), "pause.fill");
  ASSERT_TRUE(app.clickWhenStill(findShownItem(voiceRow(), QStringLiteral("playButton"))));
  EXPECT_TRUE(waitUntil([&] { return playGlyphIn(voiceRow()) == "play.fill" && playGlyphIn(strip) == "play.fill"; }, 5000));
  // The strip's time line sits beside its controls, on the strip.
  const std::string paused = textIn(strip->parentItem(), "voiceTime");
  EXPECT_TRUE(paused.starts_with("0:0") && paused.ends_with(" / 0:02")) << paused;
}

