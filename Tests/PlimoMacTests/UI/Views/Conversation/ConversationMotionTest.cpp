// How the conversation, a group call's screen and a channel move, in the
// real window on a clock the test moves: one table of motions, each started
// by a real input (a click, a key, the pointer, a trackpad swipe, a link the
// desktop hands over), each element followed frame by frame through its
// time (MotionProbe); and the same table with the desktop asking for less
// motion, where each element is at once where it ends. A picture of every
// motion halfway is left in build/test-output/motion-*.png.

#include "Harness/Await.h"
#include "PlimoMac/App/PlimoMacApp.h"
#include "PlimoMac/Demo/CallDemoScenes.h"
#include "PlimoMac/Platform/LinkIntake.h"
#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Shell/MotionPreference.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Channels/ChannelScreen.h"
#include "PlimoMac/Views/Conversation/ChatThreadView.h"
#include "PlimoMac/Views/Conversation/ComposerRecording.h"
#include "Support/ItemSearch.h"
#include "Support/MotionProbe.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "Support/SteppedAnimations.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QColor>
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

enum class Group { conversation, groupCall, channel, comments };

// What a row follows: values that move between two states with the row's
// timing, and values that must hold on every frame (a point a thing scales
// about stays put, a thing on its way out takes no input).
struct Readings {
  std::vector<MotionReading> moving;
  std::vector<MotionReading> steady;
};

