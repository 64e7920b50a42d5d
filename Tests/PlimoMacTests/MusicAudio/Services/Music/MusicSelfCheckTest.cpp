// The launch-time music self-check over real files on the private sound
// server: its three lines, its single FAILED line, and no file left behind.

#include "../Music/AudioFixtures.h"
#include "Harness/Await.h"
#include "Harness/SoundServer.h"
#include "PlimoMac/Services/Music/MusicSelfCheck.h"
#include "PlimoMac/Services/Music/MusicTags.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using plimo::test::SoundServer;

// Runs the music self-check on generated audio files and compares the lines it prints with what
// the files hold. Each test makes or names an input in a temporary folder, passes it to the check
// together with a cache path in that folder, and collects the lines through a callback. A good
// file yields three lines (sealing, tags, playback), a failure one FAILED line. Most tests then
// look in the cache for selfcheck files left over, whether the check succeeded or not.
class MusicSelfCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    if (!SoundServer::shared(&why)) GTEST_SKIP() << "no private sound server: " << why.toStdString();
    // Only the path is set, the folder is not created, which lets the link test put a symbolic
    // link there first.
    cache = folder.filePath(QStringLiteral("PlimoMusic"));
  }

  std::optional<QString> tone(const QString& name, const QString& encoder, const QString& tags) {
    QString why;
    const auto made = plimo::test::makeTone(folder.path(), name, 3.0, encoder, tags, &why);
    // A fatal assertion needs a void function, so the failure is recorded here and the empty
    // optional makes the caller's ASSERT_TRUE end the test.
    if (!made) ADD_FAILURE() << why.toStdString();
    return made;
  }

  QStringList run(const QString& path) {
    QStringList lines;
    // The callback writes to a local list by reference, so the check is awaited to its end before
    // the list is returned.
    plimo::test::await(plimo::MusicSelfCheck::run(path, cache, [&](const QString& line) { lines << line; }));
    return lines;
  }

  QStringList leftBehind() const {
    // A cache folder that does not exist lists as empty too, so a check that failed before
    // creating it passes.
    return QDir(cache).entryList({QStringLiteral("selfcheck-*")}, QDir::Files | QDir::Hidden);
  }

  // Holds both the inputs and the cache, and deletes them when the test ends.
  QTemporaryDir folder;
  QString cache;
};

TEST_F(MusicSelfCheckTest, ATaggedMp3SealsOpensAndPlaysMuted) {
  const auto path = tone(QStringLiteral("tone.mp3"), QStringLiteral("lamemp3enc ! id3v2mux"),
                         QStringLiteral("title=Tone,artist=Generator"));
  ASSERT_TRUE(path);
  const QStringList lines = run(*path);
  ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();

  // The <id> is literal text: the line shows a placeholder and the extension, not the file's name.
  const auto first = QRegularExpression(
                         QStringLiteral("^music-check: file=<id>\\.mp3 sealed=(\\d+)b plain=(\\d+)b identical=true$"))
                         .match(lines[0]);
  ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
  // Sealing adds exactly 28 bytes, so a plain size of 50000 must be printed with a sealed size of
  // 50028.
  EXPECT_EQ(first.captured(1).toLongLong() - first.captured(2).toLongLong(), 28);
  EXPECT_EQ(first.captured(2).toLongLong(), QFileInfo(*path).size());

  // The length is the one the file's tags tell, as the library reads them
  // at upload, not what the player has learned of it so far.
  const std::int64_t tagged = plimo::MusicTags::read(*path).durationMs;
  EXPECT_NEAR(static_cast<double>(tagged), 3000, 150);
  EXPECT_EQ(lines[1], QStringLiteral("music-check: title=Tone artist=Generator duration=%1ms cover=false").arg(tagged));

  const auto third =
      QRegularExpression(QStringLiteral("^music-check: playing=true position=(\\d+)ms of (\\d+)ms$")).match(lines[2]);
  ASSERT_TRUE(third.hasMatch()) << lines[2].toStdString();
  EXPECT_GT(third.captured(1).toLongLong(), 0);  // it has moved, muted
  // Below the tone's 3000 ms, so the position was taken before the end of the track.
  EXPECT_LT(third.captured(1).toLongLong(), 3000);

  EXPECT_TRUE(leftBehind().isEmpty()) << leftBehind().join(QLatin1Char(' ')).toStdString();
  // Group and others may not list the folder and others may not enter it: mode 0700 passes, 0755
  // fails.
  EXPECT_EQ(QFile::permissions(cache) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther), 0);
}

