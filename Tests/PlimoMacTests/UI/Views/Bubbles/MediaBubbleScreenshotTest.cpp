// The media bubbles in message rows, from the real QML over the real message
// list and its album rows: photos with and without caption, albums of five
// and of two, files, voice and audio, a round video, a playlist card, and
// what a hostile peer might send (a 40000 × 40000 picture header, an
// infinite waveform, a file name that climbs out of its folder, the largest
// size), in light and dark, with the sizes the bubbles promise checked.

#include "Harness/Await.h"
#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Bubbles/MediaImage.h"
#include "PlimoMac/Views/Conversation/MessageRows.h"
#include "Support/QmlSnapshot.h"
#include "Support/PictureBomb.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QFile>
#include <QFont>
#include <QQuickItem>
#include <QTimeZone>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace plimo::test::mediashots {

using namespace MockPeople;

// Rows of one thread as the conversation lays them out: the rows come newest
// first, so the column is mirrored twice (the whole column, then each row
// back) to read oldest first; folded album items take no room; 8 points
// above a run's first row.
constexpr const char* kMediaConversation = R"(
import QtQuick
import Plimo

Item {
    id: root
    property var rows
    property var appState
    implicitWidth: 760
    implicitHeight: column.height + 24

    Column {
        id: column
        x: 16
        y: 12
        width: root.width - 32
        transform: Scale { origin.y: column.height / 2; yScale: -1 }
        Repeater {
            model: root.rows
            delegate: Item {
                required property var model
                required property int index
                id: slot
                width: column.width
                transform: Scale { origin.y: slot.height / 2; yScale: -1 }
                visible: !model.albumFolded
                height: visible ? row.height + 2 + (model.runFirst ? 8 : 0) : 0
                MessageRow {
                    id: row
                    objectName: "row-" + parent.model.messageId
                    y: 1 + (parent.model.runFirst ? 8 : 0)
                    width: parent.width
                    message: parent.model
                    runFirst: parent.model.runFirst
                    runLast: parent.model.runLast
                    appState: root.appState
                }
            }
        }
    }
}
)";

MockTime screenshotTime() {
  const QTimeZone zone("Europe/Moscow");
  return MockTime(QDateTime(QDate(2026, 9, 29), QTime(16, 0), zone), zone);
}

class MediaBubbleScreenshots : public ::testing::TestWithParam<bool> {
 protected:
  MediaBubbleScreenshots() {
    Thumbnails::clear();
    AppState& s = view.state();
    s.session()->setIsPaired(true);
    s.chatList()->setThreads(MockData::threads(time));
    s.names()->setKnownNames({{std::string(lead.id), std::string(lead.name)}});
  }
  ~MediaBubbleScreenshots() override { Thumbnails::clear(); }

