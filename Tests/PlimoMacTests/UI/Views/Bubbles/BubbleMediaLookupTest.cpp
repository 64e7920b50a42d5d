// A sent message's media bubbles (photo, video poster, round video) follow
// its row from the local copy to the server's, on the real QML rows. The message list replaces the row (new id,
// new blob) and tells the row's bindings while its own lookup by id still
// knows only the old row: a bubble that looked its media up at once found
// nothing and lost its picture.

#include "Harness/Await.h"
#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/State/MessageListModel.h"
#include "PlimoMac/Views/Bubbles/MediaImage.h"
#include "PlimoMac/Views/Conversation/MessageRows.h"
#include "PlimoMac/Views/Media/CirclePlayer.h"
#include "PlimoMac/Views/Media/CircleSlot.h"
#include "PlimoMac/Views/Media/VideoPoster.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"

#include <QFile>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace plimo::test::bubblemedialookup {

constexpr const char* kRowList = R"(
import QtQuick
import Plimo

Column {
    id: root
    property var rows
    property var appState
    width: 560
    spacing: 10
    Repeater {
        model: root.rows
        delegate: MessageRow {
            required property var model
            width: root.width
            message: model
            runFirst: true
            runLast: true
            appState: root.appState
        }
    }
}
)";

class BubbleMediaLookup : public ::testing::Test {
 protected:
  BubbleMediaLookup() {
    releaseCircles();
    Thumbnails::clear();
    Thumbnails::setFrameGrabber([](QString) -> QCoro::Task<QImage> {
      QImage frame(64, 36, QImage::Format_RGB32);
      frame.fill(Qt::darkCyan);
      co_return frame;
    });
  }
  ~BubbleMediaLookup() override {
    Thumbnails::setFrameGrabber(nullptr);
    Thumbnails::clear();
    releaseCircles();
  }
  static void releaseCircles() {
    for (const QString& id : QStringList(CircleFeed::shared().autoplaying())) CircleFeed::shared().release(id);
  }

  // A message of ours whose file the loader already holds under `blob`.
  ChatMessage sent(const std::string& id, MessageKind kind, const std::string& blob, const std::string& mime) {
    ChatMessage m =
        mock::own(id, kChat, kind, kind == MessageKind::file ? "Закат.mp4" : "", Date(), DeliveryState::sending);
    m.media = mock::media(blob, mime, 1000);
    m.media->width = 640;
    m.media->height = 360;
    storePicture(*m.media);
    return m;
  }

  // The loader holds a picture as the file of `media`, whatever its type.
  void storePicture(const MediaRef& media) {
    QFile file(view.state().mediaLoader().cacheURL(media));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    const Bytes png = MockData::photoPNG(1);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<qint64>(png.size()));
  }

  static constexpr const char* kChat = "peer:u-lead";
  ViewState view;
  QmlSnapshot snapshot;
};

