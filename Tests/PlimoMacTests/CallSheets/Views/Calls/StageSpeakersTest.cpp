// The group call's stage in the window while the call's room reports who
// speaks and who comes in: a speaking person's ring stays on their own tile
// as tiles move, and nobody else's tile flashes a fading ring.

#include "Support/CallWorld.h"

#include "Harness/Await.h"
#include "PlimoMac/Views/Calls/CallOverlayView.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/SteppedAnimations.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace plimo::test {
namespace {

const char* kScreen = R"(
import QtQuick
import Plimo
GroupCallScreen { logic: CallOverlayView {} }
)";

// The people in the room besides the user, in the order their names sort.
struct Person {
  const char* id;
  const char* name;
};
constexpr Person alla{"alla", "Алла"};
constexpr Person boris{"boris", "Борис"};
constexpr Person vera{"vera", "Вера"};
constexpr Person galina{"galina", "Галина"};
constexpr Person dmitry{"dmitry", "Дмитрий"};
constexpr Person evgeny{"evgeny", "Евгений"};

// A group call the user started, shown on the group call screen over the
// call's fake room.
struct StageWorld : CallWorld {
  StageWorld() {
    createGroup(world.server, "g1", {"alice"});
    calls->startGroupCall("g1", "Команда", false, "none", {});
  }

  bool started() { return run([&] { return calls->phase() == Phase::active(); }); }

  // The room now holds these people, those named in `speaking` speaking.
  void roomHolds(const std::vector<Person>& people, const std::vector<Person>& speaking, RoomEvent event) {
    std::vector<RoomParticipant> participants;
    for (const Person& p : people) {
      RoomParticipant participant;
      participant.identity = std::string(p.id) + ":phone";
      participant.name = p.name;
      participant.audioMuted = {false};
      participant.speaking = std::any_of(speaking.begin(), speaking.end(),
                                         [&](const Person& s) { return std::string(s.id) == p.id; });
      participants.push_back(std::move(participant));
    }
    rooms.last().state.remoteParticipants = std::move(participants);
    rooms.last().report(event);
  }

  bool show() {
    shown = snapshot.show(kScreen, QStringLiteral("call-stage-speakers"), true, {}, QSize(1360, 860));
    if (!shown.item) return false;
    auto* overlay = qobject_cast<CallOverlayView*>(shown.item->property("logic").value<QObject*>());
    if (!overlay) return false;
    overlay->setCalls(calls.get());
    return waitForSettledScene(*shown.window);
  }

  QQuickItem* tileOf(const char* area, const Person& p) {
    QQuickItem* within = findShownItem(shown.item, QString::fromLatin1(area));
    return within ? findShownItem(within, QStringLiteral("groupTile-") + p.id) : nullptr;
  }

  QmlSnapshot snapshot;
  QmlSnapshot::Shown shown;
};

// The width of a tile's outline as drawn now: the speaking ring's, or the
// 1-point line of a quiet tile.
double ringWidth(QQuickItem* tile) {
  QQuickItem* ring = findItem(tile, QStringLiteral("groupTileRing"));
  return ring ? ring->property("border").value<QObject*>()->property("width").toDouble() : -1;
}

TEST(StageSpeakers, ANewSpeakerTakesTheLargeTileAndNoStripTileFlashesARing) {
  StageWorld w;
  ASSERT_TRUE(w.started());
  const std::vector<Person> everyone{alla, boris, vera, galina, dmitry, evgeny};
  w.roomHolds(everyone, {alla}, RoomEvent::participantConnected);
  ASSERT_TRUE(waitUntil([&] { return w.calls->tiles().size() == 7 && w.calls->lastSpeakerID() == "alla"; }));
  ASSERT_TRUE(w.show());
  ASSERT_NE(findShownItem(w.shown.item, QStringLiteral("speakerStage")), nullptr) << "seven people: the speaker's stage";
  ASSERT_EQ(w.tileOf("speakerStrip", alla), nullptr) << "Алла speaks on the large tile";

  // Галина starts speaking too: her ring lights on her strip tile.
  w.roomHolds(everyone, {alla, galina}, RoomEvent::speakersChanged);
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* tile = w.tileOf("speakerStrip", galina);
    return tile && tile->property("tile").toMap().value("speaking").toBool();
  }));
  ASSERT_TRUE(waitForSettledScene(*w.shown.window));
  EXPECT_EQ(ringWidth(w.tileOf("speakerStrip", galina)), 2);

  // Алла stops: Галина takes the large tile and Алла comes into the strip.
  // On the first frame every strip tile already shows its quiet line.
  SteppedAnimations clock(w.shown.window.get());
  w.roomHolds(everyone, {galina}, RoomEvent::speakersChanged);
  ASSERT_TRUE(waitUntil([&] { return w.tileOf("speakerStrip", alla) != nullptr; }));
  EXPECT_EQ(w.tileOf("speakerStrip", galina), nullptr);
  clock.step(16);
  for (const Person& p : {alla, boris, vera, dmitry, evgeny}) EXPECT_EQ(ringWidth(w.tileOf("speakerStrip", p)), 1) << p.name;
  QQuickItem* focus = findShownItem(w.shown.item, QStringLiteral("speakerFocus"));
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->property("tile").toMap().value("userId").toString(), "galina");
  clock.step(200);
  EXPECT_EQ(ringWidth(focus), 3);
  EXPECT_TRUE(w.shown.window->grabWindow().save(outputDir() + "/call-stage-speakers-dark.png"));
}

TEST(StageSpeakers, SomebodyJoiningBeforeASpeakerLeavesTheRingOnTheSpeakersGridTile) {
  StageWorld w;
  ASSERT_TRUE(w.started());
  w.roomHolds({boris, vera, dmitry}, {vera}, RoomEvent::participantConnected);
  ASSERT_TRUE(waitUntil([&] { return w.calls->tiles().size() == 4; }));
  ASSERT_TRUE(w.show());
  ASSERT_NE(w.tileOf("groupCallGrid", vera), nullptr);
  EXPECT_EQ(ringWidth(w.tileOf("groupCallGrid", vera)), 2);

  // Алла comes in; her name sorts before everybody's, so every tile after
  // the user's moves on by one cell while Вера goes on speaking.
  SteppedAnimations clock(w.shown.window.get());
  w.roomHolds({alla, boris, vera, dmitry}, {vera}, RoomEvent::participantConnected);
  ASSERT_TRUE(waitUntil([&] { return w.tileOf("groupCallGrid", alla) != nullptr; }));
  clock.step(16);
  EXPECT_EQ(ringWidth(w.tileOf("groupCallGrid", vera)), 2) << "the ring stays on the speaker as her tile moves";
  for (const Person& p : {alla, boris, dmitry}) EXPECT_EQ(ringWidth(w.tileOf("groupCallGrid", p)), 1) << p.name;
  // Five tiles in three columns: her tile now leads the second row.
  QQuickItem* veraTile = w.tileOf("groupCallGrid", vera);
  QQuickItem* userTile = w.tileOf("groupCallGrid", Person{"alice", "Вы"});
  ASSERT_TRUE(veraTile && userTile);
  EXPECT_EQ(veraTile->mapToScene(QPointF(0, 0)).x(), userTile->mapToScene(QPointF(0, 0)).x());
  EXPECT_GT(veraTile->mapToScene(QPointF(0, 0)).y(), userTile->mapToScene(QPointF(0, 0)).y());
}

}  // namespace
}  // namespace plimo::test