  void writeFile(const MediaRef& media, const QByteArray& bytes) {
    QFile file(view.state().mediaLoader().cacheURL(media));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  void writePhoto(const MediaRef& media, int variant) {
    const Bytes png = MockData::photoPNG(variant);
    writeFile(media, QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())));
  }

  ChatMessage photo(std::string id, bool mine, std::string blob, int variant, Date at, std::int64_t w = 1200,
                    std::int64_t h = 800) {
    const std::string chat = lead.chat();
    auto m = mine ? mock::own(id, chat, MessageKind::image, "", at, DeliveryState::read)
                  : mock::message(id, chat, lead.id, MessageKind::image, "", at, DeliveryState::sent);
    m.media = mock::media(blob, "image/png");
    m.media->width = w;
    m.media->height = h;
    writePhoto(*m.media, variant);
    return m;
  }

  // Every media kind once, then what a hostile peer might send.
  std::vector<ChatMessage> mediaChat() {
    const std::string chat = lead.chat();
    std::vector<ChatMessage> out;
    // The demo chat's photo (with a reaction), file and voice message.
    for (ChatMessage& m : MockData::messages(ThreadID(chat), time, false)) {
      if (!m.media) continue;
      if (m.kind == MessageKind::image) writePhoto(*m.media, 0);
      // Reactions under the file and the voice message, inside their bubbles.
      if (m.kind == MessageKind::file || m.kind == MessageKind::voice)
        m.reactionByUser = {{"me", "👍"}, {std::string(lead.id), "🔥"}};
      out.push_back(std::move(m));
    }
    auto tall = photo("m-tall", false, "blob-tall", 2, time.at(14, 2), 1000, 3000);
    tall.body = "Вот так это выглядит вечером";
    tall.reactionByUser = {{"me", "❤️"}};
    out.push_back(tall);
    for (int i = 0; i < 5; ++i) {
      auto item = photo("m-album5-" + std::to_string(i), true, "blob-a5-" + std::to_string(i), i + 1,
                        time.at(14, 3));
      item.albumID = "album-5";
      if (i == 2) item.reactionByUser = {{std::string(lead.id), "😂"}};
      out.push_back(item);
    }
    for (int i = 0; i < 2; ++i) {
      auto item = photo("m-album2-" + std::to_string(i), false, "blob-a2-" + std::to_string(i), i + 6,
                        time.at(14, 4));
      item.albumID = "album-2";
      if (i == 1) item.body = "  Обложки на выбор  ";
      if (i == 0) item.reactionByUser = {{"me", "🔥"}, {std::string(lead.id), "🔥"}};
      out.push_back(item);
    }
    auto audio = mock::own("m-audio", chat, MessageKind::audioTrack, "", time.at(14, 5), DeliveryState::delivered);
    audio.media = mock::media("blob-audio", "audio/mpeg", 4'200'000);
    audio.media->durationMs = 3'725'000;
    out.push_back(audio);
    auto circle = mock::message("m-circle", chat, lead.id, MessageKind::videoCircle, "", time.at(14, 6),
                                DeliveryState::sent);
    circle.media = mock::media("blob-circle", "video/mp4", 1'800'000);
    circle.media->durationMs = 12'000;
    out.push_back(circle);
    out.push_back(mock::own("m-playlist", chat, MessageKind::playlistCard, "Избранные треки", time.at(14, 7),
                            DeliveryState::read));
    auto video = mock::message("m-video", chat, lead.id, MessageKind::file, "Закат.mp4", time.at(14, 8),
                               DeliveryState::sent);
    video.media = mock::media("blob-video", "video/mp4", 14'400'000);
    out.push_back(video);

    // Hostile payloads.
    auto bomb = mock::message("m-bomb", chat, lead.id, MessageKind::image, "", time.at(14, 20), DeliveryState::sent);
    bomb.media = mock::media("blob-bomb", "image/png");
    bomb.media->width = 40000;
    bomb.media->height = 40000;
    writeFile(*bomb.media, pictureBomb());
    out.push_back(bomb);
    auto noMedia = mock::message("m-nomedia", chat, lead.id, MessageKind::image, "", time.at(14, 21),
                                 DeliveryState::sent);
    out.push_back(noMedia);
    auto loud = mock::message("m-loud", chat, lead.id, MessageKind::voice, "", time.at(14, 22), DeliveryState::sent);
    loud.media = mock::media("blob-loud", "audio/mp4");
    loud.media->durationMs = std::numeric_limits<std::int64_t>::max();
    loud.media->waveform = std::vector<double>(100'000, 0.2);
    loud.media->waveform->at(50'000) = std::numeric_limits<double>::infinity();  // "1e400"
    loud.media->waveform->at(70'000) = 0.9;
    // Three hundred members, each with a reaction of their own.
    for (char32_t i = 0; i < 300; ++i)
      loud.reactionByUser["member-" + std::to_string(i)] = QString::fromUcs4(std::u32string(1, U'\U0001F300' + i).data(), 1).toStdString();
    out.push_back(loud);
    auto evil = mock::message("m-evil", chat, lead.id, MessageKind::file, "", time.at(14, 23), DeliveryState::sent);
    evil.media = mock::media("blob-evil", "application/octet-stream", std::numeric_limits<std::int64_t>::max());
    evil.media->fileName = "../../../.config/autostart/" + std::string(120, 'x') + ".desktop";
    out.push_back(evil);
    return out;
  }

  const MockTime time = screenshotTime();
  ViewState view;
  QmlSnapshot snapshot;
};

QQuickItem* itemNamed(QQuickItem* root, const QString& name) {
  for (QQuickItem* item : root->childItems()) {
    if (item->objectName() == name) return item;
    if (QQuickItem* deeper = itemNamed(item, name)) return deeper;
  }
  return nullptr;
}

// How far the centre of `item` lies from `frame`'s centre, in points along
// the longer axis; centring keeps items on whole points, so an odd size in
// an even frame is half a point off.
double offCentre(QQuickItem* item, QQuickItem* frame) {
  if (!item || !frame) return 1000;
  const QPointF at = item->mapToItem(frame, QPointF(item->width() / 2, item->height() / 2));
  return std::max(std::abs(at.x() - frame->width() / 2), std::abs(at.y() - frame->height() / 2));
}

QSizeF contentSize(QQuickItem* root, const char* id) {
  QQuickItem* row = itemNamed(root, QStringLiteral("row-") + QString::fromUtf8(id));
  QQuickItem* content = row ? itemNamed(row, QStringLiteral("content")) : nullptr;
  return content ? QSizeF(content->width(), content->height()) : QSizeF();
}

TEST_P(MediaBubbleScreenshots, EveryMediaKind) {
  const bool dark = GetParam();
  AppState& s = view.state();
  const ThreadID chat(lead.chat());
  s.messageState()->setMessages(chat, mediaChat());
  MessageRows rows;
  rows.setMessages(s.messageState()->messagesModel(chat));
  auto shown = snapshot.show(QString::fromUtf8(kMediaConversation), QStringLiteral("media-bubbles"), dark,
                             {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&rows)},
                              {QStringLiteral("appState"), QVariant::fromValue<QObject*>(&s)}});
  ASSERT_NE(shown.item, nullptr);
  const QImage image = shown.window->grabWindow();
  ASSERT_TRUE(image.save(outputDir() + QStringLiteral("/media-bubbles-") +
                         (dark ? QStringLiteral("dark.png") : QStringLiteral("light.png"))));

  // Photos are 300 wide, as high as their aspect asks; albums 320 wide.
  EXPECT_EQ(contentSize(shown.item, "d-photo"), QSizeF(300, 200));
  EXPECT_EQ(contentSize(shown.item, "m-album5-0").width(), 320);
  EXPECT_EQ(contentSize(shown.item, "m-album5-0").height(), 320);
  EXPECT_EQ(contentSize(shown.item, "m-album2-0").width(), 320);
  EXPECT_GT(contentSize(shown.item, "m-album2-0").height(), 198.125);  // the caption below
  EXPECT_EQ(contentSize(shown.item, "m-circle"), QSizeF(220, 220));
  EXPECT_EQ(contentSize(shown.item, "m-playlist").width(), 280);
  {
    // The playlist card's first row fits inside its 10-point padding; the
    // cover's symbol is 13 points, the play glyph sits in the middle of its
    // circle.
    QQuickItem* row = itemNamed(shown.item, QStringLiteral("row-m-playlist"));
    QQuickItem* content = itemNamed(row, QStringLiteral("content"));
    QQuickItem* play = itemNamed(row, QStringLiteral("playlistPlay"));
    ASSERT_TRUE(content && play);
    EXPECT_EQ(play->mapToItem(content, QPointF(play->width(), 0)).x(), content->width() - 10);
    QQuickItem* cover = itemNamed(row, QStringLiteral("playlistCoverSymbol"));
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->width(), 13);
    EXPECT_LE(offCentre(cover, cover->parentItem()), 0.5);
    EXPECT_LE(offCentre(itemNamed(play, QStringLiteral("playlistPlayGlyph")), play), 0.5);
  }
  {
    // The round video's play glyph in the middle of its 48-point circle.
    QQuickItem* play = itemNamed(itemNamed(shown.item, QStringLiteral("row-m-circle")), QStringLiteral("circlePlay"));
    ASSERT_NE(play, nullptr);
    EXPECT_LE(offCentre(itemNamed(play, QStringLiteral("circlePlayGlyph")), play), 0.5);
  }
  {
    // The file tile's "doc" stays in the middle with the type label under it.
    QQuickItem* row = itemNamed(shown.item, QStringLiteral("row-d-file"));
    QQuickItem* label = itemNamed(row, QStringLiteral("typeLabel"));
    QQuickItem* doc = itemNamed(row, QStringLiteral("fileDocSymbol"));
    ASSERT_TRUE(label && doc);
    EXPECT_TRUE(label->isVisible());
    EXPECT_LE(offCentre(doc, doc->parentItem()), 0.5);
  }
  EXPECT_EQ(contentSize(shown.item, "d-voice").width(), 236);
  EXPECT_GE(contentSize(shown.item, "d-file").width(), 274);

  QQuickItem* albumRow = itemNamed(shown.item, QStringLiteral("row-m-album5-0"));
  ASSERT_NE(albumRow, nullptr);
  for (int tile = 0; tile < 4; ++tile) {
    auto* picture = qobject_cast<MediaImageItem*>(itemNamed(albumRow, QStringLiteral("tile-") + QString::number(tile)));
    ASSERT_NE(picture, nullptr) << tile;
    EXPECT_EQ(picture->status().toStdString(), "ready") << tile;
  }
  EXPECT_EQ(itemNamed(albumRow, QStringLiteral("tile-4")), nullptr);
  // The fifth photo is "+1" over the fourth, in heavy white.
  QQuickItem* extra = itemNamed(albumRow, QStringLiteral("albumExtra"));
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->property("text").toString(), "+1");
  EXPECT_EQ(extra->property("font").value<QFont>().weight(), QFont::ExtraBold);

  // The hostile ones are shown, bounded: the picture bomb, too large to
  // decode, is a file to save or open, never decoded; the photo without
  // media fails in a 300 × 225 frame; the waveform keeps at most 512 bars;
  // the climbing file name stays a name.
  QQuickItem* bombName = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* row = itemNamed(shown.item, QStringLiteral("row-m-bomb"));
    return row && (bombName = itemNamed(row, QStringLiteral("fileName"))) != nullptr;
  }));
  EXPECT_EQ(bombName->property("text").toString(), QStringLiteral("Фото.png"));
  EXPECT_LE(contentSize(shown.item, "m-bomb").width(), 440);
  EXPECT_EQ(contentSize(shown.item, "m-nomedia"), QSizeF(300, 225));
  QQuickItem* loud = itemNamed(itemNamed(shown.item, QStringLiteral("row-m-loud")), QStringLiteral("waveform"));
  ASSERT_NE(loud, nullptr);
  EXPECT_EQ(loud->property("levels").toList().size(), 512);
  EXPECT_LE(contentSize(shown.item, "m-evil").width(), 440);

  // Reactions: over the picture's bottom-left corner of an uncaptioned photo
  // or album, in a line under a caption, inside file and voice bubbles; the
  // three hundred of the loud message are cut at the bubble's width.
  const auto pillsOf = [&](const char* id, const char* name) {
    QQuickItem* row = itemNamed(shown.item, QStringLiteral("row-") + QString::fromUtf8(id));
    QQuickItem* pills = row ? itemNamed(row, QString::fromUtf8(name)) : nullptr;
    return pills && pills->isVisible() ? pills : nullptr;
  };
  for (const auto& [id, name] : std::vector<std::pair<const char*, const char*>>{
           {"d-photo", "mediaPills"}, {"m-album5-0", "mediaPills"}, {"m-album2-0", "captionPills"},
           {"m-tall", "captionPills"}, {"d-file", "framePills"}, {"d-voice", "framePills"}, {"m-loud", "framePills"}})
    EXPECT_NE(pillsOf(id, name), nullptr) << id << " " << name;
  EXPECT_EQ(pillsOf("m-tall", "mediaPills"), nullptr);
  EXPECT_EQ(pillsOf("m-album5-0", "captionPills"), nullptr);
  if (QQuickItem* over = pillsOf("m-album5-0", "mediaPills")) {
    QQuickItem* content = itemNamed(itemNamed(shown.item, QStringLiteral("row-m-album5-0")), QStringLiteral("content"));
    const QPointF corner = over->mapToItem(content, QPointF(0, over->height()));
    EXPECT_EQ(corner, QPointF(8, content->height() - 8));
  }
  EXPECT_EQ(contentSize(shown.item, "m-loud").width(), 236);
  if (QQuickItem* many = pillsOf("m-loud", "framePills")) {
    EXPECT_LE(many->width(), 216);
  }
  EXPECT_EQ(contentSize(shown.item, "d-voice").height(), contentSize(shown.item, "m-audio").height() + 22 + 8);
  shown.item->setParentItem(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Appearances, MediaBubbleScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace plimo::test::mediashots
