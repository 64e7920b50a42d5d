// The rules behind the media bubbles, without QML: the file bubble's texts
// and save name, photo and album geometry, the waveform, the playlist card's
// texts, the decoding of pictures of any real size at the size asked (made
// at test time) with its stale-result guard, and
// payloads a hostile peer could send.

#include "../../../Media/Support/MediaFixtures.h"
#include "Harness/Await.h"
#include "PlimoMac/Services/Bubbles/MediaRules.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Media/AttachmentName.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Shell/PictureDecode.h"
#include "PlimoMac/State/MessageListModel.h"
#include "PlimoMac/Views/Bubbles/MediaBubbleLogic.h"
#include "PlimoMac/Views/Bubbles/MediaImage.h"
#include "Support/PictureBomb.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

namespace plimo::test::mediabubbles {

MediaRef mediaRef(std::string blob, std::string mime, std::optional<std::string> name = std::nullopt) {
  MediaRef media;
  media.blobID = std::move(blob);
  media.mime = std::move(mime);
  media.fileName = std::move(name);
  return media;
}

ChatMessage mediaMessage(std::string id, MessageKind kind, MediaRef media, std::string body = "") {
  ChatMessage m;
  m.id = MessageID(std::move(id));
  m.threadID = ThreadID("peer:lead");
  m.kind = kind;
  m.body = std::move(body);
  m.media = std::move(media);
  m.state = DeliveryState::sent;
  return m;
}

// ---- file bubble ---------------------------------------------------------------------------

TEST(FileBubbleTexts, TypeLabels) {
  using Name = std::optional<std::string>;
  struct Case {
    Name name;
    Name mime;
    const char* label;
  };
  const Case cases[] = {
      {"a.tar.gz", std::nullopt, "GZ"},     {"report.pdf", "audio/mpeg", "PDF"},
      {".bashrc", std::nullopt, "BASHRC"},  {"noext", "audio/x-wav", "WAV"},
      {"noext", "audio/flac", ""},          {"Файл", std::nullopt, ""},
      {std::nullopt, "audio/aac", "AAC"},   {"dot.", "audio/ogg", "OGG"},
      {"clip.mkv", std::nullopt, "MKV"},    {"page.html", std::nullopt, "HTML"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bubbles::typeLabel(c.name, c.mime), c.label) << c.name.value_or("(none)");
}

TEST(FileBubbleTexts, SizesInRussianUnits) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, ""},
      {-5, ""},
      {30, "30 Б"},
      {500, "500 Б"},
      {1023, "1023 Б"},
      {1024, "1 КБ"},
      {1'048'575, "1024 КБ"},
      {1'048'576, "1,0 МБ"},
      {1'572'864, "1,5 МБ"},
      {2'516'582, "2,4 МБ"},
      {std::numeric_limits<std::int64_t>::max(), "8796093022208,0 МБ"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(bubbles::sizeText(bytes).toStdString(), text) << bytes;
}

TEST(FileBubbleTexts, NamesAndSaveNamesStayOneFile) {
  const auto named = [](std::optional<std::string> name, std::string body = "") {
    return mediaMessage("srv:f", MessageKind::file, mediaRef("f", "application/pdf", std::move(name)), std::move(body));
  };
  EXPECT_EQ(bubbles::fileDisplayName(named("brief.pdf")), "brief.pdf");
  EXPECT_EQ(bubbles::fileDisplayName(named(std::nullopt, "из текста.txt")), "из текста.txt");
  EXPECT_EQ(bubbles::fileDisplayName(named(std::nullopt)), "Файл");
  // A peer's file sent without a name arrives with an empty one.
  EXPECT_EQ(bubbles::fileDisplayName(named("")), "Файл");
  EXPECT_EQ(bubbles::fileDisplayName(named(" \t")), "Файл");
  EXPECT_EQ(bubbles::fileDisplayName(named("invoice\u202Egpj.exe")), "invoicegpj.exe");

  const std::pair<std::string, const char*> cases[] = {
      {"../../.config/autostart/evil.desktop", "_.._.config_autostart_evil.desktop"},
      {"..", "Файл.pdf"},
      {".", "Файл.pdf"},
      {"a\\b\nc.txt", "a_bc.txt"},
      {".profile", "profile"},
      {"Plimo — бриф.pdf", "Plimo — бриф.pdf"},
      {"invoice\u202Egpj.exe", "invoicegpj.exe"},  // a directional override cannot disguise it on disk
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(attachmentName(named(name)), safe) << name;
  // A very long name is cut at a character boundary and keeps its extension.
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "я";
  const std::string cut = attachmentName(named(longName + ".pdf"));
  EXPECT_LE(cut.size(), 255u);
  EXPECT_TRUE(cut.ends_with("я.pdf")) << cut;
}

// ---- photos and albums ------------------------------------------------------------------------

TEST(PictureGeometry, HeightsAtThreeHundredWide) {
  using Side = std::optional<std::int64_t>;
  const std::tuple<Side, Side, double> cases[] = {
      {4000, 3000, 225}, {1000, 3000, 360}, {3000, 1000, 100}, {std::nullopt, 800, 225}, {1200, 0, 225},
      {-4, 3, 225},      {40000, 40000, 300}, {std::numeric_limits<std::int64_t>::max(), 1, 300.0 / 9.223372036854775807e18},
      {1, std::numeric_limits<std::int64_t>::max(), 360},
  };
  for (const auto& [w, h, height] : cases)
    EXPECT_DOUBLE_EQ(bubbles::pictureHeight(w, h), height) << w.value_or(-1) << "x" << h.value_or(-1);
}

TEST(PictureGeometry, AlbumMosaic) {
  const auto two = bubbles::mosaic(2);
  ASSERT_EQ(two.tiles.size(), 2u);
  EXPECT_EQ(two.tiles[1], QRectF(161.5, 0, 158.5, 198.125));
  EXPECT_EQ(two.size, QSizeF(320, 198.125));

  const auto three = bubbles::mosaic(3);
  ASSERT_EQ(three.tiles.size(), 3u);
  EXPECT_DOUBLE_EQ(three.tiles[0].width(), 637.0 / 3);
  EXPECT_DOUBLE_EQ(three.tiles[2].height(), 314.0 / 3);
  // The column of two small tiles is exactly as high as the big one.
  EXPECT_DOUBLE_EQ(three.tiles[2].bottom(), three.tiles[0].bottom());

  EXPECT_EQ(bubbles::mosaic(4).extra, 0);
  const auto seven = bubbles::mosaic(7);
  EXPECT_EQ(seven.tiles.size(), 4u);
  EXPECT_EQ(seven.extra, 3);
  EXPECT_EQ(seven.tiles[3], QRectF(161.5, 161.5, 158.5, 158.5));
  EXPECT_TRUE(bubbles::mosaic(1).tiles.empty());
}

// The photo a right-click on the album acts on: the tile under the pointer,
// none in the 3-point gaps or below the mosaic.
TEST(PictureGeometry, TheTileUnderAPoint) {
  struct Case {
    std::size_t count;
    QPointF point;
    std::optional<std::size_t> tile;
  };
  const std::vector<Case> cases = {
      {3, {100, 100}, 0},   {3, {300, 50}, 1},     {3, {300, 200}, 2},
      {3, {213.5, 50}, std::nullopt},  // the gap between the big tile and the column
      {3, {300, 106}, std::nullopt},   // the gap inside the column
      {3, {100, 213}, std::nullopt},   // under the mosaic (the caption)
      {2, {319, 198}, 1},   {7, {200, 200}, 3},    {7, {-1, 10}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bubbles::tileAt(bubbles::mosaic(c.count), c.point), c.tile)
        << c.count << " at " << c.point.x() << "," << c.point.y();
}

TEST(PictureGeometry, AlbumCaptionIsTheFirstNonBlankBody) {
  std::vector<ChatMessage> items(4, mediaMessage("srv:a", MessageKind::image, mediaRef("a", "image/png")));
  EXPECT_EQ(bubbles::albumCaption(items), "");
  items[1].body = " \n\t ";
  items[2].body = "  Вот три варианта \n";
  items[3].body = "не этот";
  EXPECT_EQ(bubbles::albumCaption(items), "Вот три варианта");
}

// ---- voice ---------------------------------------------------------------------------------------

TEST(Waveform, LevelsAreBoundedAndNormalised) {
  const auto levels = [](std::vector<double> v) { return bubbles::waveformLevels(std::move(v)); };
  EXPECT_EQ(bubbles::waveformLevels(std::nullopt), std::vector<double>(40, 0.3));
  EXPECT_EQ(levels({}), std::vector<double>(40, 0.3));
  EXPECT_EQ(levels({0, 0, 0}), std::vector<double>(40, 0.3));
  EXPECT_EQ(levels({0.2, 0.4, 0.2}), (std::vector<double>{0.5, 1, 0.5}));
  // 1e400 parses to infinity; with NaN and negative levels it counts as
  // silence instead of turning every bar into NaN.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(levels({inf, std::nan(""), -3, 0.5}), (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(levels({inf, -inf}), std::vector<double>(40, 0.3));
  // A million levels become 512 bars, each the loudest of its group.
  std::vector<double> huge(1'000'000, 0.1);
  huge[999'999] = 0.8;
  const auto bounded = levels(huge);
  ASSERT_EQ(bounded.size(), bubbles::kMaxWaveformBars);
  EXPECT_DOUBLE_EQ(bounded.back(), 1);
  EXPECT_DOUBLE_EQ(bounded.front(), 0.125);
}

TEST(Waveform, BarsInTheirSlots) {
  const auto bars = bubbles::waveformBars(bubbles::waveformLevels(MockData::waveform()), 150, 22, 0.5);
  ASSERT_EQ(bars.size(), 48u);
  EXPECT_DOUBLE_EQ(bars[1].rect.x(), 3.125);
  EXPECT_DOUBLE_EQ(bars[1].rect.width(), 1.71875);
  EXPECT_TRUE(bars[23].played);
  EXPECT_FALSE(bars[24].played);

  const auto flat = bubbles::waveformBars(bubbles::waveformLevels(std::nullopt), 150, 22, 0);
  ASSERT_EQ(flat.size(), 40u);
  EXPECT_DOUBLE_EQ(flat[0].rect.height(), 22 * 0.3);
  EXPECT_DOUBLE_EQ(flat[0].rect.y(), (22 - 6.6) / 2);

  const auto quiet = bubbles::waveformBars({1, 0.01}, 150, 22, 1);
  EXPECT_DOUBLE_EQ(quiet[1].rect.height(), 3);
  EXPECT_TRUE(quiet[1].played);
  // A slot narrower than the minimum bar still draws 1.5-point bars.
  EXPECT_DOUBLE_EQ(bubbles::waveformBars(std::vector<double>(512, 1), 150, 22, 0)[0].rect.width(), 1.5);
}

TEST(Waveform, ProgressAndDurations) {
  EXPECT_DOUBLE_EQ(bubbles::voiceProgress(21'000, 42'000), 0.5);
  EXPECT_DOUBLE_EQ(bubbles::voiceProgress(90'000, 42'000), 1);
  EXPECT_DOUBLE_EQ(bubbles::voiceProgress(5'000, std::nullopt), 0);
  EXPECT_DOUBLE_EQ(bubbles::voiceProgress(5'000, 0), 0);
  EXPECT_DOUBLE_EQ(bubbles::voiceProgress(-5, 1000), 0);
  MediaBubbleLogic logic;
  EXPECT_EQ(logic.durationText(3'725'000).toStdString(), "1:02:05");
  EXPECT_EQ(logic.durationText(65'000).toStdString(), "1:05");
  EXPECT_EQ(logic.durationText(0).toStdString(), "0:00");
  EXPECT_EQ(logic.durationText(-60'000).toStdString(), "0:00");
}

TEST(Waveform, RoundVideoTimeLeft) {
  const struct {
    std::optional<std::int64_t> duration;
    double progress;
    std::int64_t left;
  } cases[] = {
      {12'000, 0, 12'000},
      {12'000, 0.8, 2'399},  // 12 000 × 0.19999… truncated
      {18'000, 0.5, 9'000},
      {12'000, 1, 0},
      {12'000, 1.5, 0},       // never below zero
      {12'000, -0.2, 12'000},
      {12'000, std::nan(""), 12'000},
      {std::nullopt, 0.5, 0},
      {-5, 0.5, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bubbles::circleRemainingMs(c.duration, c.progress), c.left)
        << c.duration.value_or(-1) << " at " << c.progress;
}

TEST(Waveform, RoundVideoLoadingLabel) {
  const auto media = [](std::int64_t bytes, std::optional<std::int64_t> durationMs) {
    MediaRef m;
    m.blobID = "b";
    m.byteSize = bytes;
    m.durationMs = durationMs;
    return std::optional<MediaRef>(m);
  };
  const struct {
    std::optional<MediaRef> media;
    const char* label;
  } cases[] = {
      {media(1'048'576, 7'000), "1,0 МБ · 0:07"},
      {media(1'048'575, 7'000), "1024 КБ · 0:07"},  // 1023.999 rounds up in the КБ form
      {media(3'932'160, 62'050), "3,8 МБ · 1:02"},
      {media(0, std::nullopt), "0 КБ · 0:00"},      // an empty file is said too
      {media(-40, -5), "0 КБ · 0:00"},              // a peer's nonsense is nothing
      {std::nullopt, "0:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bubbles::circleLoadingText(c.media).toStdString(), c.label) << c.label;
}

// ---- playlist card -----------------------------------------------------------------------------------

TEST(PlaylistCard, MatchesTheExactTitleAndCountsTracks) {
  std::vector<Playlist> playlists(3);
  playlists[0].title = "Дорога";
  playlists[0].trackCount = 21;
  playlists[1].title = "Дорога домой";
  playlists[1].trackCount = 3;
  playlists[2].title = "Дорога домой";
  playlists[2].trackCount = 12;
  EXPECT_EQ(bubbles::matchPlaylist("Дорога домой", playlists), &playlists[1]);
  EXPECT_EQ(bubbles::matchPlaylist("дорога домой", playlists), nullptr);
  EXPECT_EQ(bubbles::matchPlaylist("Дорога домой ", playlists), nullptr);
  EXPECT_EQ(bubbles::matchPlaylist("", playlists), nullptr);
  EXPECT_EQ(bubbles::playlistSubtitle(21), "21 трек");
  EXPECT_EQ(bubbles::playlistSubtitle(3), "3 трека");
  EXPECT_EQ(bubbles::playlistSubtitle(12), "12 треков");
  EXPECT_EQ(bubbles::playlistSubtitle(0), "0 треков");
  EXPECT_EQ(bubbles::playlistSubtitle(std::nullopt), "Плейлист");
}

// The card's count comes from the music library, and follows it once the
// library has synced; its button starts that playlist.
TEST(PlaylistCard, TheCardReadsTheLibrarysPlaylists) {
  ViewState view;
  ChatMessage card;
  card.id = MessageID("srv:card");
  card.threadID = ThreadID("peer:anna");
  card.kind = MessageKind::playlistCard;
  card.body = "Дорога";
  view.state().messageState()->setMessages(card.threadID, {card});
  MediaBubbleLogic logic;
  logic.setState(&view.state());
  logic.setThreadId("peer:anna");
  logic.setMessageId("srv:card");
  EXPECT_EQ(logic.playlistSubtitle(), "Плейлист");

  QSignalSpy changed(&logic, &MediaBubbleLogic::playlistChanged);
  Playlist road;
  road.id = PlaylistID("p-road");
  road.title = "Дорога";
  road.trackCount = 21;
  MusicLibrary::shared().setPlaylists({road});
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(logic.playlistSubtitle(), "21 трек");
}

// ---- the media role of the message list ----------------------------------------------------------------

TEST(MediaRole, HostilePayloadsGiveBoundedValues) {
  MediaRef media = mediaRef("srv-blob", "audio/mp4", "../../../.config/autostart/evil.desktop.m4a");
  media.byteSize = std::numeric_limits<std::int64_t>::max();
  media.durationMs = -7;
  media.width = std::numeric_limits<std::int64_t>::max();
  media.height = 0;
  media.waveform = std::vector<double>(200'000, std::numeric_limits<double>::infinity());
  const QVariantMap view = bubbles::mediaView(mediaMessage("srv:v", MessageKind::voice, media));
  EXPECT_EQ(view.value(QStringLiteral("waveform")).toList().size(), 40);  // all infinite: the flat line
  EXPECT_EQ(view.value(QStringLiteral("durationText")).toString().toStdString(), "0:00");
  EXPECT_DOUBLE_EQ(view.value(QStringLiteral("pictureHeight")).toDouble(), 225);
  EXPECT_EQ(view.value(QStringLiteral("typeLabel")).toString().toStdString(), "M4A");
}

// The tile has room for four characters of the extension: counted as the
// reader sees them, not as bytes or UTF-16 units.
TEST(MediaRole, TheTileLabelTakesExtensionsOfUpToFourCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"x.xhtml", ""},  // five letters
      {"x.html", "HTML"},
      {"отчёт.док", "ДОК"},  // 6 bytes of UTF-8
      {"заметки.текст", ""},  // five Cyrillic letters
      {"план.смет", "СМЕТ"},  // four, 8 bytes
      {"résumé.café", "CAFÉ"},  // É composed
      {"x.cafe\u0301", "CAFE\u0301"},  // É as E and a combining accent: still four characters
      {"флаг.🇷🇺", "🇷🇺"},  // one flag: two code points, one character
      {"a.🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺", ""},  // five flags
  };
  for (const auto& [name, label] : cases) {
    const QVariantMap view = bubbles::mediaView(mediaMessage("srv:f", MessageKind::file, mediaRef("b", "", name)));
    EXPECT_EQ(view.value(QStringLiteral("typeLabel")).toString().toStdString(), label) << name;
  }
}

// ---- picture decoding ------------------------------------------------------------------------------------

// Photos of every real size decode, at the size asked for; a header whose
// decode would pass the bound is refused, before decoding.
TEST(PictureDecoding, PhotosOfAnyRealSizeAtTheSizeAskedAndForgedClaimsRefused) {
  {
    // The header alone is a well-formed claim: the reader believes it.
    QByteArray header = pictureBomb();
    QBuffer buffer(&header);
    EXPECT_EQ(QImageReader(&buffer).size(), QSize(40000, 40000));
  }
  QTemporaryDir dir(outputDir() + QStringLiteral("/media-decode-XXXXXX"));
  const auto write = [&dir](const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  };
  // 48.8 megapixels, as a phone takes them, and a panorama.
  const QString phone = makePhoto(dir.filePath(QStringLiteral("phone.jpg")), 8064, 6048);
  const QString panorama = makePhoto(dir.filePath(QStringLiteral("panorama.jpg")), 20000, 2500);
  const QString wide = dir.filePath(QStringLiteral("wide.png"));
  QImage picture(3000, 1000, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(wide));
  // Stored 400 × 200 with the "turn 90°" orientation: shown 200 × 400.
  const QString turned = dir.filePath(QStringLiteral("turned.jpg"));
  QImageWriter writer(turned, "jpeg");
  writer.setTransformation(QImageIOHandler::TransformationRotate90);
  ASSERT_TRUE(writer.write(picture.scaled(400, 200)));

  struct Case {
    const char* what;
    QString path;
    QSize box;  // empty: the whole picture
    QSize expected;  // empty: refused
  };
  const QSize bubble(1280, 1280);
  const QSize viewer(4864, 3024);  // a 1216 × 756 area at the largest zoom
  const std::vector<Case> cases{
      {"a phone's photo in a bubble", phone, bubble, QSize(1280, 960)},
      {"a phone's photo in the viewer", phone, viewer, QSize(4032, 3024)},
      {"a phone's photo whole", phone, {}, QSize(8064, 6048)},
      {"a panorama in a bubble", panorama, bubble, QSize(1280, 160)},
      {"a panorama in the viewer", panorama, viewer, QSize(4864, 608)},
      {"a PNG in a bubble", wide, bubble, QSize(1280, 426)},
      {"a picture smaller than the box is never enlarged", wide, QSize(4000, 4000), QSize(3000, 1000)},
      {"a turned photo fits the box upright", turned, QSize(100, 300), QSize(100, 200)},
      {"a PNG header claiming 40000 × 40000", write("bomb.png", pictureBomb()), bubble, {}},
      // Decoded straight to the bubble's size, at an eighth, within the bound.
      {"a JPEG header claiming 40000 × 40000", write("bomb.jpg", jpegClaiming(40000, 40000)), bubble, bubble},
      {"a JPEG header claiming 65000 × 65000", write("bomb65.jpg", jpegClaiming(65000, 65000)), bubble, {}},
      {"a missing file", dir.filePath(QStringLiteral("missing.png")), bubble, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage decoded = c.box.isEmpty() ? PictureDecode::readFile(c.path) : Thumbnails::downsample(c.path, c.box);
    if (c.expected.isEmpty()) EXPECT_TRUE(decoded.isNull()) << decoded.width() << " × " << decoded.height();
    else EXPECT_EQ(decoded.size(), c.expected);
  }
}

// A small file of each format that claims a huge size: a picture its decoder
// would believe, and decode whole before scaling, for gigabytes. Each is
// refused unread as too large, except a baseline JPEG, which decodes
// straight to the size shown (an eighth of it and less) and, whole, to the
// largest size the bound allows. The same files claiming an ordinary size
// decode, so the refusal is the claim's and not the file's.
TEST(PictureDecoding, SmallFilesClaimingHugeSizesAreFilesAndOrdinaryOnesDecode) {
  QTemporaryDir dir(outputDir() + QStringLiteral("/media-claims-XXXXXX"));
  struct Format {
    const char* name;
    std::function<QByteArray(int width, int height)> make;
    QSize huge;
  };
  const std::vector<Format> formats{
      {"jpg", [](int w, int h) { return jpegClaiming(quint16(w), quint16(h)); }, {20000, 20000}},
      {"progressive.jpg", [](int w, int h) { return jpegClaiming(quint16(w), quint16(h), true); }, {20000, 20000}},
      {"png", [](int w, int h) { return pngClaiming(quint32(w), quint32(h)); }, {20000, 20000}},
      {"webp", webpClaiming, {16383, 16383}},
      {"tif", [](int w, int h) { return tiffClaiming(quint32(w), quint32(h)); }, {20000, 20000}},
      // Qt's readers refuse these two above 16,384 × 16,384 by themselves.
      {"gif", gifClaiming, {16000, 16000}},
      {"bmp", [](int w, int h) { return bmpClaiming(w, h); }, {16000, 16000}},
  };
  const QSize bubble(1280, 1280);
  for (const Format& format : formats) {
    SCOPED_TRACE(format.name);
    const auto fileOf = [&](QSize size) {
      const QString path = dir.filePath(QStringLiteral("%1x%2.%3").arg(size.width()).arg(size.height()).arg(
          QString::fromLatin1(format.name)));
      QFile file(path);
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(format.make(size.width(), size.height()));
      return path;
    };
    const QString ordinary = fileOf(QSize(3000, 2000));
    const PictureDecode::Decoded shown = PictureDecode::decodeFile(ordinary, bubble);
    EXPECT_EQ(shown.verdict, PictureDecode::Verdict::decoded);
    EXPECT_EQ(shown.image.size(), QSize(1280, 853));

    const QString huge = fileOf(format.huge);
    EXPECT_LT(QFileInfo(huge).size(), 64 * 1024) << "not a small file";
    const PictureDecode::Decoded inBubble = PictureDecode::decodeFile(huge, bubble);
    const PictureDecode::Decoded whole = PictureDecode::decodeFile(huge);
    if (std::string_view(format.name) == "jpg") {
      EXPECT_EQ(inBubble.image.size(), bubble);
      ASSERT_EQ(whole.verdict, PictureDecode::Verdict::decoded);
      EXPECT_LE(std::int64_t{whole.image.width()} * whole.image.height() * 4, PictureDecode::kDecodeBound)
          << whole.image.width() << " × " << whole.image.height();
      EXPECT_GE(whole.image.width(), 4000) << "smaller than the bound asks";
    } else {
      EXPECT_EQ(inBubble.verdict, PictureDecode::Verdict::tooLarge) << inBubble.image.width();
      EXPECT_EQ(whole.verdict, PictureDecode::Verdict::tooLarge) << whole.image.width();
    }
  }
}

// The memory cache keeps what was shown lately: over its limit the thumbnail
// used longest ago goes first, whatever order they were stored in.
TEST(ThumbnailCache, OverItsLimitTheLeastRecentlyUsedGoesAndTheNewestStays) {
  // The cache belongs to the process: it leaves as it found it.
  struct Restore {
    ~Restore() {
      Thumbnails::clear();
      Thumbnails::setCostLimit(Thumbnails::kCostLimit);
    }
  } restore;
  Thumbnails::clear();
  const auto square = [](QColor colour) {
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
  };
  // Room for two 10 × 10 pictures (400 each), not three.
  Thumbnails::setCostLimit(3 * Thumbnails::cost(square(Qt::red)) - 1);

  Thumbnails::store(square(Qt::red), QStringLiteral("oldest"));
  Thumbnails::store(square(Qt::green), QStringLiteral("older"));
  Thumbnails::store(square(Qt::blue), QStringLiteral("newest"));
  EXPECT_TRUE(Thumbnails::cached(QStringLiteral("oldest")).isNull());
  EXPECT_EQ(Thumbnails::cached(QStringLiteral("older")).pixelColor(0, 0), QColor(Qt::green));
  EXPECT_EQ(Thumbnails::cached(QStringLiteral("newest")).pixelColor(0, 0), QColor(Qt::blue));

  // Looked at again, "older" counts as shown lately: the next picture
  // pushes out "newest", which was not.
  EXPECT_FALSE(Thumbnails::cached(QStringLiteral("older")).isNull());
  Thumbnails::store(square(Qt::yellow), QStringLiteral("latest"));
  EXPECT_TRUE(Thumbnails::cached(QStringLiteral("newest")).isNull());
  EXPECT_FALSE(Thumbnails::cached(QStringLiteral("older")).isNull());
  EXPECT_EQ(Thumbnails::cached(QStringLiteral("latest")).pixelColor(0, 0), QColor(Qt::yellow));

  // A picture larger than the whole limit is not kept, and pushes nothing out.
  Thumbnails::store(QImage(40, 40, QImage::Format_ARGB32_Premultiplied), QStringLiteral("huge"));
  EXPECT_TRUE(Thumbnails::cached(QStringLiteral("huge")).isNull());
  EXPECT_FALSE(Thumbnails::cached(QStringLiteral("latest")).isNull());
  EXPECT_FALSE(Thumbnails::cached(QStringLiteral("older")).isNull());
}

// The item as QML makes it: properties set between the start and the end of
// its construction.
void build(MediaImageItem& item, const QString& messageId) {
  auto& status = static_cast<QQmlParserStatus&>(item);
  status.classBegin();
  item.setMessageId(messageId);
  status.componentComplete();
}

class MediaImageLoading : public ::testing::Test {
 protected:
  MediaImageLoading() {
    Thumbnails::clear();
    state().messageState()->setMessages(ThreadID("peer:lead"), {photo("srv:a", "blob-a", 0), photo("srv:b", "blob-b", 3)});
  }
  ~MediaImageLoading() override { Thumbnails::clear(); }

  AppState& state() { return view.state(); }

  ChatMessage photo(std::string id, std::string blob, int variant) {
    MediaRef media = mediaRef(std::move(blob), "image/png");
    QFile file(state().mediaLoader().cacheURL(media));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    const Bytes png = MockData::photoPNG(variant);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<qint64>(png.size()));
    return mediaMessage(std::move(id), MessageKind::image, media);
  }

  ViewState view;
};

TEST_F(MediaImageLoading, ALateResultOfAnEarlierMessageIsDropped) {
  MediaImageItem item;
  item.setStateObject(&state());
  item.setThreadId(QStringLiteral("peer:lead"));
  build(item, QStringLiteral("srv:a"));
  EXPECT_EQ(item.status().toStdString(), "loading");
  // Moved on before the first picture arrived: only the second may show.
  item.setMessageId(QStringLiteral("srv:b"));
  ASSERT_TRUE(waitUntil([&] { return item.status() == QStringLiteral("ready"); }));
  // Let the first load finish too, whatever its order.
  ASSERT_TRUE(waitUntil([&] { return !Thumbnails::cached(QStringLiteral("blob-a@1280")).isNull(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(item.image(), Thumbnails::cached(QStringLiteral("blob-b@1280")));

  // A second item of a cached picture is ready at once, without loading.
  MediaImageItem again;
  again.setStateObject(&state());
  again.setThreadId(QStringLiteral("peer:lead"));
  build(again, QStringLiteral("srv:b"));
  EXPECT_EQ(again.status().toStdString(), "ready");
}

TEST_F(MediaImageLoading, AMessageWithoutMediaFails) {
  ChatMessage bare = mediaMessage("srv:c", MessageKind::image, mediaRef("x", "image/png"));
  bare.media.reset();
  auto messages = state().messageState()->messages(ThreadID("peer:lead"));
  messages.push_back(bare);
  state().messageState()->setMessages(ThreadID("peer:lead"), messages);
  MediaImageItem item;
  item.setStateObject(&state());
  item.setThreadId(QStringLiteral("peer:lead"));
  build(item, QStringLiteral("srv:c"));
  EXPECT_EQ(item.status().toStdString(), "failed");
}

}  // namespace plimo::test::mediabubbles