// One row: how it moves, what it follows (read before the input, so that a
// scroll's start is known even where it ends at once), the input that
// starts it (which waits for the app to have taken it), and what holds once
// it is over. `prepare` readies the scene and is no part of the motion. A
// moving value whose end is kMeasured rests wherever the rows decide (a
// scroll): its end is read when the motion is over. A bounce leaves its
// state and comes back to it.
struct Motion {
  Group group;
  const char* name;
  MotionTiming timing;
  std::function<Readings(Scene&)> readings;
  std::function<void(Scene&)> trigger;
  std::function<void(Scene&)> after = nullptr;
  std::function<void(Scene&)> prepare = nullptr;
  bool bounce = false;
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

// Holds the record button until it switches between voice and round video.
void holdRecordButton(Scene& scene) {
  QQuickItem* button = scene.shownItem("recordButton");
  ASSERT_NE(button, nullptr);
  QQuickItem* pane = scene.item("conversationPane");
  auto* logic = qobject_cast<ChatThreadViewLogic*>(pane->property("logic").value<QObject*>());
  const bool before = logic->recording()->circleMode();
  QTest::mousePress(scene.window(), Qt::LeftButton, {}, scene.centreOf(button));
  ASSERT_TRUE(waitUntil([&] { return logic->recording()->circleMode() != before; }, 3000));
  QTest::mouseRelease(scene.window(), Qt::LeftButton, {}, scene.centreOf(button), 600);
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

// Readers of what the window shows.
std::function<double()> shownOpacity(QQuickItem* item) {
  QPointer<QQuickItem> held(item);
  return [held] { return opacityOf(held); };
}
std::function<double()> scaleOf(QQuickItem* item) { return propertyOf(item, "scale", 0); }
// 1 while the item takes input, 0 otherwise (and once it is gone).
std::function<double()> takesInput(QQuickItem* item) {
  QPointer<QQuickItem> held(item);
  return [held] { return held && held->isVisible() && held->isEnabled() ? 1.0 : 0.0; };
}
// How far the point of the item that it scales about is drawn from where it
// is laid out.
std::function<double()> driftOf(QQuickItem* item, std::function<QPointF(QQuickItem*)> point) {
  QPointer<QQuickItem> held(item);
  return [held, point] { return held ? drift(held, point(held)) : 0.0; };
}
QPointF bottomRight(QQuickItem* item) { return QPointF(item->width(), item->height()); }
QPointF bottomLeft(QQuickItem* item) { return QPointF(0, item->height()); }
QPointF middle(QQuickItem* item) { return QPointF(item->width() / 2, item->height() / 2); }

// The opacity of a colour property (of the item, or of its `group`, e.g.
// "border"): how far a fill or an outline has come in.
std::function<double()> colourAlpha(QObject* item, const char* property, const char* group = nullptr) {
  QPointer<QObject> held(item);
  const std::string name(property);
  const std::string grouped(group ? group : "");
  return [held, name, grouped] {
    QObject* owner = held;
    if (owner && !grouped.empty()) owner = owner->property(grouped.c_str()).value<QObject*>();
    return owner ? static_cast<double>(owner->property(name.c_str()).value<QColor>().alphaF()) : 0.0;
  };
}

// The first child of `within` whose name begins with `prefix` and whose
// child `fill` is still clear.
QQuickItem* clearCell(QQuickItem* within, const QString& prefix, const char* fill) {
  QQuickItem* found = nullptr;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (found) return;
    if (item->objectName().startsWith(prefix) && item->isVisible()) {
      QQuickItem* f = findItem(item, QString::fromLatin1(fill));
      if (f && f->property("color").value<QColor>().alphaF() == 0) {
        found = item;
        return;
      }
    }
    for (QQuickItem* child : item->childItems()) visit(child);
  };
  if (within) visit(within);
  return found;
}

// The grid tile of a person who is not speaking, and that person.
QPointer<QQuickItem> quietTile;
std::string quietUser;

// A thing that comes with a fade and a scale, growing from `small` (or
// leaving shrinking to it) about `anchor`. A thing still being made (its
// parts by a Repeater) reads as gone while `presence` finds none of it.
Readings fadeAndScale(QQuickItem* item, double small, bool in, std::function<QPointF(QQuickItem*)> anchor,
                      std::function<bool()> presence = nullptr) {
  QPointer<QQuickItem> held(item);
  std::function<double()> opacity = [held, presence] {
    return held && (!presence || presence()) ? opacityOf(held) : 0.0;
  };
  Readings r{{{"opacity", opacity, in ? 0.0 : 1.0, in ? 1.0 : 0.0},
              {"scale", scaleOf(item), in ? small : 1.0, in ? 1.0 : small}},
             {}};
  if (anchor) r.steady.push_back({"the point it scales about, moved by", driftOf(item, anchor), 0, 0});
  if (!in) r.steady.push_back({"takes input while it leaves", takesInput(item), 0, 0});
  return r;
}

Readings invitePanel(Scene& s, bool in) {
  QQuickItem* line = s.item("inviteHairline");
  QQuickItem* button = s.item("inviteButton");
  const double outside = s.window()->width() + 1.0;
  const double inside = s.window()->width() - 320.0;
  Readings r{{{"panel's left edge",
               [&s, outside] {
                 QQuickItem* panel = s.shownItem("invitePanel");
                 return panel ? panel->mapToScene(QPointF()).x() : outside;
               },
               in ? outside : inside, in ? inside : outside},
              {"line's opacity", shownOpacity(line), in ? 0.0 : 1.0, in ? 1.0 : 0.0},
              {"«Позвать»'s opacity", shownOpacity(button), in ? 1.0 : 0.0, in ? 0.0 : 1.0}},
             {}};
  if (in) {
    r.steady.push_back({"«Позвать» takes clicks while it leaves", takesInput(button), 0, 0});
  } else {
    r.steady.push_back({"the panel takes input while it leaves",
                        [&s] {
                          QQuickItem* panel = s.shownItem("invitePanel");
                          return panel && panel->isEnabled() ? 1.0 : 0.0;
                        },
                        0, 0});
  }
  return r;
}

std::vector<Motion> motions() {
  const MotionTiming stickers = MotionTiming::eased("easeOut", 0.14);
  const MotionTiming toolbar = MotionTiming::eased("easeOut", 0.12);
  const MotionTiming picker = MotionTiming::spring(0.25, 0.8);
  const MotionTiming invite = MotionTiming::eased("easeOut", 0.2);
  // The heart swells for 0.12 s (its progress here) and springs back.
  const MotionTiming bounce{"bounce", [](double t) { return std::min(1.0, t / 0.12); },
                            0.12 + MotionTiming::spring(0.3, 0.6).seconds};
  return {
      // ---- the conversation ----
      {Group::conversation, "sticker-panel-opens", stickers,
       [](Scene& s) { return fadeAndScale(s.item("stickerSlot"), 0.96, true, bottomRight); },
       [](Scene& s) { s.click("stickerButton"); }},
      {Group::conversation, "sticker-panel-closes", stickers,
       [](Scene& s) {
         // Seen while it leaves: the panel itself, not an empty slot.
         return fadeAndScale(s.item("stickerSlot"), 0.96, false, bottomRight,
                             [&s] { return s.item("stickerPanel") != nullptr; });
       },
       [](Scene& s) { s.click("stickerButton"); }, [](Scene& s) { EXPECT_EQ(s.item("stickerPanel"), nullptr); }},

      {Group::conversation, "round-video-panel-opens", MotionTiming::spring(0.35, 0.8),
       [](Scene& s) {
         QQuickItem* panel = s.item("circleRecordingPanel");
         QQuickItem* row = s.item("composerInputRow");
         Readings r = fadeAndScale(panel, 0.15, true, middle);
         r.moving.push_back({"composer row's height", propertyOf(s.item("composerRowSlot"), "height"), row->height(),
                             panel->implicitHeight()});
         r.moving.push_back({"input row's opacity", shownOpacity(row), 1, 0});
         return r;
       },
       [](Scene& s) {
         s.click("recordButton", Qt::AltModifier);
         ASSERT_TRUE(waitUntil([&] { return s.item("circleRecordingPanel")->isEnabled(); }));
       }},
      {Group::conversation, "round-video-panel-closes", MotionTiming::eased("easeIn", 0.22),
       [](Scene& s) { return fadeAndScale(s.item("circleRecordingPanel"), 0.2, false, middle); },
       [](Scene& s) {
         s.click("circleCancel");
         ASSERT_TRUE(waitUntil([&] { return !s.item("circleRecordingPanel")->isEnabled(); }));
       },
       [](Scene& s) {
         EXPECT_FALSE(s.item("circleRecordingPanel")->isVisible());
         EXPECT_EQ(s.item("composerInputRow")->opacity(), 1);
       }},

      {Group::conversation, "record-button-switches-its-mode", MotionTiming::eased("easeOut", 0.15),
       [](Scene& s) {
         return Readings{{{"new mode's symbol", shownOpacity(s.item("recordSymbol")), 0, 1},
                          {"old mode's symbol", shownOpacity(s.item("recordSymbolLeaving")), 1, 0}},
                         {}};
       },
       [](Scene& s) { holdRecordButton(s); },
       [](Scene& s) {
         // Back to voice messages for the rows that follow.
         holdRecordButton(s);
         s.clock->step(300);
       }},
      {Group::conversation, "swipe-springs-back", MotionTiming::spring(0.3, 0.8),
       [](Scene& s) {
         QQuickItem* pane = s.item("conversationPane");
         return Readings{{{"pane's shift", driftOf(pane, [](QQuickItem*) { return QPointF(); }), 90, 0}}, {}};
       },
       [](Scene& s) {
         // 20 + 80 points to the right, followed at 90 %; let go short of
         // the 110 that close the chat.
         s.swipe(Qt::ScrollBegin, 20, 800);
         s.swipe(Qt::ScrollUpdate, 80, 800);
         s.swipe(Qt::ScrollEnd, 0, 800);
       }},

      {Group::conversation, "hover-toolbar-appears", toolbar,
       [](Scene&) { return Readings{{{"opacity", shownOpacity(part(othersRow, "toolbarSlot")), 0, 1}}, {}}; },
       [](Scene& s) { hover(s, othersRow, othersRow->width() / 2); }, nullptr,
       [](Scene& s) {
         othersRow = messageRows(s.root(), false).value(0);
         ownRow = messageRows(s.root(), true).value(0);
         ASSERT_TRUE(othersRow && ownRow) << "a message of each side on screen";
       }},
      {Group::conversation, "reaction-picker-opens-from-the-left", picker,
       [](Scene&) { return fadeAndScale(part(othersRow, "pickerSlot"), 0.9, true, bottomLeft); },
       [](Scene& s) {
         s.click(findShownItem(othersRow, QStringLiteral("toolbar-react")));
         ASSERT_TRUE(waitUntil([] { return part(othersRow, "pickerSlot")->isEnabled(); }));
       }},
      {Group::conversation, "reaction-picker-closes", picker,
       [](Scene&) {
         return fadeAndScale(part(othersRow, "pickerSlot"), 0.9, false, bottomLeft,
                             [] { return findItem(othersRow, QStringLiteral("reactionPicker")) != nullptr; });
       },
       [](Scene& s) {
         s.click(findShownItem(othersRow, QStringLiteral("toolbar-react")));
         ASSERT_TRUE(waitUntil([] { return !part(othersRow, "pickerSlot")->isEnabled(); }));
       },
       [](Scene&) { EXPECT_EQ(findItem(othersRow, QStringLiteral("reactionPicker")), nullptr); }},
      {Group::conversation, "hover-toolbar-fades", toolbar,
       [](Scene&) {
         QQuickItem* slot = part(othersRow, "toolbarSlot");
         return Readings{{{"opacity",
                           [slot] {
                             return findItem(slot, QStringLiteral("hoverToolbar")) ? opacityOf(slot) : 0.0;
                           },
                           1, 0}},
                         {{"takes clicks while it leaves", takesInput(slot), 0, 0}}};
       },
       [](Scene& s) {
         QTest::mouseMove(s.window(), QPoint(150, 400));  // over the chat list
         ASSERT_TRUE(waitUntil([] { return !part(othersRow, "toolbarSlot")->isEnabled(); }));
       },
       [](Scene&) { EXPECT_EQ(findItem(othersRow, QStringLiteral("hoverToolbar")), nullptr); }},
      {Group::conversation, "hover-toolbar-leaves-with-the-picker", picker,
       [](Scene&) {
         QQuickItem* slot = part(othersRow, "toolbarSlot");
         return Readings{{{"opacity",
                           [slot] {
                             return findItem(slot, QStringLiteral("hoverToolbar")) ? opacityOf(slot) : 0.0;
                           },
                           1, 0}},
                         {{"takes clicks while it leaves", takesInput(slot), 0, 0}}};
       },
       [](Scene& s) {
         // The pointer leaves the row with the picker open: the toolbar stays
         // while the picker does, and goes when the picker closes.
         QTest::mouseMove(s.window(), QPoint(150, 400));
         ASSERT_TRUE(waitUntil([] { return !part(othersRow, "toolbarSlot")->isEnabled(); }));
       },
       [](Scene&) { EXPECT_EQ(findItem(othersRow, QStringLiteral("hoverToolbar")), nullptr); },
       [](Scene& s) {
         hover(s, othersRow, othersRow->width() / 2);
         s.clock->step(200);
         s.click(findShownItem(othersRow, QStringLiteral("toolbar-react")));
         ASSERT_TRUE(waitUntil([] { return part(othersRow, "pickerSlot")->isEnabled(); }));
         s.clock->step(500);
       }},
      {Group::conversation, "reaction-picker-opens-from-the-right", picker,
       [](Scene&) { return fadeAndScale(part(ownRow, "pickerSlot"), 0.9, true, bottomRight); },
       [](Scene& s) {
         s.click(findShownItem(ownRow, QStringLiteral("toolbar-react")));
         ASSERT_TRUE(waitUntil([] { return part(ownRow, "pickerSlot")->isEnabled(); }));
       },
       nullptr,
       [](Scene& s) {
         hover(s, ownRow, ownRow->width() - 40);
         s.clock->step(200);
       }},
      {Group::conversation, "picker-emoji-lights-up-under-the-pointer", MotionTiming::eased("easeOut", 0.1),
       [](Scene& s) {
         s.clock->step(500);
         QQuickItem* cell = clearCell(part(ownRow, "pickerSlot"), QStringLiteral("pick-"), "pickFill");
         EXPECT_NE(cell, nullptr) << "an emoji of the picker not lit";
         ownRow->setProperty("motionTestCell", QVariant::fromValue<QObject*>(cell));
         return Readings{{{"fill", colourAlpha(part(cell, "pickFill"), "color"), 0, Theme::shared().fieldHover().alphaF()},
                          {"emoji's scale", scaleOf(part(cell, "emojiGlyph")), 1, 1.12}},
                         {}};
       },
       [](Scene& s) {
         auto* cell = qobject_cast<QQuickItem*>(ownRow->property("motionTestCell").value<QObject*>());
         ASSERT_NE(cell, nullptr);
         QTest::mouseMove(s.window(), s.centreOf(cell));
       }},
      {Group::conversation, "menu-reaction-lights-up-under-the-pointer", MotionTiming::eased("easeOut", 0.1),
       [](Scene& s) {
         QQuickItem* cell = clearCell(s.window()->contentItem(), QStringLiteral("menuReact-"), "menuReactFill");
         EXPECT_NE(cell, nullptr) << "the menu's reaction row";
         othersRow->setProperty("motionTestCell", QVariant::fromValue<QObject*>(cell));
         return Readings{{{"fill", colourAlpha(part(cell, "menuReactFill"), "color"), 0, 0.08}}, {}};
       },
       [](Scene& s) {
         auto* cell = qobject_cast<QQuickItem*>(othersRow->property("motionTestCell").value<QObject*>());
         ASSERT_NE(cell, nullptr);
         QTest::mouseMove(s.window(), s.centreOf(cell));
       },
       [](Scene& s) {
         QTest::keyClick(s.window(), Qt::Key_Escape);
         s.clock->step(500);
       },
       [](Scene& s) {
         // The menu of another's message, opened at its bubble.
         QTest::mouseMove(s.window(), QPoint(150, 400));
         s.clock->step(500);
         QQuickItem* bubble = part(othersRow, "content");
         ASSERT_NE(bubble, nullptr);
         QTest::mouseClick(s.window(), Qt::RightButton, Qt::NoModifier, s.centreOf(bubble));
         ASSERT_TRUE(waitUntil(
             [&] { return findShownItem(s.window()->contentItem(), QStringLiteral("menuReactions")) != nullptr; }));
         s.clock->step(500);
       }},

      // ---- a group call's invite panel ----
      {Group::groupCall, "invite-panel-slides-in", invite, [](Scene& s) { return invitePanel(s, true); },
       [](Scene& s) { s.click("inviteButton"); }},
      {Group::groupCall, "invite-panel-slides-out", invite, [](Scene& s) { return invitePanel(s, false); },
       [](Scene& s) { s.click("invitePanelClose"); },
       [](Scene& s) {
         EXPECT_EQ(s.item("invitePanel"), nullptr);
         EXPECT_TRUE(s.item("inviteButton")->isEnabled());
       }},

      {Group::groupCall, "speaking-outline-eases-in", MotionTiming::eased("easeOut", 0.15),
       [](Scene& s) {
         quietTile = nullptr;
         std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
           if (quietTile) return;
           const QVariantMap tile = item->property("tile").toMap();
           if (item->objectName().startsWith(QLatin1String("groupTile-")) && item->isVisible() &&
               !tile.value("speaking").toBool() && !tile.value("isSelf").toBool() && tile.value("invite").toString().isEmpty()) {
             quietTile = item;
             quietUser = tile.value("userId").toString().toStdString();
           }
           for (QQuickItem* child : item->childItems()) visit(child);
         };
         visit(s.item("groupCallGrid"));
         EXPECT_TRUE(quietTile) << "a grid tile of somebody quiet";
         QQuickItem* ring = part(quietTile, "groupTileRing");
         return Readings{{{"outline's width", [ring] { return ring->property("border").value<QObject*>()->property("width").toDouble(); },
                           1, quietTile->property("ring").toDouble()},
                          // White at 0.06, in the 8 bits a colour animation steps through.
                          {"outline's colour", colourAlpha(ring, "color", "border"), std::round(0.06 * 255) / 255, 1}},
                         {}};
       },
       [](Scene& s) {
         // The room reports the person speaking.
         CallManager& calls = *s.view->state().callState()->calls();
         std::vector<CallTile> tiles = calls.tiles();
         for (CallTile& tile : tiles) tile.speaking = tile.userID == quietUser;
         calls.mockPreview(calls.phase(), calls.title(), true, std::move(tiles), calls.groupID(), calls.groupInfo(),
                           std::nullopt, calls.isVideo(), 724);
       }},

      // ---- a channel: a linked post and its highlight ----
      {Group::channel, "linked-post-glides-to-the-middle", MotionTiming::eased("easeOut", 0.3),
       [](Scene& s) {
         QQuickItem* feed = s.item("channelFeed");
         EXPECT_EQ(postRow(s, "f20"), nullptr) << "far out of view: no row made for it yet";
         return Readings{{{"feed's position", propertyOf(feed, "contentY"), feed->property("contentY").toDouble(),
                           kMeasured}},
                         {}};
       },
       [](Scene& s) { openPostLink(s, "f20"); },
       [](Scene& s) {
         EXPECT_NEAR(offCentre(s, "f20"), 0, 1) << "the linked post stands in the middle";
         // Its moment passes.
         s.snapshot.clock().advance(ChannelScreenLogic::kHighlightShown);
         ASSERT_TRUE(waitUntil([&] { return channelLogic(s)->highlighted().isEmpty(); }));
         s.clock->step(500);
       }},
      {Group::channel, "linked-post-lights-up", MotionTiming::eased("easeOut", 0.2),
       [](Scene& s) {
         return Readings{{{"highlight", shownOpacity(part(postRow(s, "f19"), "postHighlight")), 0, 1}}, {}};
       },
       [](Scene& s) { openPostLink(s, "f19"); }, [](Scene& s) { EXPECT_NEAR(offCentre(s, "f19"), 0, 1); }},
      {Group::channel, "linked-post-highlight-fades", MotionTiming::eased("easeOut", 0.4),
       [](Scene& s) {
         return Readings{{{"highlight", shownOpacity(part(postRow(s, "f19"), "postHighlight")), 1, 0}}, {}};
       },
       [](Scene& s) {
         s.snapshot.clock().advance(ChannelScreenLogic::kHighlightShown);
         ASSERT_TRUE(waitUntil([&] { return channelLogic(s)->highlighted().isEmpty(); }));
       },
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
      {Group::comments, "own-comment-glides-into-view", MotionTiming::eased("easeOut", 0.2),
       [](Scene& s) {
         QQuickItem* list = s.item("commentsList");
         return Readings{{{"list's position", propertyOf(list, "contentY"), list->property("contentY").toDouble(),
                           kMeasured}},
                         {}};
       },
       [](Scene& s) {
         QQuickItem* list = s.item("commentsList");
         const int before = list->property("count").toInt();
         QTest::keyClick(s.window(), Qt::Key_Return);
         ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == before + 1; }));
       },
       [](Scene& s) { EXPECT_TRUE(s.item("commentsList")->property("atYEnd").toBool()); },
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
      {Group::comments, "comment-heart-bounces", bounce,
       [](Scene&) { return Readings{{{"heart's scale", scaleOf(part(like, "commentHeart")), 1, 1}}, {}}; },
       [](Scene& s) {
         QQuickItem* heart = part(like, "commentHeart");
         const bool liked = heart->property("liked").toBool();
         s.click(like);
         ASSERT_TRUE(waitUntil([&] { return heart->property("liked").toBool() != liked; }));
       },
       nullptr,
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
       },
       true},
  };
}

