// The menus of the window walked with the arrow keys, as a user without a
// mouse walks them: Down stops only on the entries the menu shows, in their
// order, and Right on an entry opens no empty submenu. A menu leaves out
// what does not apply (the folder entries with no folder, «Покинуть канал»
// for the channel's owner, «Сдвинуть влево» on the first folder); left out
// means out of the keyboard's reach too.

#include "Support/OwnedChannel.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::journeyci;

namespace menukeys {

// The menus of the window open now (submenus among them): what the window's
// overlay shows, each item there belonging to its pop-up.
std::vector<QObject*> openMenus(QQuickWindow* window) {
  std::vector<QObject*> open;
  for (QQuickItem* layer : window->contentItem()->childItems()) {
    if (!layer->inherits("QQuickOverlay")) continue;
    for (QQuickItem* shown : layer->childItems()) {
      QObject* popup = shown->parent();
      if (popup && popup->inherits("QQuickMenu") && popup->property("opened").toBool() &&
          std::find(open.begin(), open.end(), popup) == open.end())
        open.push_back(popup);
    }
  }
  return open;
}

QQuickItem* entryAt(QObject* menu, int index) {
  QQuickItem* item = nullptr;
  QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
  return item;
}

int shownEntries(QObject* menu) {
  int shown = 0;
  for (int i = 0; i < menu->property("count").toInt(); ++i)
    if (QQuickItem* entry = entryAt(menu, i); entry && entry->isVisible() && entry->height() > 0) ++shown;
  return shown;
}

// The one top menu open; null when none or several are.
QObject* theOpenMenu(QQuickWindow* window) {
  const auto open = openMenus(window);
  return open.size() == 1 ? open.front() : nullptr;
}

struct Walk {
  std::vector<std::string> stops;  // the titles Down stopped on, in order
  std::vector<std::string> faults;
};

// Presses Down `presses` times in the open `menu`; at each stop, Right, and
// back with Left when a submenu opened.
Walk walkDown(QQuickWindow* window, QObject* menu, int presses) {
  Walk walk;
  int last = -1;
  for (int press = 0; press < presses; ++press) {
    QTest::keyClick(window, Qt::Key_Down);
    const int at = menu->property("currentIndex").toInt();
    if (at == last || at < 0) continue;
    last = at;
    QQuickItem* entry = entryAt(menu, at);
    const std::string title = entry ? entry->property("text").toString().toStdString() : "<none>";
    walk.stops.push_back(title);
    if (!entry || !entry->isVisible() || entry->height() <= 0)
      walk.faults.push_back("Down stopped on «" + title + "», which the menu does not show");
    QTest::keyClick(window, Qt::Key_Right);
    // An entry with a submenu opens it; the walk looks once it has come in.
    if (auto* sub = entry ? entry->property("subMenu").value<QObject*>() : nullptr)
      waitUntil([&] { return sub->property("opened").toBool(); }, 5000);
    for (QObject* open : openMenus(window))
      if (open != menu && shownEntries(open) == 0)
        walk.faults.push_back("Right on «" + title + "» opened an empty submenu");
    if (openMenus(window).size() > 1) {
      QTest::keyClick(window, Qt::Key_Left);
      waitUntil([&] { return openMenus(window).size() == 1; }, 2000);
    }
  }
  return walk;
}

bool rightClick(WindowApp& app, QQuickItem* item) {
  if (!item) return false;
  QTest::mouseClick(app.window, Qt::RightButton, Qt::NoModifier, stillCentre(item));
  return true;
}

// Clicks a folder pill near its leading edge: the strip may show only the
// start of the last pill.
bool clickPill(WindowApp& app, const QString& name, Qt::MouseButton button = Qt::LeftButton) {
  QQuickItem* pill = nullptr;
  if (!waitUntil([&] { return (pill = app.shown(name)) != nullptr; }, 5000) || !app.waitStill(pill)) return false;
  const QPoint at = pill->mapToScene(QPointF(12, pill->height() / 2)).toPoint();
  // The pointer comes to the pill before it clicks, as a hand moves it.
  QTest::mouseMove(app.window, at);
  QTest::mouseClick(app.window, button, Qt::NoModifier, at);
  return true;
}

// The shown item under `root` of the kind `type` that reads `text`; null
// when none does.
QQuickItem* shownReading(QQuickItem* root, const char* type, const QString& text) {
  if (!root || !root->isVisible()) return nullptr;
  if (root->inherits(type) && root->property("text").toString() == text) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = shownReading(child, type, text)) return found;
  return nullptr;
}

