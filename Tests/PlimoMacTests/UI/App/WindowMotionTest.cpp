// The window's own motions, on the demo content in the real main window:
// the now-playing screen and the player dock, the story viewer, the stories
// strip and stack, the folder pills with the chat list, the chat's audio
// strip, a notice replaced by another, the photo viewer's paging (its
// arrows, and its copy button between a video and a photo) and the sheets.
// Each row starts from a click or a key, follows what moves frame by frame
// on a clock the test moves, and checks it against the spring or curve it
// is drawn with; with motion reduced, everything is at once where it ends.
// A picture of each row halfway through is saved.

#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Shell/MotionPreference.h"
#include "PlimoMac/State/AppState.h"
#include "Support/ItemSearch.h"
#include "Support/MotionProbe.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "Support/SteppedAnimations.h"

#include <QColor>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace plimo::window_motion_test {

using namespace test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr QSize kWindow(1360, 860);

// The main window over the demo content of one scene.
struct Scene {
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;
  AppState* state = nullptr;

  QQuickItem* item(const QString& name) const { return findItem(window->contentItem(), name); }
  QQuickItem* shown(const QString& name) const { return findShownItem(window->contentItem(), name); }
  QQuickItem* waitFor(const QString& name) const {
    QQuickItem* found = nullptr;
    waitUntil([&] { return (found = shown(name)) != nullptr; }, 5000);
    return found;
  }
  void click(QQuickItem* target) const {
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
  }
  void key(Qt::Key key) const { QTest::keyClick(window, key); }
};

QPointF centre(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); }
double sceneTop(QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).y(); }

std::function<double()> centreX(QQuickItem* item, double whenGone = kNaN) {
  QPointer<QQuickItem> held(item);
  return [held, whenGone] { return held ? centre(held).x() : whenGone; };
}
std::function<double()> centreY(QQuickItem* item, double whenGone = kNaN) {
  QPointer<QQuickItem> held(item);
  return [held, whenGone] { return held ? centre(held).y() : whenGone; };
}
// A person's avatar as the eye follows it: the strip's picture while the
// strip shows, the stack's before it does.
std::function<double()> seen(QQuickItem* picture, QQuickItem* stacked,
                             std::function<double()> (*reader)(QQuickItem*, double)) {
  QPointer<QQuickItem> held(picture);
  return [held, inStrip = reader(picture, kNaN), inStack = reader(stacked, kNaN)] {
    return held && held->isVisible() ? inStrip() : inStack();
  };
}
// One channel of a colour property: 'r' or 'a'.
std::function<double()> colourOf(QObject* object, const char* property, char channel) {
  QPointer<QObject> held(object);
  const std::string name(property);
  return [held, name, channel] {
    if (!held) return kNaN;
    const QColor colour = held->property(name.c_str()).value<QColor>();
    return static_cast<double>(channel == 'a' ? colour.alphaF() : colour.redF());
  };
}
// A popup's opacity or scale while it shows; `hidden` once it has gone (a
// popup puts both back as it closes).
std::function<double()> popupReading(QObject* popup, const char* property, double hidden) {
  QPointer<QObject> held(popup);
  const std::string name(property);
  return [held, name, hidden] {
    return held && held->property("visible").toBool() ? held->property(name.c_str()).toDouble() : hidden;
  };
}
// The dimmed window behind the sheet that shows, whichever the popup made.
std::function<double()> backdropOpacity(QQuickWindow* window) {
  QPointer<QQuickWindow> held(window);
  return [held] {
    QQuickItem* backdrop = held ? findShownItem(held->contentItem(), QStringLiteral("sheetBackdrop")) : nullptr;
    return backdrop ? backdrop->opacity() : 0.0;
  };
}

// The items a row reads are found before its trigger; a reading whose final
// state is only known once the motion has run says `to` = NaN.
struct Moves {
  MotionTiming timing;
  std::vector<MotionReading> readings;
  // What else the row checks of its traces (which of many rows moved),
  // knowing whether motion is reduced.
  std::function<void(std::vector<MotionTrace>&, bool reduced)> sort = {};
};

