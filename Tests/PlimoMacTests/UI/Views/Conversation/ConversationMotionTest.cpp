// How the conversation, a group call's screen and a channel move, in the
// real window on a clock the test moves: one table of motions, each started
// by a real input (a click, a key, the pointer, a trackpad swipe, a link the
// desktop hands over), each element sampled at the start, halfway and just
// after its time; and the same table with the desktop asking for less
// motion, where each element is at once where it ends. A picture of every
// motion halfway is left in build/test-output/motion-*.png.

#include "Harness/Await.h"
#include "PlimoMac/App/PlimoMacApp.h"
#include "PlimoMac/Demo/CallDemoScenes.h"
#include "PlimoMac/Platform/LinkIntake.h"
#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Shell/MotionPreference.h"
#include "PlimoMac/Views/Channels/ChannelScreen.h"
#include "PlimoMac/Views/Conversation/ChatThreadView.h"
#include "PlimoMac/Views/Conversation/ComposerRecording.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "Support/SteppedAnimations.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>

namespace plimo::conversation_motion_test {

using namespace std::chrono_literals;
using namespace test;

namespace {

const char* kRoot = R"(
import QtQuick
import Plimo
RootView {}
)";

constexpr double kMeasured = std::numeric_limits<double>::quiet_NaN();

// The window of one group of motions, and what its rows reach for.
struct Scene {
  QmlSnapshot snapshot;
  std::unique_ptr<PaneWorld> panes;
  std::unique_ptr<ViewState> view;
  QmlSnapshot::Shown shown;
  std::unique_ptr<SteppedAnimations> clock;
  QTemporaryDir folder;
  std::unique_ptr<LinkIntake> intake;

  PaneWorld& world() {
    if (!panes) panes = std::make_unique<PaneWorld>();
    return *panes;
  }
  QQuickWindow* window() const { return shown.window.get(); }
  QQuickItem* root() const { return shown.item; }

  QQuickItem* item(const char* name) const { return findItem(shown.item, QString::fromLatin1(name)); }
  QQuickItem* shownItem(const char* name) const { return findShownItem(shown.item, QString::fromLatin1(name)); }

  QPoint centreOf(QQuickItem* item) const {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  }
  void click(QQuickItem* item, Qt::KeyboardModifiers modifiers = {}) const {
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(window(), Qt::LeftButton, modifiers, centreOf(item));
  }
  void click(const char* name, Qt::KeyboardModifiers modifiers = {}) const {
    QQuickItem* found = shownItem(name);
    ASSERT_NE(found, nullptr) << name;
    click(found, modifiers);
  }

  // A trackpad's scroll event at `x` in the window, `dx` to the right.
  void swipe(Qt::ScrollPhase phase, double dx, double x) const {
    const QPointF at(x, 400);
    QWheelEvent wheel(at, window()->mapToGlobal(at), QPoint(int(dx), 0), QPoint(int(dx), 0), Qt::NoButton,
                      Qt::NoModifier, phase, true);
    QCoreApplication::sendEvent(window(), &wheel);
  }
  // A mouse wheel's notch over `item`, up when `notches` is positive.
  void wheel(QQuickItem* item, int notches) const {
    const QPointF at = centreOf(item);
    QWheelEvent wheel(at, window()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window(), &wheel);
  }
};

// How far a point of `item` (in its own coordinates) is drawn from where it
// would be unscaled: zero for the point it scales about.
double drift(QQuickItem* item, QPointF point) {
  if (!item || !item->parentItem()) return -1;
  const QPointF drawn = item->mapToScene(point);
  const QPointF laidOut = item->parentItem()->mapToScene(item->position() + point);
  return std::hypot(drawn.x() - laidOut.x(), drawn.y() - laidOut.y());
}

double opacityOf(QQuickItem* item) { return item && item->isVisible() ? item->opacity() : 0; }

// The message rows on screen, own or another's, the lowest first.
QList<QQuickItem*> messageRows(QQuickItem* root, bool mine) {
  QList<QQuickItem*> rows;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->objectName().startsWith(QLatin1String("row-")) && item->property("mine").toBool() == mine) {
      // An unsent message shows no toolbar.
      const QObject* message = item->property("message").value<QObject*>();
      if (message && !message->property("isLocal").toBool()) rows.append(item);
    }
    for (QQuickItem* child : item->childItems()) visit(child);
  };
  visit(root);
  QQuickItem* area = findItem(root, QStringLiteral("messageArea"));
  const QRectF shownArea = area->mapRectToScene(QRectF(0, 0, area->width(), area->height())).adjusted(0, 60, 0, -20);
  rows.removeIf([&](QQuickItem* row) {
    return !shownArea.contains(row->mapRectToScene(QRectF(0, 0, row->width(), row->height())));
  });
  std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->mapToScene(QPointF()).y() > b->mapToScene(QPointF()).y();
  });
  return rows;
}

