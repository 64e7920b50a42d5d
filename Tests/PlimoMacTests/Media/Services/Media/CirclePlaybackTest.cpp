// Round videos playing in their bubbles, on real decoded files: the first
// two on screen play muted in place and a third waits; the active one plays
// with sound from the start, writes its progress into the shared feed and
// hands over when it ends, also to the next unheard one out of sight in the
// window's message list, which plays on while the list glides to it. The
// scene is saved in light and dark (build/test-output/circle-playing-*.png).

#include "Harness/Await.h"
#include "Harness/MeanColour.h"
#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/State/MessageListModel.h"
#include "PlimoMac/Views/Conversation/MessageRows.h"
#include "PlimoMac/Views/Media/CirclePlayer.h"
#include "PlimoMac/Views/Media/CircleSlot.h"
#include "Support/ItemSearch.h"
#include "Support/MediaFixtures.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QFile>
#include <QQuickItem>
#include <QTest>
#include <QTimeZone>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace plimo::test::circleplayback {

using namespace MockPeople;

constexpr const char* kCircles = R"(
import QtQuick
import Plimo

Item {
    id: root
    property var rows
    property var appState
    implicitWidth: 520
    implicitHeight: column.height + 24
    Column {
        id: column
        x: 16
        y: 12
        width: root.width - 32
        spacing: 10
        Repeater {
            model: root.rows
            delegate: MessageRow {
                required property var model
                objectName: "row-" + model.messageId
                width: column.width
                message: model
                runFirst: true
                runLast: true
                appState: root.appState
            }
        }
    }
}
)";

QQuickItem* named(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  for (QQuickItem* item : root->childItems()) {
    if (item->objectName() == name) return item;
    if (QQuickItem* deeper = named(item, name)) return deeper;
  }
  return nullptr;
}

class CirclePlayback : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!haveEncoders()) GTEST_SKIP() << "H.264 encoder missing";
    for (const QString& id : QStringList(CircleFeed::shared().autoplaying())) CircleFeed::shared().release(id);
    view.state().session()->setIsPaired(true);
  }
  void TearDown() override {
    for (const QString& id : QStringList(CircleFeed::shared().autoplaying())) CircleFeed::shared().release(id);
  }

  // The chat's rows in the circles' scene, as snapshot `name`.
  auto showRows(MessageRows& rows, const QString& name, bool dark) {
    return snapshot.show(QString::fromUtf8(kCircles), name, dark,
                         {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&rows)},
                          {QStringLiteral("appState"), QVariant::fromValue<QObject*>(&view.state())}});
  }

  ChatMessage circle(const std::string& id, bool mine, const char* pattern, int frames) {
    const std::string chat = lead.chat();
    auto m = mine ? mock::own(id, chat, MessageKind::videoCircle, "", time.at(14, 1), DeliveryState::read)
                  : mock::message(id, chat, lead.id, MessageKind::videoCircle, "", time.at(14, 2),
                                  DeliveryState::sent);
    m.media = mock::media("blob-" + id, "video/mp4", 100'000);
    m.media->durationMs = frames * 1000 / 30;
    m.media->width = 480;
    m.media->height = 480;
    const QString made = makeClip(folder.filePath(QString::fromStdString(id) + ".mp4"),
                                  {.width = 480, .height = 480, .frames = frames, .audio = false,
                                   .pattern = pattern, .muxer = "mp4mux"});
    const QString cached = view.state().mediaLoader().cacheURL(*m.media);
    QFile::remove(cached);
    EXPECT_TRUE(QFile::copy(made, cached));
    return m;
  }

  QTemporaryDir folder;
  const MockTime time{QDateTime(QDate(2026, 9, 29), QTime(16, 0), QTimeZone("Europe/Moscow")),
                      QTimeZone("Europe/Moscow")};
  ViewState view;
  QmlSnapshot snapshot;
};