struct Row {
  const char* name;
  const char* scene;  // demo scene; "" for the plain demo
  // Brings the window, through the user's input, to where the motion starts.
  std::function<void(const Scene&)> arrange;
  // Reads the start, gives the input that starts the motion and says what
  // moves how.
  std::function<Moves(const Scene&)> trigger;
};

// The story viewer over the window: the holder that fades and scales.
QQuickItem* viewerHolder(const Scene& s) {
  QQuickItem* viewer = s.shown(QStringLiteral("storyViewer"));
  return viewer ? viewer->parentItem() : nullptr;
}
// A person of the strip who also stands in the collapsed stack.
QString stackedPerson(const Scene& s) {
  QQuickItem* stack = s.item(QStringLiteral("storiesStack"));
  for (QQuickItem* child : stack ? stack->childItems() : QList<QQuickItem*>{})
    if (child->objectName().startsWith(QLatin1String("story-"))) return child->objectName();
  return {};
}
QQuickItem* stripPicture(const Scene& s, const QString& person) {
  QQuickItem* strip = s.item(QStringLiteral("storiesRow"));
  QQuickItem* entry = strip ? findItem(strip, person) : nullptr;
  return entry ? findItem(entry, QStringLiteral("storyPicture")) : nullptr;
}
QQuickItem* stackAvatar(const Scene& s, const QString& person) {
  QQuickItem* stack = s.item(QStringLiteral("storiesStack"));
  return stack ? findItem(stack, person) : nullptr;
}
// The popup named so (a sheet), as the test sees its opacity and scale.
QObject* popup(const Scene& s, const QString& name) { return s.root->findChild<QObject*>(name); }