ChannelScreenLogic* channelLogic(const Scene& scene) {
  QQuickItem* slot = scene.item("channelSlot");
  return slot ? qobject_cast<ChannelScreenLogic*>(slot->property("logic").value<QObject*>()) : nullptr;
}

QQuickItem* postRow(const Scene& scene, const QString& postId) {
  QQuickItem* found = nullptr;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (found) return;
    if (item->objectName() == QLatin1String("postRow") && item->property("postId").toString() == postId &&
        item->isVisible()) {
      found = item;
      return;
    }
    for (QQuickItem* child : item->childItems()) visit(child);
  };
  visit(scene.root());
  return found;
}

// The vertical distance from the middle of a post to the middle of the feed.
double offCentre(const Scene& scene, const QString& postId) {
  QQuickItem* row = postRow(scene, postId);
  QQuickItem* feed = scene.item("channelFeed");
  if (!row || !feed) return std::numeric_limits<double>::infinity();
  QQuickItem* bubble = findItem(row, QStringLiteral("postHighlight"));
  const double middle = bubble->mapToScene(QPointF(0, bubble->height() / 2)).y();
  return middle - feed->mapToScene(QPointF(0, feed->height() / 2)).y();
}

// One sampled property of a moving element: where it starts and where it
// ends (kMeasured: wherever it comes to rest, for a scroll whose end the
// rows decide), and how long the motion takes: the seconds of a curve or
// the response of a spring. A bounce leaves and comes back: halfway it is
// beyond both ends.
struct Probe {
  std::string what;
  std::function<double()> value;
  double from;
  double to;
  double seconds;
  bool bounce = false;
  double tolerance = 0.01;
};

enum class Group { conversation, groupCall, channel, comments };

// One row: what moves (read before the input, so that a scroll's start is
// known even where it ends at once), the input that starts it (which waits
// for the app to have taken it), and what must hold halfway and at the
// end. `prepare` readies the scene and is no part of the motion.
struct Motion {
  Group group;
  const char* name;
  std::function<std::vector<Probe>(Scene&)> probes;
  std::function<void(Scene&)> trigger;
  std::function<void(Scene&)> halfway = nullptr;
  std::function<void(Scene&)> after = nullptr;
  std::function<void(Scene&)> prepare = nullptr;
};

std::unique_ptr<Scene> makeScene(Group group) {
  auto scene = std::make_unique<Scene>();
  QSize size(1360, 860);
  AppState* state = nullptr;
  switch (group) {
    case Group::conversation: state = &scene->world().demo(); break;
    case Group::channel: state = &scene->world().demo(std::string("channel-long")); break;
    case Group::comments:
      // Low enough for the comments to fill the pane and scroll.
      state = &scene->world().demo(std::string("comments"));
      size = QSize(1360, 600);
      break;
    case Group::groupCall:
      scene->view = std::make_unique<ViewState>();
      scene->view->fillSample();
      state = &scene->view->state();
      state->callState()->setCalls(makeCallDemoScene("gcgrid", *state, scene->snapshot.clock()));
      break;
  }
  scene->shown = scene->snapshot.show(kRoot, "motion-scene", false,
                                      {{"appState", QVariant::fromValue<QObject*>(state)}}, size);
  if (!scene->shown.item) return nullptr;
  if (group == Group::channel) {
    // Links come from the desktop as they do to the running app.
    scene->intake = std::make_unique<LinkIntake>(scene->folder.filePath("links"));
    if (!scene->intake->listen()) return nullptr;
    routeOpenedLinks(*scene->intake, *state);
  }
  if (group == Group::conversation) {
    QQuickItem* pane = scene->item("conversationPane");
    auto* logic = qobject_cast<ChatThreadViewLogic*>(pane->property("logic").value<QObject*>());
    logic->recording()->setSources(
        {.microphone = QStringLiteral("audiotestsrc is-live=true volume=0.1"),
         .camera = QStringLiteral("videotestsrc is-live=true ! video/x-raw,width=320,height=240"),
         .root = scene->folder.path()});
  }
  if (!waitForSettledScene(*scene->shown.window)) return nullptr;
  scene->clock = std::make_unique<SteppedAnimations>(scene->shown.window.get());
  return scene;
}

