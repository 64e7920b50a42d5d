// Tags and embedded artwork of real audio files made during the test, and
// the cover pictures made from image files.

#include "../Music/AudioFixtures.h"
#include "../Music/MusicTestWorld.h"

#include "PlimoMac/Services/Music/MusicTags.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <zlib.h>

using namespace plimo;
using namespace plimo::test;

namespace {

QString writeImage(const QString& path, int width, int height, const char* format,
                   QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  // A dark left half tells the orientation apart after decoding.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width / 2; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  QImageWriter writer(path, format);
  writer.setTransformation(transform);
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return path;
}

// A PNG whose header claims a huge picture; its pixels are never written.
QString hugePNGHeader(const QString& path, quint32 side) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr("IHDR");
  for (quint32 v : {side, side}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.append(static_cast<char>((v >> shift) & 0xFF));
  }
  ihdr.append("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  const auto append32 = [&png](quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.append(static_cast<char>((v >> shift) & 0xFF));
  };
  append32(13);
  png.append(ihdr);
  append32(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), ihdr.size())));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(png);
  return path;
}

class MusicMedia : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return folder.path() + "/" + name; }
  QTemporaryDir folder;
};

}  // namespace

TEST_F(MusicMedia, TagsGiveTitleArtistDurationAndArtwork) {
  const Bytes picture = solidJPEG(64, 64, Qt::red);
  ASSERT_TRUE(makeTone(path("tagged.mp3"), 2000, ToneFormat::mp3,
                       {.title = std::string("  Песня  "), .artist = std::string("Группа"), .picture = picture}));
  const MusicTags tags = await(MusicTags::of(path("tagged.mp3")));
  EXPECT_EQ(tags.title, "Песня");
  EXPECT_EQ(tags.artist, "Группа");
  // The MP3 encoder pads the stream by a frame or two.
  EXPECT_NEAR(static_cast<double>(tags.durationMs), 2000.0, 150.0);
  ASSERT_TRUE(tags.artwork);
  EXPECT_EQ(*tags.artwork, picture);

  ASSERT_TRUE(makeTone(path("blank.mp3"), 500, ToneFormat::mp3, {.title = std::string(" \n\t ")}));
  const MusicTags blank = MusicTags::read(path("blank.mp3"));
  EXPECT_FALSE(blank.title);
  EXPECT_FALSE(blank.artwork);

  ASSERT_TRUE(makeTone(path("plain.ogg"), 1000, ToneFormat::opus));
  EXPECT_NEAR(static_cast<double>(MusicTags::read(path("plain.ogg")).durationMs), 1000.0, 50.0);
  ASSERT_TRUE(makeTone(path("plain.wav"), 1500, ToneFormat::wav));
  EXPECT_NEAR(static_cast<double>(MusicTags::read(path("plain.wav")).durationMs), 1500.0, 50.0);

  // Files that are not audio (or not there) give nothing and 0.
  QFile text(path("notes.mp3"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("just text");
  text.close();
  for (const QString& name : {QStringLiteral("notes.mp3"), QStringLiteral("missing.mp3")}) {
    const MusicTags none = MusicTags::read(path(name));
    EXPECT_FALSE(none.title);
    EXPECT_EQ(none.durationMs, 0);
  }
}

TEST_F(MusicMedia, ArtworkIsExtractedOnceAndMissingArtworkIsRemembered) {
  MusicFiles files(path("PlimoMusic"));
  const Bytes picture = solidJPEG(32, 32, Qt::blue);
  ASSERT_TRUE(makeTone(path("PlimoMusic/withart.mp3"), 300, ToneFormat::mp3, {.picture = picture}));
  const auto art = await(files.artwork("withart"));
  ASSERT_TRUE(art);
  QFile stored(*art);
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  const QByteArray bytes = stored.readAll();
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), picture);

  ASSERT_TRUE(makeTone(path("PlimoMusic/bare.mp3"), 300, ToneFormat::mp3));
  EXPECT_FALSE(await(files.artwork("bare")));
  EXPECT_TRUE(QFileInfo::exists(path("PlimoMusic/bare.none")));
  // The marker answers without reading the audio again: even audio that has
  // artwork now is not looked at.
  ASSERT_TRUE(makeTone(path("PlimoMusic/bare.mp3"), 300, ToneFormat::mp3, {.picture = picture}));
  EXPECT_FALSE(await(files.artwork("bare")));
}

TEST_F(MusicMedia, CoversAreUprightJPEGsOfAtMost1024Pixels) {
  struct Case {
    const char* name;
    int width, height;
    const char* format;
    QImageIOHandler::Transformations transform;
    QSize expected;
  };
  const std::vector<Case> cases{
      {"large.png", 4000, 3000, "png", QImageIOHandler::TransformationNone, QSize(1024, 768)},
      {"small.png", 300, 200, "png", QImageIOHandler::TransformationNone, QSize(300, 200)},
      // A panorama longer than 16,000 pixels is a cover like any other.
      {"panorama.png", 20000, 400, "png", QImageIOHandler::TransformationNone, QSize(1024, 20)},
      // Stored landscape with the "rotate 90°" orientation: shown in portrait.
      {"portrait.jpg", 400, 200, "jpeg", QImageIOHandler::TransformationRotate90, QSize(200, 400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto jpeg = MusicLibrary::coverJPEG(writeImage(path(c.name), c.width, c.height, c.format, c.transform));
    ASSERT_TRUE(jpeg);
    const QByteArray data(reinterpret_cast<const char*>(jpeg->data()), static_cast<qsizetype>(jpeg->size()));
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);  // the bytes themselves are upright
    const QImage decoded = reader.read();
    EXPECT_EQ(decoded.size(), c.expected);
    EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
    if (c.transform == QImageIOHandler::TransformationRotate90) {
      // The dark half was on the left; turned clockwise it is on top.
      EXPECT_LT(qGray(decoded.pixel(100, 20)), 60);
      EXPECT_GT(qGray(decoded.pixel(100, 380)), 200);
    }
  }

  QFile text(path("text.jpg"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a picture");
  text.close();
  EXPECT_FALSE(MusicLibrary::coverJPEG(path("text.jpg")));
  // A header that claims 30000 × 30000 pixels is refused before decoding.
  EXPECT_FALSE(MusicLibrary::coverJPEG(hugePNGHeader(path("bomb.png"), 30000)));
}