// The rows of the chat list shown now.
std::vector<QQuickItem*> chatRows(const Scene& s) {
  std::vector<QQuickItem*> rows;
  QQuickItem* list = s.item(QStringLiteral("chatList"));
  QQuickItem* content = list ? list->property("contentItem").value<QQuickItem*>() : nullptr;
  for (QQuickItem* child : content ? content->childItems() : QList<QQuickItem*>{})
    if (child->isVisible() && child->objectName().startsWith(QLatin1String("row-"))) rows.push_back(child);
  return rows;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"now-playing screen comes up from the bottom edge", "player", {},
       [](const Scene& s) {
         QQuickItem* slot = s.item(QStringLiteral("nowPlayingSlot"));
         QQuickItem* work = s.item(QStringLiteral("workArea"));
         const double top = sceneTop(work);
         s.click(s.waitFor(QStringLiteral("dockTrackArea")));
         return Moves{MotionTiming::spring(0.34, 0.9),
                      {{"now-playing screen: top", sceneYOf(slot), top + work->height(), top},
                       {"now-playing screen: opacity", propertyOf(slot, "opacity"), 0, 1}}};
       }},
      {"now-playing screen goes down to the bottom edge", "player",
       [](const Scene& s) {
         s.click(s.waitFor(QStringLiteral("dockTrackArea")));
         waitUntil([&] {
           return sceneTop(s.item(QStringLiteral("nowPlayingSlot"))) == sceneTop(s.item(QStringLiteral("workArea")));
         }, 5000);
       },
       [](const Scene& s) {
         QQuickItem* slot = s.item(QStringLiteral("nowPlayingSlot"));
         QQuickItem* work = s.item(QStringLiteral("workArea"));
         const double top = sceneTop(work);
         s.click(s.waitFor(QStringLiteral("playerCollapse")));
         return Moves{MotionTiming::spring(0.34, 0.9),
                      {{"now-playing screen: top", sceneYOf(slot), top, top + work->height()},
                       {"now-playing screen: opacity", propertyOf(slot, "opacity"), 1, 0}}};
       }},
      {"player dock leaves and the row above takes its room", "music-cards", {},
       [](const Scene& s) {
         QQuickItem* dock = s.item(QStringLiteral("playerDockSlot"));
         QQuickItem* work = s.item(QStringLiteral("workArea"));
         const double height = work->height();
         s.click(s.waitFor(QStringLiteral("dockCloseButton")));
         return Moves{MotionTiming::spring(0.34, 0.86),
                      {{"dock: height", propertyOf(dock, "height"), 64, 0},
                       {"dock: opacity", propertyOf(dock, "opacity"), 1, 0},
                       {"row above: height", propertyOf(work, "height"), height, height + 64}}};
       }},
      {"player dock comes up and the row above gives it room", "music-cards",
       [](const Scene& s) {
         s.click(s.waitFor(QStringLiteral("dockCloseButton")));
         waitUntil([&] { return !s.item(QStringLiteral("playerDockSlot"))->isVisible(); }, 5000);
       },
       [](const Scene& s) {
         QQuickItem* dock = s.item(QStringLiteral("playerDockSlot"));
         QQuickItem* work = s.item(QStringLiteral("workArea"));
         const double height = work->height();
         // The card of a track that is not playing: a click plays it.
         QQuickItem* card = nullptr;
         std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
           if (card || !item->isVisible()) return;
           if (item->objectName() == QLatin1String("trackCardTile")) card = item;
           for (QQuickItem* child : item->childItems()) visit(child);
         };
         visit(s.window->contentItem());
         EXPECT_NE(card, nullptr);
         if (card) s.click(card);
         return Moves{MotionTiming::spring(0.34, 0.86),
                      {{"dock: height", propertyOf(dock, "height"), 0, 64},
                       {"dock: opacity", propertyOf(dock, "opacity"), 0, 1},
                       {"row above: height", propertyOf(work, "height"), height, height - 64}}};
       }},
      {"story viewer opens on a person", "stories", {},
       [](const Scene& s) {
         const QString person = stackedPerson(s);
         QQuickItem* strip = s.waitFor(QStringLiteral("storiesRow"));
         QQuickItem* avatar = strip ? findItem(strip, person) : nullptr;
         EXPECT_NE(avatar, nullptr) << person.toStdString();
         if (avatar) s.click(avatar);
         QQuickItem* holder = viewerHolder(s);
         EXPECT_NE(holder, nullptr);
         return Moves{MotionTiming::eased("easeOut", 0.18),
                      {{"viewer: opacity", propertyOf(holder, "opacity"), 0, 1},
                       {"viewer: scale", propertyOf(holder, "scale"), 0.97, 1}}};
       }},
      {"story viewer changes to another person", "stories",
       [](const Scene& s) {
         s.click(findItem(s.waitFor(QStringLiteral("storiesRow")), stackedPerson(s)));
         waitUntil([&] { return viewerHolder(s) && viewerHolder(s)->opacity() == 1; }, 5000);
       },
       [](const Scene& s) {
         QPointer<QQuickItem> before = viewerHolder(s);
         // To the next person, or the one before for the last. With motion
         // reduced the viewer it leaves may be gone at once.
         QQuickItem* next = s.waitFor(QStringLiteral("storyNext"));
         s.click(next && next->property("shown").toBool() ? next : s.waitFor(QStringLiteral("storyPrevious")));
         QQuickItem* after = nullptr;
         for (QQuickItem* child : s.item(QStringLiteral("storiesSlot"))->childItems())
           if (child != before && child->objectName().isEmpty() && findItem(child, QStringLiteral("storyViewer")))
             after = child;
         EXPECT_NE(after, nullptr) << "no viewer for the next person";
         return Moves{MotionTiming::eased("easeOut", 0.18),
                      {{"leaving viewer: opacity", propertyOf(before, "opacity", 0), 1, 0},
                       {"leaving viewer: scale", propertyOf(before, "scale", 0.97), 1, 0.97},
                       {"coming viewer: opacity", propertyOf(after, "opacity"), 0, 1},
                       {"coming viewer: scale", propertyOf(after, "scale"), 0.97, 1}}};
       }},
      {"story viewer closes", "stories",
       [](const Scene& s) {
         s.click(findItem(s.waitFor(QStringLiteral("storiesRow")), stackedPerson(s)));
         waitUntil([&] { return viewerHolder(s) && viewerHolder(s)->opacity() == 1; }, 5000);
       },
       [](const Scene& s) {
         QQuickItem* holder = viewerHolder(s);
         Moves moves{MotionTiming::eased("easeOut", 0.18),
                     {{"viewer: opacity", propertyOf(holder, "opacity", 0), 1, 0},
                      {"viewer: scale", propertyOf(holder, "scale", 0.97), 1, 0.97}}};
         s.click(s.waitFor(QStringLiteral("storyClose")));
         return moves;
       }},
      {"stories strip folds into the stack", "stories", {},
       [](const Scene& s) {
         QQuickItem* slot = s.waitFor(QStringLiteral("storiesStripSlot"));
         QQuickItem* list = s.item(QStringLiteral("chatList"));
         QQuickItem* chevron = s.waitFor(QStringLiteral("storiesToggleSymbol"));
         QQuickItem* label = findItem(s.item(QStringLiteral("storiesRow")), QStringLiteral("storyLabel"));
         const QString person = stackedPerson(s);
         QQuickItem* picture = stripPicture(s, person);
         QQuickItem* avatar = stackAvatar(s, person);
         EXPECT_TRUE(picture && avatar) << person.toStdString();
         const double listTop = sceneTop(list);
         const QPointF from = centre(picture);
         const QPointF to = centre(avatar);
         s.click(chevron);
         return Moves{MotionTiming::spring(0.38, 0.82),
                      {{"strip: height", propertyOf(slot, "height"), 84, 0},
                       {"chat list: top", sceneYOf(list), listTop, listTop - 84},
                       {"chevron: opacity", propertyOf(chevron, "opacity"), 1, 0},
                       {"strip label: opacity", propertyOf(label, "opacity"), 1, 0},
                       {"avatar: centre x", seen(picture, avatar, centreX), from.x(), to.x()},
                       {"avatar: centre y", seen(picture, avatar, centreY), from.y(), to.y()},
                       {"avatar: width", seen(picture, avatar, sceneWidthOf), 54, 24}}};
       }},
      {"stories strip opens out of the stack", "", {},
       [](const Scene& s) {
         QQuickItem* slot = s.item(QStringLiteral("storiesStripSlot"));
         QQuickItem* list = s.item(QStringLiteral("chatList"));
         QQuickItem* chevron = s.item(QStringLiteral("storiesToggleSymbol"));
         QQuickItem* strip = s.item(QStringLiteral("storiesRow"))->parentItem();
         QQuickItem* label = findItem(strip, QStringLiteral("storyLabel"));
         const QString person = stackedPerson(s);
         QQuickItem* picture = stripPicture(s, person);
         QQuickItem* avatar = s.waitFor(QStringLiteral("storiesStack"));
         EXPECT_TRUE(picture && label) << "the strip's avatars are made while it is closed";
         const double listTop = sceneTop(list);
         QQuickItem* stacked = stackAvatar(s, person);
         const QPointF from = centre(stacked);
         s.click(avatar);
         return Moves{MotionTiming::spring(0.38, 0.82),
                      {{"strip: height", propertyOf(slot, "height"), 0, 84},
                       {"strip: lift", propertyOf(strip, "y"), -8, 0},
                       {"chat list: top", sceneYOf(list), listTop, listTop + 84},
                       {"chevron: opacity", propertyOf(chevron, "opacity"), 0, 1},
                       {"strip label: opacity", propertyOf(label, "opacity"), 0, 1},
                       {"avatar: centre x", seen(picture, stacked, centreX), from.x(), kNaN},
                       {"avatar: centre y", seen(picture, stacked, centreY), from.y(), kNaN},
                       {"avatar: width", seen(picture, stacked, sceneWidthOf), 24, 54}}};
       }},
      {"folder pill takes the selection and the list refilters", "", {},
       [](const Scene& s) {
         QQuickItem* all = s.waitFor(QStringLiteral("pill-all"));
         // The first folder's pill, in full view.
         QQuickItem* strip = s.item(QStringLiteral("folderStrip"));
         QQuickItem* work = nullptr;
         for (QQuickItem* pill : strip->property("contentItem").value<QQuickItem*>()->childItems())
           if (pill->objectName().startsWith(QLatin1String("pill-")) && pill != all &&
               pill->mapToItem(strip, QPointF(pill->width(), 0)).x() <= strip->width() &&
               (!work || pill->x() < work->x()))
             work = pill;
         EXPECT_NE(work, nullptr);
         QQuickItem* allCapsule = findItem(all, QStringLiteral("pillCapsule"));
         QQuickItem* workCapsule = findItem(work, QStringLiteral("pillCapsule"));
         QQuickItem* allLabel = findItem(all, QStringLiteral("pillLabel"));
         QQuickItem* workLabel = findItem(work, QStringLiteral("pillLabel"));
         const double soft = allCapsule->property("color").value<QColor>().alphaF();
         const double strong = allLabel->property("color").value<QColor>().redF();
         const double faint = workLabel->property("color").value<QColor>().redF();
         Moves moves{MotionTiming::eased("easeOut", 0.15),
                     {{"picked pill: capsule", colourOf(workCapsule, "color", 'a'), 0, soft},
                      {"left pill: capsule", colourOf(allCapsule, "color", 'a'), soft, 0},
                      {"picked pill: label", colourOf(workLabel, "color", 'r'), faint, strong},
                      {"left pill: label", colourOf(allLabel, "color", 'r'), strong, faint}}};
         // Every row shown: each either leaves (fades out), stays where it
         // is, or moves to its place in the folder.
         for (QQuickItem* row : chatRows(s)) {
           const std::string id = row->objectName().toStdString();
           moves.readings.push_back({id + ": opacity", propertyOf(row, "opacity"), 1, kNaN});
           moves.readings.push_back({id + ": top", propertyOf(row, "y"), row->y(), kNaN});
         }
         moves.sort = [](std::vector<MotionTrace>& traces, bool reduced) {
           int left = 0;
           int moved = 0;
           std::vector<MotionTrace> kept(traces.begin(), traces.begin() + 4);
           for (size_t i = 4; i + 1 < traces.size(); i += 2) {
             const MotionTrace& opacity = traces[i];
             const MotionTrace& top = traces[i + 1];
             if (opacity.reading.to < 0.5) {
               ++left;
               kept.push_back(opacity);
             } else if (std::abs(top.reading.to - top.reading.from) > 4) {
               ++moved;
               kept.push_back(top);
             }
           }
           // With motion reduced a chat that leaves is gone at once, and
           // every row read must stand where it ends.
           if (reduced) return;
           EXPECT_GT(left, 0) << "no chat left the list";
           EXPECT_GT(moved, 0) << "no chat moved to its place";
           traces = std::move(kept);
         };
         s.click(work);
         return moves;
       }},
      {"chat's audio strip leaves with the round video's chat", "circle", {},
       [](const Scene& s) {
         QQuickItem* strip = s.waitFor(QStringLiteral("audioStrip"));
         QQuickItem* content = s.item(QStringLiteral("audioStripContent"));
         const double top = sceneTop(strip);
         QQuickItem* other = nullptr;
         const QString selected = QStringLiteral("row-") +
                                  QString::fromStdString(s.state->navigation()->selectedThreadID()->rawValue());
         for (QQuickItem* row : chatRows(s))
           if (!other && row->objectName() != selected) other = row;
         EXPECT_NE(other, nullptr);
         if (other) s.click(other);
         return Moves{MotionTiming::eased("easeOut", 0.2),
                      {{"strip: top", sceneYOf(content), top, top - 40},
                       {"strip: opacity", propertyOf(content, "opacity"), 1, 0},
                       {"strip: room", propertyOf(strip, "height"), 40, 0}}};
       }},
      {"chat's audio strip comes in as a round video starts playing with sound", "circle",
       [](const Scene& s) {
         // Its stop button ends the playback, and the strip goes.
         s.click(s.waitFor(QStringLiteral("circleStripStop")));
         waitUntil([&] { return !s.item(QStringLiteral("audioStrip"))->isVisible(); }, 5000);
       },
       [](const Scene& s) {
         QQuickItem* strip = s.item(QStringLiteral("audioStrip"));
         QQuickItem* content = s.item(QStringLiteral("audioStripContent"));
         const double top = sceneTop(strip);
         // The round video starts again by itself, as the next unheard one
         // does when the message before it has played to its end (the demo's
         // round video has no file to click).
         const ThreadID chat = *s.state->navigation()->selectedThreadID();
         for (const ChatMessage& m : s.state->messageState()->messages(chat))
           if (m.kind == MessageKind::videoCircle) s.state->player()->playCircle(m);
         return Moves{MotionTiming::eased("easeOut", 0.2),
                      {{"strip: top", sceneYOf(content), top - 40, top},
                       {"strip: opacity", propertyOf(content, "opacity"), 0, 1},
                       {"strip: room", propertyOf(strip, "height"), 0, 40}}};
       }},
      {"a notice that replaces another eases its size, its place and its texts", "storyviewer",
       [](const Scene& s) {
         // Her story answered: the first notice comes up.
         s.click(s.waitFor(QStringLiteral("storyReply")));
         for (const QChar c : QStringLiteral("Здорово!"))
           QTest::sendKeyEvent(QTest::Click, s.window, Qt::Key_unknown, QString(c), Qt::NoModifier);
         s.key(Qt::Key_Return);
         waitUntil([&] {
           QQuickItem* toast = s.shown(QStringLiteral("toast"));
           return toast && toast->opacity() == 1;
         }, 5000);
       },
       [](const Scene& s) {
         QQuickItem* plate = s.shown(QStringLiteral("toastPlate"));
         QQuickItem* leaving = s.item(QStringLiteral("toastLeaving"));
         QQuickItem* current = s.item(QStringLiteral("toastLine"));
         EXPECT_TRUE(plate && leaving && current);
         const double width = plate->width();
         const double left = plate->mapToScene(QPointF(0, 0)).x();
         // ...and a reaction to it replaces the notice with a wider one.
         s.click(s.waitFor(QStringLiteral("storyReaction")));
         return Moves{MotionTiming::eased("easeOut", 0.2),
                      {{"plate: width", propertyOf(plate, "width"), width, kNaN},
                       {"plate: left edge", sceneXOf(plate), left, kNaN},
                       {"old texts: opacity", propertyOf(leaving, "opacity"), 1, 0},
                       {"new texts: opacity", propertyOf(current, "opacity"), 0, 1}},
                      [](std::vector<MotionTrace>& traces, bool) {
                        EXPECT_GT(traces[0].reading.to - traces[0].reading.from, 20) << "a wider notice";
                      }};
       }},
      {"paging in the photo viewer fades the arrows", "album",
       [](const Scene& s) {
         // An album's photo opened in the viewer, paged on to the last photo.
         s.click(s.waitFor(QStringLiteral("tileArea-0")));
         QQuickItem* next = s.waitFor(QStringLiteral("viewerNext"));
         EXPECT_NE(next, nullptr);
         waitForSettledScene(*s.window);
         for (int page = 0; next && page < 12 && next->opacity() != 0; ++page) {
           s.key(Qt::Key_Right);
           waitForSettledScene(*s.window);
         }
         EXPECT_EQ(next ? next->opacity() : -1, 0) << "at the last photo";
       },
       [](const Scene& s) {
         // Back one: the arrow to the next photo fades in.
         QQuickItem* next = s.item(QStringLiteral("viewerNext"));
         s.key(Qt::Key_Left);
         return Moves{MotionTiming::eased("easeOut", 0.15), {{"arrow: opacity", propertyOf(next, "opacity"), 0, 1}}};
       }},
      {"paging from a video to a photo fades the copy button in", "videos",
       [](const Scene& s) {
         // The newest photo's neighbour, a video, opened in the viewer.
         QQuickItem* row = s.waitFor(QStringLiteral("row-v-1"));
         QQuickItem* poster = row ? findShownItem(row, QStringLiteral("videoPoster")) : nullptr;
         EXPECT_NE(poster, nullptr);
         if (poster) s.click(poster);
         EXPECT_NE(s.waitFor(QStringLiteral("viewerSave")), nullptr);
         waitForSettledScene(*s.window);
         QQuickItem* copy = s.item(QStringLiteral("viewerCopy"));
         EXPECT_TRUE(copy && !copy->isVisible()) << "a video has no copy button";
       },
       [](const Scene& s) {
         // Back one, to the photo: its copy button fades in.
         QQuickItem* copy = s.item(QStringLiteral("viewerCopy"));
         s.key(Qt::Key_Left);
         return Moves{MotionTiming::eased("easeOut", 0.15), {{"copy: opacity", propertyOf(copy, "opacity"), 0, 1}}};
       }},
      {"a switch pressed slides its knob", "groupinfo", {},
       [](const Scene& s) {
         QQuickItem* toggle = s.waitFor(QStringLiteral("notificationsSwitch"));
         QQuickItem* knob = toggle ? findItem(toggle, QStringLiteral("knob")) : nullptr;
         EXPECT_NE(knob, nullptr);
         const double from = knob ? knob->x() : 0;
         if (toggle) s.click(toggle);
         return Moves{MotionTiming::eased("easeOut", 0.15), {{"knob: left edge", propertyOf(knob, "x"), from, kNaN}},
                      [](std::vector<MotionTrace>& traces, bool) {
                        EXPECT_GT(std::abs(traces[0].reading.to - traces[0].reading.from), 8) << "to the other end";
                      }};
       }},
      {"a switch whose value changes elsewhere is drawn at once", "groupinfo", {},
       [](const Scene& s) {
         QQuickItem* toggle = s.waitFor(QStringLiteral("notificationsSwitch"));
         QQuickItem* knob = toggle ? findItem(toggle, QStringLiteral("knob")) : nullptr;
         EXPECT_NE(knob, nullptr);
         const double from = knob ? knob->x() : 0;
         // The chat muted on another device, as the synced state brings it.
         const ThreadID chat = *s.state->navigation()->selectedThreadID();
         const bool muted = toggle && !toggle->property("isOn").toBool();
         s.state->chatList()->setMuted(chat, !muted);
         return Moves{MotionTiming::eased("easeOut", 0.15), {{"knob: left edge", propertyOf(knob, "x"), from, kNaN}},
                      [](std::vector<MotionTrace>& traces, bool) {
                        EXPECT_GT(std::abs(traces[0].reading.to - traces[0].reading.from), 8) << "to the other end";
                        // At its end on the first frame, with motion or without.
                        EXPECT_TRUE(jumped(traces[0]));
                        traces.clear();
                      }};
       }},
      {"a sheet comes in over the dimmed window", "", {},
       [](const Scene& s) {
         s.click(s.waitFor(QStringLiteral("newChatButton")));
         QObject* sheet = popup(s, QStringLiteral("newChatSheet"));
         EXPECT_NE(sheet, nullptr);
         return Moves{MotionTiming::eased("easeOut", 0.2),
                      {{"sheet: opacity", popupReading(sheet, "opacity", 0), 0, 1},
                       {"sheet: scale", popupReading(sheet, "scale", 0.96), 0.96, 1},
                       {"backdrop: opacity", backdropOpacity(s.window), 0, 1}}};
       }},
      {"a sheet leaves with its backdrop", "",
       [](const Scene& s) {
         s.click(s.waitFor(QStringLiteral("newChatButton")));
         waitUntil([&] {
           QObject* sheet = popup(s, QStringLiteral("newChatSheet"));
           return sheet && sheet->property("opened").toBool();
         }, 5000);
       },
       [](const Scene& s) {
         QPointer<QObject> sheet = popup(s, QStringLiteral("newChatSheet"));
         Moves moves{MotionTiming::eased("easeIn", 0.15),
                     {{"sheet: opacity", popupReading(sheet, "opacity", 0), 1, 0},
                      {"sheet: scale", popupReading(sheet, "scale", 0.96), 1, 0.96},
                      {"backdrop: opacity", backdropOpacity(s.window), 1, 0}}};
         // Once it has left, it is closed, not left standing clear.
         moves.sort = [sheet](std::vector<MotionTrace>&, bool) {
           EXPECT_FALSE(sheet && sheet->property("visible").toBool()) << "the sheet is still up";
         };
         s.key(Qt::Key_Escape);
         return moves;
       }},
      {"a sheet made for one showing leaves before it goes", "music",
       [](const Scene& s) {
         s.click(s.waitFor(QStringLiteral("musicNewPlaylist")));
         waitUntil([&] {
           QObject* sheet = popup(s, QStringLiteral("musicSheet"));
           return sheet && sheet->property("opened").toBool();
         }, 5000);
       },
       [](const Scene& s) {
         // With motion reduced the sheet is gone as the key is handled.
         QObject* sheet = popup(s, QStringLiteral("musicSheet"));
         Moves moves{MotionTiming::eased("easeIn", 0.15),
                     {{"sheet: opacity", popupReading(sheet, "opacity", 0), 1, 0},
                      {"backdrop: opacity", backdropOpacity(s.window), 1, 0}}};
         s.key(Qt::Key_Escape);
         return moves;
       }},
  };
  return table;
}