// Opens a link to a post of the demonstration channel as the desktop does,
// and lets the screen's short pause before the focus pass on the app clock.
void openPostLink(Scene& scene, const char* postId) {
  ChannelScreenLogic* logic = channelLogic(scene);
  ASSERT_NE(logic, nullptr);
  ASSERT_TRUE(LinkIntake(scene.folder.filePath("links"))
                  .forward(QStringLiteral("plimo://channel/news/post/") + QString::fromLatin1(postId)));
  ASSERT_TRUE(waitUntil([&] {
    if (logic->scrollTarget() == QLatin1String(postId)) return true;
    scene.snapshot.clock().advance(20ms);
    return false;
  })) << "the linked post is not focused";
}

void hover(Scene& scene, QQuickItem* row, double x) {
  QTest::mouseMove(scene.window(), row->mapToScene(QPointF(x, row->height() / 2)).toPoint());
  ASSERT_TRUE(waitUntil([&] { return findItem(row, QStringLiteral("toolbarSlot"))->isEnabled(); }));
}

// What the rows of a scene act on, found by the first of them.
QPointer<QQuickItem> othersRow;
QPointer<QQuickItem> ownRow;
QPointer<QQuickItem> like;
double readAt = 0;

QQuickItem* part(QQuickItem* within, const char* name) {
  return within ? findItem(within, QString::fromLatin1(name)) : nullptr;
}

std::vector<Probe> fadeAndScale(QQuickItem* item, double fromScale, double toScale, bool in, double seconds) {
  return {{"opacity", [item] { return opacityOf(item); }, in ? 0.0 : 1.0, in ? 1.0 : 0.0, seconds},
          {"scale", [item] { return item->scale(); }, in ? fromScale : toScale, in ? toScale : fromScale, seconds}};
}

std::vector<Probe> invitePanel(Scene& s, bool in) {
  QQuickItem* line = s.item("inviteHairline");
  QQuickItem* button = s.item("inviteButton");
  const double outside = s.window()->width() + 1.0;
  const double inside = s.window()->width() - 320.0;
  return {{"panel's left edge",
           [&s, outside] {
             QQuickItem* panel = s.shownItem("invitePanel");
             return panel ? panel->mapToScene(QPointF()).x() : outside;
           },
           in ? outside : inside, in ? inside : outside, 0.2, false, 1},
          {"line's opacity", [line] { return opacityOf(line); }, in ? 0.0 : 1.0, in ? 1.0 : 0.0, 0.2},
          {"«Позвать»'s opacity", [button] { return opacityOf(button); }, in ? 1.0 : 0.0, in ? 0.0 : 1.0, 0.2}};
}