// Deletes the folder of `pill` through its menu and the alert that asks.
bool deleteFolder(WindowApp& app, const QString& pill) {
  QQuickItem* entry = nullptr;
  QQuickItem* confirm = nullptr;
  QQuickItem* root = app.window->contentItem();
  const bool done =
      clickPill(app, pill, Qt::RightButton) &&
      waitUntil([&] {
        return (entry = shownReading(root, "QQuickMenuItem", QStringLiteral("Удалить папку"))) != nullptr;
      }, 5000) &&
      (QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier, settledCentre(entry)), true) &&
      waitUntil([&] { return (confirm = shownReading(root, "QQuickText", QStringLiteral("Удалить"))) != nullptr; },
                5000) &&
      app.clickWhenStill(confirm) && waitUntil([&] { return app.shown(pill) == nullptr; }, 5000) &&
      // The alert is gone before the next click, as a user waits for it.
      waitUntil([&] { return shownReading(root, "QQuickText", QStringLiteral("Удалить")) == nullptr; }, 5000);
  if (!done) ADD_FAILURE() << "could not delete the folder of " << pill.toStdString() << " (menu entry "
                           << (entry != nullptr) << ", confirmation " << (confirm != nullptr) << ")";
  return done;
}

}  // namespace menukeys

TEST(MenuKeysJourney, TheArrowKeysStopOnlyOnTheEntriesAMenuShows) {
  using namespace menukeys;
  OwnedChannel channel;
  channel.post("Открылась новая библиотека");
  ASSERT_TRUE(channel.start());
  ASSERT_TRUE(channel.openChannel());
  WindowApp& app = *channel.app;
  const auto row = [&] { return rightClick(app, app.shown(QStringLiteral("row-channel:news"))); };

  struct Case {
    const char* menu;
    std::function<bool()> before;  // what the user does first, if anything
    std::function<bool()> open;    // a real input that opens the menu
    std::vector<std::string> stops;
  };
  const auto pill = [&app](const char* name) { return [&app, name] { return clickPill(app, name, Qt::RightButton); }; };
  const std::vector<Case> cases = {
      {"chat-list row, no folder chosen", {}, row, {"Закрепить", "Без звука", "Добавить в папку"}},
      {"chat-list row, in the folder «Каналы»", [&] { return clickPill(app, QStringLiteral("pill-channels")); },
       row, {"Закрепить", "Без звука", "Закрепить в папке", "Убрать из папки", "Добавить в папку"}},
      {"channel header, the owner's", {}, [&] { return app.clickWhenStill(QStringLiteral("channelMenuButton")); },
       {"Закрепить"}},
      {"channel post", {}, [&] { return rightClick(app, app.shown(QStringLiteral("postBody"))); },
       {"Реакция", "Копировать текст", "Копировать ссылку", "Изменить", "Выключить комментарии", "Удалить у всех"}},
      {"the first folder's pill", {}, pill("pill-direct"), {"Изменить папку…", "Сдвинуть вправо", "Удалить папку"}},
      {"the last folder's pill", {}, pill("pill-channels"), {"Изменить папку…", "Сдвинуть влево", "Удалить папку"}},
      {"chat-list row, no folders left",
       [&] {
         return deleteFolder(app, QStringLiteral("pill-direct")) && deleteFolder(app, QStringLiteral("pill-groups")) &&
                deleteFolder(app, QStringLiteral("pill-channels"));
       },
       row, {"Закрепить", "Без звука"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    if (c.before) {
      ASSERT_TRUE(c.before());
    }
    ASSERT_TRUE(c.open());
    QObject* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = theOpenMenu(app.window)) != nullptr; }, 5000))
        << openMenus(app.window).size() << " menus open";
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool() && shownEntries(menu) > 0; }, 5000));
    // One press more than the menu has entries, shown or not.
    const Walk walk = walkDown(app.window, menu, menu->property("count").toInt() + 1);
    EXPECT_EQ(walk.stops, c.stops) << testing::PrintToString(walk.stops);
    EXPECT_TRUE(walk.faults.empty()) << testing::PrintToString(walk.faults);
    QTest::keyClick(app.window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return openMenus(app.window).empty(); }, 5000));
  }
}
