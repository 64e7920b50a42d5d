// The viewer's players on real decoded files: each video gets a player of
// its own, made with its file, and a player is told nothing (no play, pause,
// seek or other file) while it opens its file, which in Qt's GStreamer
// player can hang the window. The user pages on, and then closes the viewer,
// at the very moment a video's player starts to open its file: the player
// let go of lives until it has opened the file and is deleted then.

#include "Harness/Await.h"
#include "PlimoMac/Services/Media/OpeningPlayers.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Views/Media/PhotoViewer.h"
#include "Support/ItemSearch.h"
#include "Support/MediaFixtures.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"

#include <QFile>
#include <QMediaPlayer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plimo::test::viewerplayers {

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

const ThreadID kAnna("peer:u-anna");

// One video's player as the test saw it come.
struct Sighting {
  QPointer<QMediaPlayer> player;
  QUrl source;
  // It was still opening its file when it came, and when the user's key
  // (paging, closing) followed.
  bool openingWhenSeen = false;
  bool openingAfterKey = false;
  bool aliveAfterKey = false;
};

}  // namespace

TEST(ViewerPlayers, EachVideoHasItsOwnPlayerAndNoneIsToldAnythingWhileItOpensItsFile) {
  PLIMO_REQUIRE_ENCODERS();
  QTemporaryDir folder;
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  state.chatList()->setThreads({ViewState::chat(kAnna.rawValue(), "Анна")});
  std::vector<ChatMessage> videos;
  int stored = 0;
  for (const char* id : {"v1", "v2"}) {
    const QString made = makeClip(folder.filePath(QString::fromLatin1(id) + ".mp4"),
                                  ClipSpec{.frames = 90, .audio = false, .pattern = "ball", .muxer = "mp4mux"});
    QFile file(made);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ChatMessage m = PaneWorld::message(id, kAnna.rawValue(), id == std::string("v1") ? 200 : 100, false, "clip.mp4",
                                       "u-anna");
    m.kind = MessageKind::file;
    m.media = MediaRef{.blobID = std::string("blob-") + id, .mime = "video/mp4", .width = 320, .height = 180,
                       .fileName = "clip.mp4"};
    spawn(&state, [&, bytes, media = *m.media](CancelToken) -> QCoro::Task<> {
      co_await state.mediaLoader().store(Bytes(bytes.begin(), bytes.end()), media);
      ++stored;
    });
    videos.push_back(m);
  }
  ASSERT_TRUE(waitUntil([&] { return stored == 2; }));
  state.messageState()->setMessages(kAnna, videos);
  state.navigation()->setSelectedThreadID(kAnna);
  auto shown = snapshot.show(kWindow, QStringLiteral("viewer-players"), false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();

  // The first video, clicked in the chat, opens in the viewer.
  QQuickItem* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = findShownItem(shown.item, "row-v1")) != nullptr; }, 5000));
  QQuickItem* poster = findShownItem(row, "videoPoster");
  ASSERT_NE(poster, nullptr);
  ASSERT_TRUE(waitForSettledScene(*window));
  // Clicked within this turn of the event loop, so the test follows the
  // viewer from before its first video's player comes.
  const QPointF middle = poster->mapToScene(QPointF(poster->width() / 2, poster->height() / 2));
  qt_handleMouseEvent(window, middle, window->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                      QEvent::MouseButtonPress, Qt::NoModifier, 1'000'000);
  qt_handleMouseEvent(window, middle, window->mapToGlobal(middle), Qt::NoButton, Qt::LeftButton,
                      QEvent::MouseButtonRelease, Qt::NoModifier, 1'000'050);
  QQuickItem* viewer = findItem(shown.item, "photoViewer");
  ASSERT_NE(viewer, nullptr) << "the click did not open the viewer";
  auto* logic = qobject_cast<PhotoViewerLogic*>(viewer->property("logic").value<QObject*>());
  ASSERT_NE(logic, nullptr);
  EXPECT_EQ(viewer->property("player").value<QObject*>(), nullptr) << "a player before the video's file was here";

  // Whenever a video's player comes with its file, the user presses a key
  // at once: Right for the first (paging on), Escape for the second
  // (closing). Whatever a player is told while it opens shows as a change
  // of its state or of its file while it still opens.
  std::vector<Sighting> seen;
  std::vector<std::string> toldWhileOpening;
  std::vector<QMetaObject::Connection> listening;
  const auto look = [&] {
    auto* player = qobject_cast<QMediaPlayer*>(viewer->property("player").value<QObject*>());
    if (!player || player->source().isEmpty()) return;
    if (!seen.empty() && seen.back().player == player && seen.back().source == player->source()) return;
    Sighting sighting{player, player->source(), isOpening(*player)};
    if (player->playbackState() != QMediaPlayer::StoppedState && isOpening(*player))
      toldWhileOpening.push_back("played before it opened " + sighting.source.fileName().toStdString());
    listening.push_back(QObject::connect(player, &QMediaPlayer::playbackStateChanged, player, [&, player] {
      if (isOpening(*player)) toldWhileOpening.push_back("its state changed while it opened its file");
    }));
    listening.push_back(QObject::connect(player, &QMediaPlayer::sourceChanged, player, [&, player] {
      if (isOpening(*player)) toldWhileOpening.push_back("another file while it opened its file");
    }));
    seen.push_back(sighting);
    // Pressed and let go of within this turn of the event loop, where the
    // player's news of its file cannot come in between (QTest's key clicks
    // would run the loop).
    const Qt::Key key = seen.size() == 1 ? Qt::Key_Right : Qt::Key_Escape;
    qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier);
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier);
    seen.back().aliveAfterKey = !seen.back().player.isNull();
    seen.back().openingAfterKey = seen.back().aliveAfterKey && isOpening(*seen.back().player);
  };
  const QMetaObject::Connection watching = QObject::connect(logic, &PhotoViewerLogic::mediaChanged, viewer, look);
  look();

  ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }, 20000)) << seen.size() << " players seen";
  QObject::disconnect(watching);
  ASSERT_TRUE(waitUntil([&] { return findShownItem(shown.item, "photoViewer") == nullptr; }, 5000));
  EXPECT_FALSE(state.navigation()->viewerMessage().has_value());
  // Each of the two the user left while it opened its file went once it had.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("video " + std::to_string(i + 1));
    EXPECT_TRUE(seen[i].openingWhenSeen);
    EXPECT_TRUE(seen[i].aliveAfterKey) << "deleted while it opened its file";
    EXPECT_TRUE(seen[i].openingAfterKey);
    EXPECT_TRUE(waitUntil([&] { return seen[i].player.isNull(); }, 20000)) << "never deleted";
  }
  EXPECT_NE(seen[0].source, seen[1].source);
  EXPECT_TRUE(seen[0].source.fileName().startsWith("blob-v1"));
  EXPECT_TRUE(seen[1].source.fileName().startsWith("blob-v2"));
  EXPECT_TRUE(toldWhileOpening.empty()) << toldWhileOpening.front();
  for (const QMetaObject::Connection& connection : listening) QObject::disconnect(connection);
  shown.item->setParentItem(nullptr);
  Thumbnails::clear();
}

}  // namespace plimo::test::viewerplayers