std::vector<Motion> motions() {
  return {
      // ---- the conversation ----
      {Group::conversation, "sticker-panel-opens",
       [](Scene& s) { return fadeAndScale(s.item("stickerSlot"), 0.96, 1, true, 0.14); },
       [](Scene& s) { s.click("stickerButton"); },
       [](Scene& s) {
         QQuickItem* slot = s.item("stickerSlot");
         EXPECT_LT(drift(slot, QPointF(slot->width(), slot->height())), 0.5) << "grows from its bottom-right corner";
         EXPECT_GT(drift(slot, QPointF(0, 0)), 2);
       }},
      {Group::conversation, "sticker-panel-closes",
       [](Scene& s) { return fadeAndScale(s.item("stickerSlot"), 0.96, 1, false, 0.14); },
       [](Scene& s) { s.click("stickerButton"); },
       [](Scene& s) {
         EXPECT_NE(s.shownItem("stickerPanel"), nullptr) << "seen while it leaves";
         EXPECT_FALSE(s.item("stickerSlot")->isEnabled()) << "a leaving panel takes no clicks";
       },
       [](Scene& s) { EXPECT_EQ(s.item("stickerPanel"), nullptr); }},

      {Group::conversation, "round-video-panel-opens",
       [](Scene& s) {
         QQuickItem* panel = s.item("circleRecordingPanel");
         QQuickItem* slot = s.item("composerRowSlot");
         QQuickItem* row = s.item("composerInputRow");
         std::vector<Probe> probes = fadeAndScale(panel, 0.15, 1, true, 0.35);
         probes[1].tolerance = 0.02;  // the spring is a few thousandths off its end at 1.2 responses
         probes.push_back({"composer row's height", [slot] { return slot->height(); }, row->height(),
                           panel->implicitHeight(), 0.35, false, 2});
         probes.push_back({"input row's opacity", [row] { return opacityOf(row); }, 1, 0, 0.35});
         return probes;
       },
       [](Scene& s) {
         s.click("recordButton", Qt::AltModifier);
         ASSERT_TRUE(waitUntil([&] { return s.item("circleRecordingPanel")->isEnabled(); }));
       },
       [](Scene& s) {
         QQuickItem* panel = s.item("circleRecordingPanel");
         EXPECT_LT(drift(panel, QPointF(panel->width() / 2, panel->height() / 2)), 0.5) << "grows from its centre";
       }},
      {Group::conversation, "round-video-panel-closes",
       [](Scene& s) { return fadeAndScale(s.item("circleRecordingPanel"), 0.2, 1, false, 0.22); },
       [](Scene& s) {
         s.click("circleCancel");
         ASSERT_TRUE(waitUntil([&] { return !s.item("circleRecordingPanel")->isEnabled(); }));
       },
       [](Scene& s) {
         QQuickItem* panel = s.item("circleRecordingPanel");
         EXPECT_TRUE(panel->isVisible()) << "seen while it leaves";
         EXPECT_LT(drift(panel, QPointF(panel->width() / 2, panel->height() / 2)), 0.5) << "shrinks into its centre";
       },
       [](Scene& s) {
         EXPECT_FALSE(s.item("circleRecordingPanel")->isVisible());
         EXPECT_EQ(s.item("composerInputRow")->opacity(), 1);
       }},

      {Group::conversation, "swipe-springs-back",
       [](Scene& s) {
         QQuickItem* pane = s.item("conversationPane");
         return std::vector<Probe>{{"pane's shift", [pane] { return drift(pane, QPointF()); }, 90, 0, 0.3, false, 1}};
       },
       [](Scene& s) {
         // 20 + 80 points to the right, followed at 90 %; let go short of
         // the 110 that close the chat.
         s.swipe(Qt::ScrollBegin, 20, 800);
         s.swipe(Qt::ScrollUpdate, 80, 800);
         s.swipe(Qt::ScrollEnd, 0, 800);
       }},

      {Group::conversation, "hover-toolbar-appears",
       [](Scene&) {
         QQuickItem* slot = part(othersRow, "toolbarSlot");
         return std::vector<Probe>{{"opacity", [slot] { return opacityOf(slot); }, 0, 1, 0.12}};
       },
       [](Scene& s) { hover(s, othersRow, othersRow->width() / 2); }, nullptr, nullptr,
       [](Scene& s) {
         othersRow = messageRows(s.root(), false).value(0);
         ownRow = messageRows(s.root(), true).value(0);
         ASSERT_TRUE(othersRow && ownRow) << "a message of each side on screen";
       }},
      {Group::conversation, "reaction-picker-opens-from-the-left",
       [](Scene&) { return fadeAndScale(part(othersRow, "pickerSlot"), 0.9, 1, true, 0.25); },
       [](Scene& s) {
         s.click(findShownItem(othersRow, QStringLiteral("toolbar-react")));
         ASSERT_TRUE(waitUntil([] { return part(othersRow, "pickerSlot")->isEnabled(); }));
       },
       [](Scene&) {
         QQuickItem* slot = part(othersRow, "pickerSlot");
         EXPECT_LT(drift(slot, QPointF(0, slot->height())), 0.5) << "another's: grows from the bottom-left point";
         EXPECT_GT(drift(slot, QPointF(slot->width(), slot->height())), 1);
       }},
      {Group::conversation, "reaction-picker-closes",
       [](Scene&) { return fadeAndScale(part(othersRow, "pickerSlot"), 0.9, 1, false, 0.25); },
       [](Scene& s) {
         s.click(findShownItem(othersRow, QStringLiteral("toolbar-react")));
         ASSERT_TRUE(waitUntil([] { return !part(othersRow, "pickerSlot")->isEnabled(); }));
       },
       [](Scene&) { EXPECT_NE(findShownItem(othersRow, QStringLiteral("reactionPicker")), nullptr); },
       [](Scene&) { EXPECT_EQ(findItem(othersRow, QStringLiteral("reactionPicker")), nullptr); }},
      {Group::conversation, "hover-toolbar-fades",
       [](Scene&) {
         QQuickItem* slot = part(othersRow, "toolbarSlot");
         return std::vector<Probe>{{"opacity", [slot] { return opacityOf(slot); }, 1, 0, 0.12}};
       },
       [](Scene& s) {
         QTest::mouseMove(s.window(), QPoint(150, 400));  // over the chat list
         ASSERT_TRUE(waitUntil([] { return !part(othersRow, "toolbarSlot")->isEnabled(); }));
       },
       [](Scene&) { EXPECT_NE(findShownItem(othersRow, QStringLiteral("hoverToolbar")), nullptr); },
       [](Scene&) { EXPECT_EQ(findItem(othersRow, QStringLiteral("hoverToolbar")), nullptr); }},
      {Group::conversation, "reaction-picker-opens-from-the-right",
       [](Scene&) { return fadeAndScale(part(ownRow, "pickerSlot"), 0.9, 1, true, 0.25); },
       [](Scene& s) {
         s.click(findShownItem(ownRow, QStringLiteral("toolbar-react")));
         ASSERT_TRUE(waitUntil([] { return part(ownRow, "pickerSlot")->isEnabled(); }));
       },
       [](Scene&) {
         QQuickItem* slot = part(ownRow, "pickerSlot");
         EXPECT_LT(drift(slot, QPointF(slot->width(), slot->height())), 0.5) << "own: grows from the bottom-right point";
         EXPECT_GT(drift(slot, QPointF(0, slot->height())), 1);
       },
       nullptr,
       [](Scene& s) {
         hover(s, ownRow, ownRow->width() - 40);
         s.clock->step(200);
       }},

      // ---- a group call's invite panel ----
      {Group::groupCall, "invite-panel-slides-in", [](Scene& s) { return invitePanel(s, true); },
       [](Scene& s) { s.click("inviteButton"); },
       [](Scene& s) { EXPECT_FALSE(s.item("inviteButton")->isEnabled()) << "a leaving button takes no clicks"; }},
      {Group::groupCall, "invite-panel-slides-out", [](Scene& s) { return invitePanel(s, false); },
       [](Scene& s) { s.click("invitePanelClose"); },
       [](Scene& s) {
         QQuickItem* panel = s.shownItem("invitePanel");
         ASSERT_NE(panel, nullptr) << "seen while it slides out";
         EXPECT_FALSE(panel->isEnabled()) << "a leaving panel takes no input";
       },
       [](Scene& s) {
         EXPECT_EQ(s.item("invitePanel"), nullptr);
         EXPECT_TRUE(s.item("inviteButton")->isEnabled());
       }},

      // ---- a channel: a linked post and its highlight ----
      {Group::channel, "linked-post-glides-to-the-middle",
       [](Scene& s) {
         QQuickItem* feed = s.item("channelFeed");
         EXPECT_EQ(postRow(s, "f20"), nullptr) << "far out of view: no row made for it yet";
         return std::vector<Probe>{{"feed's position", [feed] { return feed->property("contentY").toDouble(); },
                                    feed->property("contentY").toDouble(), kMeasured, 0.3, false, 0.5}};
       },
       [](Scene& s) { openPostLink(s, "f20"); }, nullptr,
       [](Scene& s) {
         EXPECT_NEAR(offCentre(s, "f20"), 0, 1) << "the linked post stands in the middle";
         // Its moment passes.
         s.snapshot.clock().advance(ChannelScreenLogic::kHighlightShown);
         ASSERT_TRUE(waitUntil([&] { return channelLogic(s)->highlighted().isEmpty(); }));
         s.clock->step(500);
       }},
      {Group::channel, "linked-post-lights-up",
       [](Scene& s) {
         QQuickItem* light = part(postRow(s, "f19"), "postHighlight");
         return std::vector<Probe>{{"highlight", [light] { return opacityOf(light); }, 0, 1, 0.2}};
       },
       [](Scene& s) { openPostLink(s, "f19"); }, nullptr,
       [](Scene& s) { EXPECT_NEAR(offCentre(s, "f19"), 0, 1); }},
      {Group::channel, "linked-post-highlight-fades",
       [](Scene& s) {
         QQuickItem* light = part(postRow(s, "f19"), "postHighlight");
         return std::vector<Probe>{{"highlight", [light] { return opacityOf(light); }, 1, 0, 0.4}};
       },
       [](Scene& s) {
         s.snapshot.clock().advance(ChannelScreenLogic::kHighlightShown);
         ASSERT_TRUE(waitUntil([&] { return channelLogic(s)->highlighted().isEmpty(); }));
       },
       nullptr,
       [](Scene& s) {
         EXPECT_EQ(s.item("channelFeed")->property("contentY").toDouble(), readAt)
             << "the feed stays where the user scrolled it";
       },
       [](Scene& s) {
         // The user scrolls on a little while the post is lit.
         QQuickItem* feed = s.item("channelFeed");
         s.wheel(feed, -1);
         s.clock->step(1500);
         readAt = feed->property("contentY").toDouble();
         ASSERT_GT(std::abs(offCentre(s, "f19")), 20) << "scrolled away from the middle";
       }},

      // ---- a post's comments ----
      {Group::comments, "own-comment-glides-into-view",
       [](Scene& s) {
         QQuickItem* list = s.item("commentsList");
         return std::vector<Probe>{{"list's position", [list] { return list->property("contentY").toDouble(); },
                                    list->property("contentY").toDouble(), kMeasured, 0.2, false, 0.5}};
       },
       [](Scene& s) {
         QQuickItem* list = s.item("commentsList");
         const int before = list->property("count").toInt();
         QTest::keyClick(s.window(), Qt::Key_Return);
         ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == before + 1; }));
       },
       nullptr, [](Scene& s) { EXPECT_TRUE(s.item("commentsList")->property("atYEnd").toBool()); },
       [](Scene& s) {
         // Scrolled up to read, with a comment written.
         QQuickItem* list = s.item("commentsList");
         ASSERT_NE(list, nullptr);
         ASSERT_TRUE(waitUntil([&] { return list->property("atYEnd").toBool(); })) << "opens showing its last comment";
         s.wheel(list, 3);
         s.clock->step(1500);
         ASSERT_FALSE(list->property("atYEnd").toBool());
         s.click("commentInput");
         for (const QChar c : QStringLiteral("Согласен"))
           QTest::sendKeyEvent(QTest::Click, s.window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
       }},
      {Group::comments, "comment-heart-bounces",
       [](Scene&) {
         QQuickItem* heart = part(like, "commentHeart");
         // Swells for 0.12 s and springs back in about 0.3.
         return std::vector<Probe>{{"heart's scale", [heart] { return heart->scale(); }, 1, 1, 0.42, true}};
       },
       [](Scene& s) {
         QQuickItem* heart = part(like, "commentHeart");
         const bool liked = heart->property("liked").toBool();
         s.click(like);
         ASSERT_TRUE(waitUntil([&] { return heart->property("liked").toBool() != liked; }));
       },
       nullptr, nullptr,
       [](Scene& s) {
         // The lowest like in view (the list keeps rows made beyond it).
         QQuickItem* list = s.item("commentsList");
         const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
         like = nullptr;
         std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
           if (item->objectName() == QLatin1String("commentLike") && item->isVisible() &&
               view.contains(item->mapToScene(QPointF(item->width() / 2, item->height() / 2))) &&
               (!like || item->mapToScene(QPointF()).y() > like->mapToScene(QPointF()).y()))
             like = item;
           for (QQuickItem* child : item->childItems()) visit(child);
         };
         visit(list);
         ASSERT_TRUE(like);
       }},
  };
}