TEST_P(CirclePlayback, TwoAutoplayMutedThenTheActiveOnePlaysToItsEnd) {
  const bool dark = GetParam();
  AppState& s = view.state();
  const ThreadID chat(lead.chat());
  // The rows come newest first: c3 and c2 ask first, c1 (the short one) waits.
  const ChatMessage waiting = circle("c1", false, "snow", 24);
  s.messageState()->setMessages(chat, {waiting, circle("c2", false, "smpte", 300), circle("c3", true, "ball", 300)});
  s.navigation()->setSelectedThreadID(chat);
  MessageRows rows;
  rows.setMessages(s.messageState()->messagesModel(chat));
  auto shown = showRows(rows, QStringLiteral("circle-playing"), dark);
  ASSERT_NE(shown.item, nullptr);
  const auto player = [&](const char* id) {
    return qobject_cast<CirclePlayerItem*>(named(named(shown.item, QStringLiteral("row-") + id),
                                                 QStringLiteral("circlePlayer")));
  };
  CirclePlayerItem* first = player("c3");
  CirclePlayerItem* second = player("c2");
  CirclePlayerItem* last = player("c1");
  ASSERT_TRUE(first && second && last);

  // The first two to ask take the two places; the third waits, paused.
  snapshot.clock().advance(CircleSlot::kAskDelay);
  waitUntil([&] { return first->hasFrame() && second->hasFrame(); }, 20000);
  ASSERT_TRUE(first->hasFrame() && second->hasFrame());
  EXPECT_EQ(CircleFeed::shared().autoplaying(), QStringList({"c3", "c2"}));
  EXPECT_TRUE(first->playing());
  EXPECT_FALSE(last->playing());
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  ASSERT_TRUE(shown.window->grabWindow().save(outputDir() + QStringLiteral("/circle-playing-") +
                                              (dark ? QStringLiteral("dark.png") : QStringLiteral("light.png"))));

  // Tapped: the waiting one plays with sound from the start and reports progress.
  CircleFeed::shared().setProgress(0.5);
  s.player()->playCircle(waiting);
  EXPECT_EQ(CircleFeed::shared().progress(), 0.0);
  ASSERT_TRUE(waitUntil([&] { return last->playing() && CircleFeed::shared().progress() > 0; }, 20000));
  EXPECT_LE(CircleFeed::shared().progress(), 1.0);
  // At its end the feed goes back to 0 and the state lets it go.
  ASSERT_TRUE(waitUntil([&] { return !s.player()->activeCircleID().has_value(); }, 20000));
  EXPECT_EQ(CircleFeed::shared().progress(), 0.0);
  EXPECT_FALSE(last->playing());

  shown.item->setParentItem(nullptr);
}

// A round video of ours that already plays muted from its local file, when
// the send is confirmed and its row is replaced by the server's copy under
// another blob: the bubble plays the server's file (blue, where the local
// one was red).
TEST_F(CirclePlayback, OurPlayingRoundVideoPlaysTheServersFileOnceItsRowIsReplaced) {
  AppState& s = view.state();
  const ThreadID chat(lead.chat());
  s.messageState()->setMessages(chat, {circle("local-c", true, "red", 300)});
  s.navigation()->setSelectedThreadID(chat);
  MessageRows rows;
  rows.setMessages(s.messageState()->messagesModel(chat));
  auto shown = showRows(rows, QStringLiteral("circle-replaced"), false);
  ASSERT_NE(shown.item, nullptr);
  const auto player = [&] {
    return qobject_cast<CirclePlayerItem*>(named(shown.item, QStringLiteral("circlePlayer")));
  };
  // The middle of the circle as the window shows it.
  const auto shownColour = [&]() -> std::optional<Colour> {
    CirclePlayerItem* item = player();
    if (!item) return std::nullopt;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QImage window = shown.window->grabWindow();
    const qreal ratio = window.devicePixelRatio();
    return meanColour(window.copy(QRectF((centre.x() - 20) * ratio, (centre.y() - 20) * ratio, 40 * ratio,
                                         40 * ratio).toRect()));
  };
  const auto plays = [&](bool red) {
    const auto colour = shownColour();
    return colour && player()->playing() && player()->hasFrame() &&
           (red ? colour->r > 180 && colour->b < 80 : colour->b > 180 && colour->r < 80);
  };
  snapshot.clock().advance(CircleSlot::kAskDelay);
  ASSERT_TRUE(waitUntil([&] { return plays(true); }, 20000));

  ChatMessage serverCopy = circle("c-server", true, "blue", 300);
  serverCopy.id = MessageID("srv:c-server");
  s.messageState()->messagesModel(chat)->replace(0, serverCopy);

  EXPECT_TRUE(waitUntil([&] { return plays(false); }, 20000))
      << "blob " << player()->blobId().toStdString() << ", loaded " << player()->loaded() << ", playing "
      << player()->playing() << ", frame " << player()->hasFrame();
  EXPECT_EQ(player()->blobId(), QStringLiteral("blob-c-server"));
  EXPECT_EQ(CircleFeed::shared().autoplaying(), QStringList({"srv:c-server"}));

  shown.item->setParentItem(nullptr);
}

