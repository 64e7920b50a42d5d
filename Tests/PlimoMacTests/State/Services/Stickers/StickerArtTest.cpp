// Sticker art: which bytes decode and how (formats, frame limit, delays,
// downsampling), the emoji placeholder, and art() with its id check and
// memory cache over a downloader on a temporary folder.

#include "Harness/Await.h"
#include "PlimoMac/Services/Stickers/StickerDownloads.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "Support/TinyGif.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Encodes into memory, so no test image has to exist on disk. A failed write is reported as a test
// failure but does not end the test, and whatever bytes were gathered are still returned.
QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
  return bytes;
}

// The fill matters: a new QImage of a given size has uninitialised pixels. Every pixel ends up
// opaque red.
QImage solid(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::red);
  return image;
}

// The ink box of a picture: every pixel that is not fully transparent.
QRect inkOf(const QImage& image) {
  // Starts as a null rectangle, and uniting that with a pixel's rectangle gives just that pixel. A
  // picture without ink therefore returns an empty box, which the caller checks before it measures
  // margins.
  QRect ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) ink |= QRect(x, y, 1, 1);
  return ink;
}

// A fresh id per test: the memory cache is shared by the whole process.
std::string freshID() {
  // The counter is padded to twelve digits, so the first call gives
  // 5717c4e2-0000-4000-8000-000000001001, which has the length and digits of a real sticker id.
  static int n = 0;
  return QStringLiteral("5717c4e2-0000-4000-8000-%1").arg(++n + 1000, 12, 10, QLatin1Char('0')).toStdString();
}

// Each test gets its own folder and downloader. The downloader is given no server client, so files
// placed with putFile are the only source of sticker bytes.
class StickerArtTest : public ::testing::Test {
 protected:
  // The file name is the bare id without an extension, which is where the downloader looks. The
  // file is closed when the helper returns, so a read right after it sees all bytes.
  void putFile(const std::string& id, const QByteArray& bytes) {
    QFile file(folder.path() + QLatin1Char('/') + QString::fromStdString(id));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // Must stay above the downloader, whose initialiser reads this folder's path.
  QTemporaryDir folder;
  StickerDownloads downloads{folder.path()};
};

}  // namespace