TEST_F(BubbleMediaLookup, PhotoVideoPosterAndRoundVideoFollowTheirRowToTheServersBlob) {
  AppState& s = view.state();
  const ThreadID chat(kChat);
  s.messageState()->setMessages(chat, {sent("local-photo", MessageKind::image, "local-photo", "image/png"),
                       sent("local-video", MessageKind::file, "local-video", "video/mp4"),
                       sent("local-circle", MessageKind::videoCircle, "local-circle", "video/mp4")});
  MessageRows rows;
  rows.setMessages(s.messageState()->messagesModel(chat));
  auto shown = snapshot.show(QString::fromUtf8(kRowList), QStringLiteral("bubble-media-lookup"), false,
                             {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&rows)},
                              {QStringLiteral("appState"), QVariant::fromValue<QObject*>(&s)}});
  ASSERT_NE(shown.item, nullptr);
  const auto picture = [&] { return qobject_cast<MediaImageItem*>(findItem(shown.item, QStringLiteral("picture"))); };
  const auto poster = [&] {
    return qobject_cast<VideoPosterItem*>(findItem(shown.item, QStringLiteral("videoPoster")));
  };
  const auto circle = [&] {
    return qobject_cast<CirclePlayerItem*>(findItem(shown.item, QStringLiteral("circlePlayer")));
  };
  ASSERT_TRUE(picture() && poster() && circle());
  ASSERT_TRUE(waitUntil([&] { return picture()->status() == QStringLiteral("ready") && poster()->hasPoster(); }));
  // The round video has its media and, a moment after it was shown, has
  // taken an autoplay place.
  snapshot.clock().advance(CircleSlot::kAskDelay);
  ASSERT_TRUE(waitUntil([&] {
    return circle()->hasMedia() && CircleFeed::shared().autoplaying() == QStringList({"local-circle"});
  }));

  // The uploads are confirmed: each row is replaced by the server's copy,
  // as the send pipeline does.
  MessageListModel* list = s.messageState()->messagesModel(chat);
  const std::pair<const char*, const char*> confirmed[] = {
      {"local-photo", "srv-photo"}, {"local-video", "srv-video"}, {"local-circle", "srv-circle"}};
  for (const auto& [local, server] : confirmed) {
    const auto at = list->indexOfId(MessageID(local));
    ASSERT_TRUE(at);
    ChatMessage copy = list->at(*at);
    ChatMessage serverCopy = sent(std::string("srv:") + server, copy.kind, server, copy.media->mime);
    serverCopy.state = DeliveryState::sent;
    list->replace(*at, serverCopy);
  }

  // Both show the server's blob, decoded and cached under its id.
  const MediaRef serverPhoto = mock::media("srv-photo", "image/png");
  const MediaRef serverVideo = mock::media("srv-video", "video/mp4");
  const auto showsServerCopies = [&] {
    const QImage photo = Thumbnails::cachedImage(serverPhoto, MediaImageItem::kMaxPixel);
    return picture() && poster() && !photo.isNull() && picture()->image() == photo &&
           picture()->status() == QStringLiteral("ready") && !Thumbnails::cachedPoster(serverVideo).isNull() &&
           poster()->hasPoster() && !poster()->loading();
  };
  EXPECT_TRUE(waitUntil(showsServerCopies))
      << "picture " << picture()->status().toStdString() << ", poster " << poster()->hasPoster();
  EXPECT_EQ(picture()->blobId(), QStringLiteral("srv-photo"));
  EXPECT_EQ(poster()->blobId(), QStringLiteral("srv-video"));
  // The round video knows the server's media under the new id and keeps its
  // autoplay place: the old id holds none any more.
  EXPECT_TRUE(waitUntil([&] { return circle() && circle()->hasMedia(); }));
  EXPECT_EQ(circle()->messageId(), QStringLiteral("srv:srv-circle"));
  EXPECT_EQ(circle()->blobId(), QStringLiteral("srv-circle"));
  EXPECT_EQ(CircleFeed::shared().autoplaying(), QStringList({"srv:srv-circle"}));

  shown.item->setParentItem(nullptr);
}

// A peer's round video whose file is a picture keeps its poster on screen
// and never goes to a player: Qt's player, opening a picture, could hang the
// window for good.
TEST_F(BubbleMediaLookup, ARoundVideoWhoseFileIsAPictureKeepsItsPosterAndNeverPlays) {
  AppState& s = view.state();
  const ThreadID chat(kChat);
  ChatMessage round = mock::message("srv:peer-circle", kChat, "u-lead", MessageKind::videoCircle, "", Date(),
                                    DeliveryState::delivered);
  round.media = mock::media("peer-circle", "video/mp4", 1000);
  round.media->durationMs = 5000;
  storePicture(*round.media);
  s.messageState()->setMessages(chat, {round});
  MessageRows rows;
  rows.setMessages(s.messageState()->messagesModel(chat));
  auto shown = snapshot.show(QString::fromUtf8(kRowList), QStringLiteral("bubble-picture-circle"), false,
                             {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&rows)},
                              {QStringLiteral("appState"), QVariant::fromValue<QObject*>(&s)}});
  ASSERT_NE(shown.item, nullptr);
  auto* circle = qobject_cast<CirclePlayerItem*>(findItem(shown.item, QStringLiteral("circlePlayer")));
  ASSERT_NE(circle, nullptr);
  snapshot.clock().advance(CircleSlot::kAskDelay);
  // Its file is here, its poster drawn and its autoplay place taken: a
  // video would be playing now.
  ASSERT_TRUE(waitUntil([&] {
    return circle->loaded() && circle->hasPoster() &&
           CircleFeed::shared().autoplaying() == QStringList({"srv:peer-circle"});
  }));
  EXPECT_FALSE(circle->playing());
  EXPECT_FALSE(circle->hasFrame());
  EXPECT_FALSE(circle->failed());
  const QImage window = shown.window->grabWindow();
  // Above the play glyph in the middle.
  const QPointF above = circle->mapToScene(QPointF(circle->width() / 2, circle->height() / 4));
  const QPoint pixel = (above * window.devicePixelRatio()).toPoint();
  EXPECT_EQ(window.pixelColor(pixel), QColor(Qt::darkCyan)) << "the poster shows in the circle";

  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::test::bubblemedialookup