// Tags with spaces and tabs around them are printed trimmed.
TEST_F(MusicSelfCheckTest, TagsArePrintedTrimmed) {
  const QString path = folder.filePath(QStringLiteral("spaced.mp3"));
  ASSERT_TRUE(plimo::test::makeTone(path, 1500, plimo::test::ToneFormat::mp3,
                                    {.title = std::string("  Tone \t"), .artist = std::string("\tGenerator  ")}));
  const QStringList lines = run(path);
  ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
  // The prefix stops before the number, since only the trimming matters here.
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("music-check: title=Tone artist=Generator duration=")))
      << lines[1].toStdString();
  EXPECT_TRUE(leftBehind().isEmpty());
}

TEST_F(MusicSelfCheckTest, AnUntaggedWavShowsDashesAndNoCover) {
  const auto path = tone(QStringLiteral("plain.wav"), QStringLiteral("wavenc"), QString());
  ASSERT_TRUE(path);
  const QStringList lines = run(*path);
  ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("music-check: file=<id>.wav sealed="))) << lines[0].toStdString();
  const auto second =
      QRegularExpression(QStringLiteral("^music-check: title=- artist=- duration=(\\d+)ms cover=false$")).match(lines[1]);
  ASSERT_TRUE(second.hasMatch()) << lines[1].toStdString();
  // The bound is tighter than the 150 ms allowed for the MP3: 2960 passes, 2940 does not.
  EXPECT_NEAR(second.captured(1).toDouble(), 3000, 50);
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("music-check: playing=true position="))) << lines[2].toStdString();
  EXPECT_TRUE(leftBehind().isEmpty());  // the ".none" marker went too
}

// A picture in the tags is the track's cover, found through the cache as the
// music views find it; its extracted copy is removed with the rest.
TEST_F(MusicSelfCheckTest, AnEmbeddedPictureIsTheCover) {
  const QString path = folder.filePath(QStringLiteral("pictured.mp3"));
  ASSERT_TRUE(plimo::test::makeTone(path, 2000, plimo::test::ToneFormat::mp3,
                                    {.title = std::string("Tone"), .picture = plimo::test::solidJPEG(64, 64, Qt::red)}));
  const plimo::MusicTags tags = plimo::MusicTags::read(path);
  // Proves the picture can be read from the file itself, so a cover=false below would point at the
  // check and not at the fixture.
  ASSERT_TRUE(tags.artwork.has_value());
  const QStringList lines = run(path);
  ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
  // No artist was given to this file, so a dash stands in its place beside a real title.
  EXPECT_EQ(lines[1], QStringLiteral("music-check: title=Tone artist=- duration=%1ms cover=true").arg(tags.durationMs));
  EXPECT_TRUE(leftBehind().isEmpty()) << leftBehind().join(QLatin1Char(' ')).toStdString();
}

TEST_F(MusicSelfCheckTest, WhatCannotBeCheckedPrintsOneFailedLineAndLeavesNothing) {
  struct Case {
    const char* name;
    QString path;
  };
  const QString text = folder.filePath(QStringLiteral("notes.txt"));
  {
    // The inner scope closes the file, which flushes the text to disk before the check reads it.
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("это не музыка\n");
  }
  for (const Case& c : {Case{"a text file", text}, Case{"a missing file", folder.filePath(QStringLiteral("gone.mp3"))}}) {
    SCOPED_TRACE(c.name);
    const QStringList lines = run(c.path);
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("music-check: FAILED "))) << lines[0].toStdString();
    // Longer than the bare prefix, so some reason must follow FAILED.
    EXPECT_GT(lines[0].size(), QStringLiteral("music-check: FAILED ").size());
    EXPECT_TRUE(leftBehind().isEmpty());
  }
}

TEST_F(MusicSelfCheckTest, ACacheFolderThatIsALinkIsRefused) {
  const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  ASSERT_TRUE(QFile::link(elsewhere, cache));
  // This file is never created, yet the reason expected is the cache folder, so the folder's
  // refusal must win over the missing input.
  const QStringList lines = run(folder.filePath(QStringLiteral("whatever.mp3")));
  EXPECT_EQ(lines, QStringList{QStringLiteral("music-check: FAILED cacheUnavailable")});
  // Nothing may be written through the link into the folder it points to.
  EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

}  // namespace