TEST(StickerDecode, FormatsBySignatureOnly) {
  const QImage picture = solid(40, 30);
  for (const char* format : {"png", "jpeg", "webp"}) {
    const StickerArtPtr art = StickerFiles::decode(encoded(picture, format), 64);
    ASSERT_NE(art, nullptr) << format;
    ASSERT_EQ(art->frames.size(), 1u) << format;
    EXPECT_EQ(art->frames[0].size(), QSize(40, 30)) << format;  // never scaled up
    EXPECT_EQ(art->delays, std::vector<double>{0.1}) << format;
    // The cost is the decoded size at four bytes a pixel, here 4800, however small the encoded
    // file was.
    EXPECT_EQ(art->cost(), 40 * 30 * 4);
  }
  // Formats Qt could read but stickers never come in are not even tried.
  EXPECT_EQ(StickerFiles::decode(encoded(picture, "bmp"), 64), nullptr);
  EXPECT_EQ(StickerFiles::decode(QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>"), 64), nullptr);
  // A complete PNG behind four other bytes is refused: the signature has to be at the very start.
  EXPECT_EQ(StickerFiles::decode(QByteArray::fromHex("1f8b0800") + encoded(picture, "png"), 64), nullptr);
  EXPECT_EQ(StickerFiles::decode(QByteArray(), 64), nullptr);
  // Eight signature bytes, seven of text and the literal's closing zero make the 16. The signature
  // alone gets the data as far as the decoder, and a failed decode also ends in null.
  EXPECT_EQ(StickerFiles::decode(QByteArray("\x89PNG\r\n\x1a\n broken", 16), 64), nullptr);
}

TEST(StickerDecode, FramesAreDownsampledToTheLongerSide) {
  // The longer side shrinks to the requested size and the other follows: 400x200 at 64 gives
  // 64x32. For 1000x3 the short side would be 0.19 pixels and is held at 1, since an image without
  // height would be empty.
  for (const auto& [w, h, pixel, expected] : {std::tuple{400, 200, 64, QSize(64, 32)},
                                               std::tuple{200, 400, 200, QSize(100, 200)},
                                               std::tuple{384, 384, 384, QSize(384, 384)},
                                               std::tuple{1000, 3, 64, QSize(64, 1)}}) {
    const StickerArtPtr png = StickerFiles::decode(encoded(solid(w, h), "png"), pixel);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->frames[0].size(), expected) << w << "x" << h << "@" << pixel;
  }
  const StickerArtPtr gif = StickerFiles::decode(tinyGif(300, 150, {{5, 1}, {5, 2}}), 200);
  ASSERT_NE(gif, nullptr);
  for (const QImage& frame : gif->frames) EXPECT_EQ(frame.size(), QSize(200, 100));
}

TEST(StickerDecode, AnimatedFramesAndTheirDelays) {
  // Each pair is a delay in hundredths of a second, or none, and a colour index. A 5 becomes 0.05
  // s and a 300 becomes 3 s, while a missing delay, 0 and 1 all become 0.1 s.
  const StickerArtPtr art =
      StickerFiles::decode(tinyGif(4, 4, {{std::nullopt, 1}, {1, 2}, {5, 3}, {300, 1}, {0, 2}, {2, 3}}), 64);
  ASSERT_NE(art, nullptr);
  ASSERT_EQ(art->frames.size(), 6u);
  const std::vector<double> expected = {0.1, 0.1, 0.05, 3.0, 0.1, 0.02};
  ASSERT_EQ(art->delays.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(art->delays[i], expected[i]) << "frame " << i;
  EXPECT_EQ(art->frames[1].pixelColor(0, 0), QColor(0, 255, 0));
  EXPECT_EQ(art->frames[2].pixelColor(0, 0), QColor(0, 0, 255));

  // Both lists have to stop at the limit together, because a frame and its delay are matched by
  // index.
  const StickerArtPtr many = StickerFiles::decode(tinyGif(2, 2, std::vector<GifFrame>(200, GifFrame{4, 1})), 64);
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->frames.size(), 120u);
  EXPECT_EQ(many->delays.size(), 120u);
}

TEST(StickerDecode, DelayRule) {
  // The boundary is 0.02 s, which is kept as given. Anything shorter, such as 0.019, becomes 0.1,
  // and so do a missing and a negative delay.
  const std::pair<std::optional<double>, double> cases[] = {
      {std::nullopt, 0.1}, {0.0, 0.1}, {0.01, 0.1}, {0.019, 0.1}, {0.02, 0.02}, {0.05, 0.05}, {3.0, 3.0}, {-1.0, 0.1},
  };
  for (const auto& [given, shown] : cases) EXPECT_DOUBLE_EQ(StickerFiles::frameDelay(given), shown);
}

TEST(StickerEmojiArt, TheEmojiIsDrawnCentredInTheSquare) {
  for (const int pixel : {64, 140, 200, 384}) {
    const StickerArtPtr art = StickerFiles::emojiArt(QStringLiteral("😻"), pixel);
    ASSERT_NE(art, nullptr);
    ASSERT_EQ(art->frames.size(), 1u);
    // A single delay of zero sets the placeholder apart from a decoded still, which carries 0.1.
    // Other tests recognise the emoji by it.
    EXPECT_EQ(art->delays, std::vector<double>{0});
    EXPECT_EQ(art->frames[0].size(), QSize(pixel, pixel));
    const QRect ink = inkOf(art->frames[0]);
    ASSERT_FALSE(ink.isEmpty()) << "nothing drawn at " << pixel;
    EXPECT_GT(ink.width(), pixel / 2);
    // QRect::right() is the last column inside the box, hence the extra 1. Ink from column 8 to 55
    // in a 64-pixel square leaves 8 on the left and 64 - 1 - 55 = 8 on the right.
    EXPECT_LE(std::abs(ink.left() - (pixel - 1 - ink.right())), 2) << pixel;
    EXPECT_LE(std::abs(ink.top() - (pixel - 1 - ink.bottom())), 2) << pixel;
  }
}

TEST_F(StickerArtTest, OnlyStickerIdsAreLookedUp) {
  const QByteArray png = encoded(solid(10, 10), "png");
  const std::string good = "5717c4e2-0001-4000-8000-00000000abcd";
  // Differs from the other id in its last digit as well as in case, so the two files stay apart
  // even on a file system that ignores case.
  const std::string upper = "5717C4E2-0001-4000-8000-00000000ABCE";
  putFile(good, png);
  putFile(upper, png);
  EXPECT_NE(await(StickerFiles::art(good, 64, std::nullopt, downloads)), nullptr);
  EXPECT_NE(await(StickerFiles::art(upper, 64, std::nullopt, downloads)), nullptr);

  // One character short, one too many, a letter that is no hex digit, and a path that climbs out
  // of the folder.
  for (const std::string& bad : {good.substr(1), good + "0", std::string("5717c4e2-0001-4000-8000-00000000abcg"),
                                std::string("../../../../../../../../etc/passwd.......")}) {
    // A real image lies under each bad id that can be a file name, so a null answer comes from the
    // id check and not from a missing file. The path is swapped for a harmless name.
    putFile(bad.find('/') == std::string::npos ? bad : "unused", png);
    // Even with a fallback emoji the answer is null: a malformed id gets no placeholder.
    EXPECT_EQ(await(StickerFiles::art(bad, 64, "🙂", downloads)), nullptr) << bad;
    EXPECT_EQ(await(downloads.data(bad)), std::nullopt) << bad;
  }
}

TEST_F(StickerArtTest, DecodedArtIsCachedPerPixelSizeAndPlaceholdersNever) {
  const std::string id = freshID();
  putFile(id, tinyGif(300, 300, {{5, 1}, {5, 2}}));
  const StickerArtPtr small = await(StickerFiles::art(id, 64, std::nullopt, downloads));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->frames.size(), 2u);
  EXPECT_EQ(StickerFiles::cached(StickerFiles::cacheKey(id, 64)), small);

  // Once cached, neither the disk nor a downloader is consulted again.
  QFile::remove(folder.path() + QLatin1Char('/') + QString::fromStdString(id));
  // Points at a folder that does not exist, so whatever is answered through it must come from the
  // cache.
  StickerDownloads empty{folder.path() + QStringLiteral("/nothing")};
  EXPECT_EQ(await(StickerFiles::art(id, 64, std::nullopt, empty)), small);
  // Another size is another entry.
  EXPECT_EQ(await(StickerFiles::art(id, 200, std::nullopt, empty)), nullptr);

  // Undecodable bytes: the emoji when a fallback is given, drawn every time.
  const std::string zipped = freshID();
  putFile(zipped, QByteArray::fromHex("1f8b0800"));
  EXPECT_EQ(await(StickerFiles::art(zipped, 64, std::nullopt, downloads)), nullptr);
  const StickerArtPtr first = await(StickerFiles::art(zipped, 64, "🦁", downloads));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->delays, std::vector<double>{0});
  const StickerArtPtr second = await(StickerFiles::art(zipped, 64, "🦁", downloads));
  ASSERT_NE(second, nullptr);
  // The first placeholder is still held here, so a different address proves a second drawing.
  EXPECT_NE(first, second);
  EXPECT_EQ(StickerFiles::cached(StickerFiles::cacheKey(zipped, 64)), nullptr);
}