// A bounce: it swells at least a fifth above its state by the time the
// swelling is due, and rests at its state again after its time.
testing::AssertionResult bounced(const MotionTrace& trace, double swellSeconds, double seconds) {
  double peak = -std::numeric_limits<double>::infinity();
  double peakAt = 0;
  for (const auto& [t, value] : trace.samples)
    if (value > peak) peak = value, peakAt = t;
  if (!(peak >= trace.reading.from + 0.2) || std::abs(peakAt - swellSeconds) > 0.2 * swellSeconds)
    return testing::AssertionFailure() << "no bounce: " << trace.describe();
  for (const auto& [t, value] : trace.samples)
    if (t >= seconds * 1.2 && std::abs(value - trace.reading.to) > 1e-3)
      return testing::AssertionFailure() << "not at rest after its time: " << trace.describe();
  return testing::AssertionSuccess();
}

// A steady value: within half a point (or half of a yes) of where it was
// on every frame.
testing::AssertionResult stayedPut(const MotionTrace& trace) {
  for (const auto& [t, value] : trace.samples)
    if (!(std::abs(value - trace.reading.from) <= 0.5))
      return testing::AssertionFailure() << trace.reading.what << " was " << value << " at " << std::lround(t * 1000)
                                         << " ms, not " << trace.reading.from << "\n  " << trace.describe();
  return testing::AssertionSuccess();
}