// Runs one row: starts it, samples every probe at its start, halfway and
// at 1.2 times its time, in time order, and checks them.
void run(Scene& scene, const Motion& motion, bool reduced) {
  SCOPED_TRACE(motion.name);
  if (motion.prepare) motion.prepare(scene);
  if (testing::Test::HasFatalFailure()) return;
  const std::vector<Probe> probes = motion.probes(scene);
  motion.trigger(scene);
  if (testing::Test::HasFatalFailure()) return;
  struct Samples {
    double start = 0, half = 0, end = 0;
  };
  std::vector<Samples> samples(probes.size());
  const auto halfOf = [](const Probe& p) { return std::llround(p.seconds * 500); };
  const auto endOf = [](const Probe& p) { return std::llround(p.seconds * 1200); };
  std::set<qint64> times{0};
  qint64 firstHalf = std::numeric_limits<qint64>::max();
  for (const Probe& p : probes) {
    times.insert(halfOf(p));
    times.insert(endOf(p));
    firstHalf = std::min(firstHalf, halfOf(p));
  }
  qint64 now = 0;
  for (const qint64 at : times) {
    scene.clock->step(at - now);
    now = at;
    for (size_t i = 0; i < probes.size(); ++i) {
      const double v = probes[i].value();
      if (at == 0) samples[i].start = v;
      if (at == halfOf(probes[i])) samples[i].half = v;
      if (at == endOf(probes[i])) samples[i].end = v;
    }
    if (at == firstHalf) {
      scene.window()->grabWindow().save(outputDir() + "/motion-" + motion.name + (reduced ? "-reduced" : "") + ".png");
      if (motion.halfway && !reduced) motion.halfway(scene);
    }
  }
  for (size_t i = 0; i < probes.size(); ++i) {
    const Probe& p = probes[i];
    const Samples& s = samples[i];
    SCOPED_TRACE(p.what);
    const double to = std::isnan(p.to) ? s.end : p.to;
    const double distance = std::abs(to - p.from);
    if (std::isnan(p.to)) {
      EXPECT_GT(distance, 100) << "a scroll over some distance";
    }
    EXPECT_NEAR(s.end, to, p.tolerance) << "at rest after its time";
    if (reduced) {
      EXPECT_NEAR(s.start, to, p.tolerance) << "less motion: at once where it ends";
      EXPECT_NEAR(s.half, to, p.tolerance);
      continue;
    }
    EXPECT_NEAR(s.start, p.from, p.tolerance + 0.02 * distance) << "starts where it was";
    if (p.bounce) {
      EXPECT_GT(s.half, std::max(p.from, to) + 0.05) << "halfway through its bounce";
      continue;
    }
    // Halfway it is well between its two states: moving, not jumped.
    const double lo = std::min(p.from, to), hi = std::max(p.from, to);
    EXPECT_GT(s.half, lo + 0.05 * distance) << "halfway: " << s.half << " of " << p.from << " → " << to;
    EXPECT_LT(s.half, hi - 0.05 * distance) << "halfway: " << s.half << " of " << p.from << " → " << to;
  }
  if (motion.after) {
    // A spring is within a hundredth of its end at 1.2 responses and at
    // rest a little later: what leaves is gone then.
    scene.clock->step(300);
    motion.after(scene);
  }
}

// Restores the desktop's preference however the test ends.
struct ReducedMotion {
  explicit ReducedMotion(bool on) { motion::setReduced(on); }
  ~ReducedMotion() { motion::setReduced(false); }
};

}  // namespace

TEST(ConversationMotion, EveryMotionRunsItsCourseAndNoneWithLessMotion) {
  if (!gstmedia::hasElement("avenc_aac") || !gstmedia::hasElement("x264enc"))
    GTEST_SKIP() << "AAC/H.264 encoders missing for the round video";
  const std::vector<Motion> table = motions();
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "less motion" : "full motion");
    ReducedMotion preference(reduced);
    for (const Group group : {Group::conversation, Group::groupCall, Group::channel, Group::comments}) {
      std::unique_ptr<Scene> scene = makeScene(group);
      ASSERT_NE(scene, nullptr);
      for (const Motion& motion : table) {
        if (motion.group != group) continue;
        run(*scene, motion, reduced);
        if (HasFatalFailure()) return;
      }
      scene->clock.reset();
      scene->shown.item->setParentItem(nullptr);
    }
  }
}

}  // namespace plimo::conversation_motion_test