TEST(StickerCache, StillsAndAnimationsShareOneLimitAndAnAnimationShownStaysFound) {
  // The frames of one animation share their pixels: each costs the cache a
  // 384-pixel frame, while the test holds one.
  const QImage frame = solid(384, 384);
  // 384 * 384 * 4 = 589,824 bytes, so 341 such frames fit into 192 MiB and 342 do not.
  const std::int64_t frameCost = std::int64_t{frame.width()} * frame.height() * 4;
  const auto animation = [&frame](std::int64_t frames) {
    auto art = std::make_shared<StickerArt>();
    for (std::int64_t i = 0; i < frames; ++i) {
      art->frames.push_back(frame);
      art->delays.push_back(0.1);
    }
    return StickerArtPtr(std::move(art));
  };
  auto picture = std::make_shared<StickerArt>();
  picture->frames.push_back(solid(384, 384));
  picture->delays.push_back(0);
  const QString still = StickerFiles::cacheKey(freshID(), 384);
  const QString shown = StickerFiles::cacheKey(freshID(), 384);
  const QString dropped = StickerFiles::cacheKey(freshID(), 384);
  StickerFiles::storeInCache(still, picture);
  const StickerArtPtr onScreen = animation(2);
  StickerFiles::storeInCache(shown, onScreen);
  // A weak pointer watches the art without keeping it alive. After the block below, only the cache
  // can still own it.
  std::weak_ptr<const StickerArt> offScreen;
  {
    const StickerArtPtr art = animation(2);
    offScreen = art;
    StickerFiles::storeInCache(dropped, art);
  }
  EXPECT_EQ(StickerFiles::cached(dropped), offScreen.lock());  // shown lately

  // An animation that takes the whole 192 MiB is kept, and pushes out the
  // still and the animations before it alike.
  const std::int64_t fits = StickerFiles::kCacheCostLimit / frameCost;
  const QString large = StickerFiles::cacheKey(freshID(), 384);
  // Nothing but the cache keeps this animation once the call returns, so finding it afterwards
  // shows that it was really stored.
  StickerFiles::storeInCache(large, animation(fits));
  EXPECT_NE(StickerFiles::cached(large), nullptr);
  EXPECT_EQ(StickerFiles::cached(still), nullptr);
  EXPECT_EQ(StickerFiles::cached(dropped), nullptr);
  EXPECT_TRUE(offScreen.expired());
  EXPECT_EQ(StickerFiles::cached(shown), onScreen);  // a view holds it: shared, not decoded again

  // One frame more than the limit is never kept.
  const QString over = StickerFiles::cacheKey(freshID(), 384);
  StickerFiles::storeInCache(over, animation(fits + 1));
  EXPECT_EQ(StickerFiles::cached(over), nullptr);
}

TEST(StickerFolder, DataFolderOrTheDemonstrationFolderOfTheUser) {
  QTemporaryDir home;
  // Puts one environment variable back when the test ends, also after a failed check. A variable
  // that was not set is unset again instead of being left empty.
  struct Restore {
    const char* name;
    std::optional<QByteArray> value;
    ~Restore() { value ? void(qputenv(name, *value)) : void(qunsetenv(name)); }
  };
  const auto saved = [](const char* name) {
    return Restore{name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt};
  };
  // Both values have to be saved before the first qputenv below, or the test's own paths would be
  // restored.
  const Restore data = saved("XDG_DATA_HOME"), cache = saved("XDG_CACHE_HOME");
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
  qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
  EXPECT_EQ(StickerFiles::dirFor(false), home.path() + QStringLiteral("/data/PlimoMac/Stickers"));
  EXPECT_EQ(StickerFiles::dirFor(true), home.path() + QStringLiteral("/cache/PlimoMockStickers"));
}
