// The poll composer under the keyboard: real keys typed into its fields. A
// field keeps the keys while the user types (every key lands, in the field
// typed in), and the question, the explanation and each option stop at
// their limits as they are typed, counting user-perceived characters.

#include "Harness/Await.h"
#include "PlimoMac/Services/Polls/PollStore.h"
#include "PlimoModels/UnicodeText.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace plimo::poll_composer_keys_test {

using namespace plimo::test;

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

// The composer of the demonstration's sample quiz (three options: «Go»,
// «Rust», «Swift»), over the window.
struct Composer {
  QmlSnapshot snapshot;
  PaneWorld world;
  QmlSnapshot::Shown shown;

  Composer() {
    AppState& state = world.demo(std::string("poll-create"));
    shown = snapshot.show(kWindow, "poll-create-keys", false,
                          {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  }
  ~Composer() {
    PollStore::shared().setComposer(std::nullopt);
    if (shown.item) shown.item->setParentItem(nullptr);
  }
  QQuickWindow* window() const { return shown.window.get(); }
  QQuickItem* root() const { return shown.window->contentItem(); }

  // The option fields on screen, top to bottom.
  std::vector<QQuickItem*> optionFields() const {
    std::vector<QQuickItem*> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->objectName() == QLatin1String("pollOptionField")) found.push_back(item);
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root());
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    return found;
  }
  // The text input of a composer field (the option fields are inputs themselves).
  QQuickItem* input(const char* field) const {
    QQuickItem* box = findShownItem(root(), field);
    if (!box) return nullptr;
    for (QQuickItem* child : box->childItems())
      if (child->inherits("QQuickTextEdit")) return child;
    return nullptr;
  }
  // A click into a field, and the caret to the end of its text.
  void clickEnd(QQuickItem* field) const {
    const QPointF at = field->mapToScene(QPointF(field->width() / 2, field->height() / 2));
    QTest::mouseClick(window(), Qt::LeftButton, {}, at.toPoint());
    if (!waitUntil([&] { return field->hasActiveFocus(); })) return;
    QTest::keyClick(window(), Qt::Key_End, Qt::ControlModifier);  // a text area's last line
    QTest::keyClick(window(), Qt::Key_End);
  }
  // One key press per entry, each typing its text.
  void type(const QStringList& keys) const {
    for (const QString& key : keys)
      QTest::sendKeyEvent(QTest::Click, window(), Qt::Key_unknown, key, Qt::NoModifier);
  }
  void type(const QString& text, int times = 1) const {
    QStringList keys;
    for (int i = 0; i < times; ++i)
      for (const QChar c : text) keys << QString(c);
    type(keys);
  }
  void wheel(QQuickItem* over, int notches) const {
    const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
    QWheelEvent event(at, window()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Each notch later than the one before: the list reads the time between.
    static quint64 stamp = 1000;
    event.setTimestamp(stamp += 200);
    QCoreApplication::sendEvent(window(), &event);
  }
};

std::string textOf(QQuickItem* field) { return field->property("text").toString().toStdString(); }
std::size_t characters(QQuickItem* field) { return graphemeCount(textOf(field)); }

}  // namespace