// In the window's message list: the user scrolls up to an unheard round
// video and clicks it; when it ends, the next unheard one, far below and out
// of sight, plays with sound and the list glides to it. Laid out for a
// moment where the glide will end, that bubble leaves the list's view again
// before the glide starts: that moment is not leaving the view, and its
// playback goes on.
TEST_F(CirclePlayback, TheNextUnheardRoundVideoOutOfSightPlaysOnWhileTheListGlidesToIt) {
  AppState& s = view.state();
  const ThreadID chat(lead.chat());
  s.chatList()->setThreads(MockData::threads(time));
  std::vector<ChatMessage> messages{circle("c-first", false, "snow", 24)};
  for (int i = 0; i < 24; ++i)
    messages.push_back(mock::message("t-" + std::to_string(i), lead.chat(), lead.id, MessageKind::text,
                                     "Строка " + std::to_string(i), time.at(14, 3), DeliveryState::sent));
  messages.push_back(circle("c-next", false, "smpte", 300));
  s.messageState()->setMessages(chat, messages);
  s.navigation()->setSelectedThreadID(chat);
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nimport Plimo\nRootView {}\n"),
                             QStringLiteral("circle-chain"), false,
                             {{QStringLiteral("appState"), QVariant::fromValue<QObject*>(&s)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  auto* list = findShownItem(shown.item, QStringLiteral("messageList"));
  ASSERT_NE(list, nullptr);
  const auto player = [&](const char* id) {
    QQuickItem* row = findShownItem(shown.item, QStringLiteral("row-") + id);
    return row ? qobject_cast<CirclePlayerItem*>(findShownItem(row, QStringLiteral("circlePlayer"))) : nullptr;
  };
  const auto inSight = [&](QQuickItem* item) {
    return item && item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()))
                       .intersects(QRectF(0, 0, list->width(), list->height()));
  };
  const auto wholeInSight = [&](QQuickItem* item) {
    return item && QRectF(0, 0, list->width(), list->height())
                       .contains(item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height())));
  };

  // The trackpad up to the first one, at the list's edge (off the bubbles).
  const QPointF overList = list->mapToScene(QPointF(list->width() - 12, list->height() / 2));
  for (int turn = 0; turn < 60 && !wholeInSight(player("c-first")); ++turn) {
    const QPoint delta(0, 120);
    QWheelEvent wheel(overList, window->mapToGlobal(overList), delta, delta, Qt::NoButton, Qt::NoModifier,
                      turn == 0 ? Qt::ScrollBegin : Qt::ScrollUpdate, false);
    QCoreApplication::sendEvent(window, &wheel);
    waitForSettledScene(*window);
  }
  CirclePlayerItem* first = player("c-first");
  ASSERT_TRUE(wholeInSight(first));
  ASSERT_FALSE(inSight(player("c-next")));
  ASSERT_TRUE(waitUntil([&] { return first->loaded(); }, 20000));
  QTest::mouseClick(window, Qt::LeftButton, {}, first->mapToScene(QPointF(first->width() / 2, first->height() / 2)).toPoint());
  ASSERT_TRUE(waitUntil([&] { return s.player()->activeCircleID() == MessageID("c-first"); }, 5000));

  // It ends; the next one takes over, and after its moment the list glides.
  ASSERT_TRUE(waitUntil([&] { return s.player()->activeCircleID() == MessageID("c-next"); }, 20000));
  snapshot.clock().advance(std::chrono::milliseconds(250));
  ASSERT_TRUE(waitUntil([&] { return inSight(player("c-next")); }, 5000)) << "the list did not glide to it";
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_EQ(s.player()->activeCircleID(), std::optional(MessageID("c-next")));
  CirclePlayerItem* next = player("c-next");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(waitUntil([&] { return next->playing(); }, 20000));
  shown.item->setParentItem(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Appearances, CirclePlayback, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace plimo::test::circleplayback