const char* kRoot = R"(
import QtQuick
import Plimo
RootView {}
)";

// Runs one row with the desktop's motion setting; the traces of what moved.
void runRow(const Row& row, bool reduced) {
  motion::setReduced(reduced);
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo(row.scene[0] ? std::optional<std::string>(row.scene) : std::nullopt);
  auto shown = snapshot.show(kRoot, "window-motion", false, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                             kWindow);
  ASSERT_NE(shown.item, nullptr);
  shown.window->requestActivate();
  ASSERT_TRUE(waitUntil([&] { return shown.window->isActive(); }, 2000));
  const Scene scene{shown.window.get(), shown.item, &state};
  if (row.arrange) row.arrange(scene);
  ASSERT_FALSE(testing::Test::HasFatalFailure());

  SteppedAnimations clock(shown.window.get());
  MotionProbe probe(clock, shown.window.get());
  Moves moves = row.trigger(scene);
  const QString picture = QStringLiteral("motion-") + QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('-')) +
                          (reduced ? QStringLiteral("-reduced") : QString());
  std::vector<MotionTrace> traces = probe.run(moves.timing, moves.readings, reduced ? QString() : picture);
  for (MotionTrace& trace : traces)
    if (std::isnan(trace.reading.to)) trace.reading.to = trace.samples.back().second;
  if (moves.sort) moves.sort(traces, reduced);
  for (const MotionTrace& trace : traces)
    EXPECT_TRUE(reduced ? jumped(trace) : movedWith(trace, moves.timing));
  shown.item->setParentItem(nullptr);
}

class WindowMotion : public testing::TestWithParam<bool> {
 protected:
  void TearDown() override { motion::setReduced(false); }
};

// Each motion of the table, started by the user and read on the stepped
// clock: with full motion it runs as drawn; with motion reduced it takes
// no time at all.
TEST_P(WindowMotion, EveryRowMovesAsDrawn) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    runRow(row, GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Motion, WindowMotion, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Reduced" : "Full"; });

}  // namespace
}  // namespace plimo::window_motion_test