// Runs one row: starts it, follows its values frame by frame through its
// time, and checks them.
void run(Scene& scene, const Motion& motion, bool reduced) {
  SCOPED_TRACE(motion.name);
  if (motion.prepare) motion.prepare(scene);
  if (testing::Test::HasFatalFailure()) return;
  Readings readings = motion.readings(scene);
  const size_t moving = readings.moving.size();
  std::vector<MotionReading> all = std::move(readings.moving);
  for (MotionReading& steady : readings.steady) all.push_back(std::move(steady));
  motion.trigger(scene);
  if (testing::Test::HasFatalFailure()) return;
  MotionProbe probe(*scene.clock, scene.window());
  std::vector<MotionTrace> traces =
      probe.run(motion.timing, std::move(all), QStringLiteral("motion-%1%2").arg(motion.name, reduced ? "-reduced" : ""));
  for (size_t i = 0; i < traces.size(); ++i) {
    MotionTrace& trace = traces[i];
    if (i >= moving) {
      EXPECT_TRUE(stayedPut(trace));
      continue;
    }
    if (std::isnan(trace.reading.to)) {
      trace.reading.to = trace.samples.back().second;
      EXPECT_GT(std::abs(trace.reading.to - trace.reading.from), 100) << "a scroll over some distance";
    }
    if (reduced)
      EXPECT_TRUE(jumped(trace));
    else if (motion.bounce)
      EXPECT_TRUE(bounced(trace, 0.12, motion.timing.seconds));
    else
      EXPECT_TRUE(movedWith(trace, motion.timing));
  }
  if (motion.after) {
    // A spring is at rest a little after 1.2 responses: what leaves is gone
    // by then.
    probe.wait(300);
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