// Each key typed into an answer lands in that answer, and the field keeps
// the keys: the options' list neither loses the field being typed in nor
// its scroll position, also as options are added and once it scrolls.
TEST(PollComposerKeys, EveryKeyLandsInTheAnswerTypedIn) {
  Composer composer;
  ASSERT_NE(composer.shown.item, nullptr);
  ASSERT_TRUE(waitUntil([&] { return composer.optionFields().size() == 3u; }, 5000));
  ASSERT_TRUE(waitForSettledScene(*composer.window()));

  QPointer<QQuickItem> first = composer.optionFields().front();
  ASSERT_EQ(textOf(first), "Go");
  composer.clickEnd(first);
  ASSERT_TRUE(waitUntil([&] { return first && first->hasActiveFocus(); }));
  composer.type("abc");
  EXPECT_EQ(textOf(composer.optionFields().front()), "Goabc");
  ASSERT_TRUE(first) << "the field typed in was made anew";
  EXPECT_TRUE(first->hasActiveFocus()) << "the field lost the keys";
  composer.type(QStringList{"ё", "ж"});
  EXPECT_EQ(textOf(first), "Goabcёж");

  // Eight options scroll; the last one, scrolled to, takes its keys in place.
  for (int i = 0; i < 5; ++i) {
    QQuickItem* add = findShownItem(composer.root(), "pollAddOption");
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(composer.window(), Qt::LeftButton, {},
                      add->mapToScene(QPointF(add->width() / 2, add->height() / 2)).toPoint());
  }
  QQuickItem* list = findShownItem(composer.root(), "pollOptionList");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 8; }));
  ASSERT_TRUE(first) << "adding an option made the first anew";
  EXPECT_EQ(textOf(first), "Goabcёж");
  ASSERT_TRUE(waitUntil([&] {
    if (!list->property("atYEnd").toBool() || list->property("contentY").toDouble() <= 0) composer.wheel(list, -1);
    return list->property("contentY").toDouble() > 0 && list->property("atYEnd").toBool() &&
           !list->property("moving").toBool();
  }));
  const double scrolled = list->property("contentY").toDouble();
  ASSERT_GT(scrolled, 0);
  QPointer<QQuickItem> last = composer.optionFields().back();
  ASSERT_EQ(last->property("placeholderText").toString(), "Вариант 8");
  composer.clickEnd(last);
  ASSERT_TRUE(waitUntil([&] { return last && last->hasActiveFocus(); }));
  composer.type("Kotlin");
  ASSERT_TRUE(last) << "the field typed in was made anew";
  EXPECT_EQ(textOf(last), "Kotlin");
  EXPECT_TRUE(last->hasActiveFocus());
  EXPECT_EQ(list->property("contentY").toDouble(), scrolled) << "the list moved while typing";
}

// Typing past a limit stops at it: the field shows what the poll keeps.
// An emoji with a skin tone is one character, and is kept or dropped whole.
TEST(PollComposerKeys, FieldsStopAtTheirLimitsAsTheyAreTyped) {
  Composer composer;
  ASSERT_NE(composer.shown.item, nullptr);
  ASSERT_TRUE(waitUntil([&] { return composer.input("pollExplanationField") != nullptr; }, 5000));
  ASSERT_TRUE(waitForSettledScene(*composer.window()));
  const QString thumbs = QStringLiteral("👍🏽");

  struct Case {
    const char* name;
    std::function<QQuickItem*()> field;
    std::size_t limit;
  };
  const Case cases[] = {
      {"question", [&] { return composer.input("pollQuestionField"); }, 300},
      {"explanation", [&] { return composer.input("pollExplanationField"); }, 300},
      {"second option", [&] { return composer.optionFields().at(1); }, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QPointer<QQuickItem> field = c.field();
    ASSERT_NE(field, nullptr);
    const std::size_t before = characters(field);
    ASSERT_LT(before, c.limit - 1);
    composer.clickEnd(field);
    ASSERT_TRUE(waitUntil([&] { return field && field->hasActiveFocus(); }));
    // Up to the limit, an emoji the one before last, then keys that find no room.
    composer.type("ы", int(c.limit - before - 2));
    composer.type(QStringList{thumbs, "ю", "a", thumbs, "b"});
    ASSERT_TRUE(field);
    const QString shown = field->property("text").toString();
    EXPECT_EQ(characters(field), c.limit) << shown.size() << " code units shown";
    EXPECT_TRUE(shown.endsWith("ы" + thumbs + "ю")) << shown.right(8).toStdString();
    EXPECT_TRUE(field->hasActiveFocus());
    // The caret stays at the end: one key less, and one more lands again.
    QTest::keyClick(composer.window(), Qt::Key_Backspace);
    ASSERT_TRUE(field);
    EXPECT_EQ(characters(field), c.limit - 1);
    composer.type("z");
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->property("text").toString().endsWith(thumbs + "z"));
    EXPECT_EQ(characters(field), c.limit);
  }
}

}  // namespace plimo::poll_composer_keys_test
