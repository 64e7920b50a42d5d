// The menus and tooltips of the window follow the appearance chosen in the
// account menu's «Тема», also those made before the switch: a popup copies
// its colours once, when it is made, from the item it opens over. The switch
// recolours at once what otherwise eases its colour. The menus' entries draw
// their symbols, and the destructive ones are red.

#include "Harness/Await.h"
#include "PlimoMac/Shell/Theme.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/SteppedAnimations.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QQmlProperty>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace plimo;
using namespace plimo::test;

namespace {

// Opens the whole window over sample state for each test and gives the helpers to click in it,
// find popups and read drawn colours. Helpers that assert return only from themselves, so tests
// call them within ASSERT_NO_FATAL_FAILURE to stop as well.
class PopupAppearance : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.fillSample();
    shown_ = snapshot_.show(QStringLiteral("import QtQuick\nimport Plimo\nRootView {}\n"), "popups", false,
                            {{"appState", QVariant::fromValue<QObject*>(&view_.state())}}, QSize(1200, 800));
    ASSERT_NE(shown_.item, nullptr);
  }
  void TearDown() override {
    // The check is needed because TearDown runs even when SetUp failed to get an item.
    if (shown_.item) shown_.item->setParentItem(nullptr);
  }

  QQuickWindow* window() const { return shown_.window.get(); }
  QQuickItem* named(const QString& name) const { return findShownItem(window()->contentItem(), name); }

  // A shown item of that type with exactly this text (the popups live on
  // the window's overlay, beside the content).
  QQuickItem* withText(const QString& text, const char* type) const {
    // Goes depth first and leaves out hidden branches, so an entry of a closed menu is not found.
    // The text must match whole, with the ellipsis where the entry has one, and the type is the
    // C++ class name of the control, not its QML name.
    std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* at) -> QQuickItem* {
      if (!at->isVisible()) return nullptr;
      if (at->inherits(type) && at->property("text").toString() == text)
        return at;
      for (QQuickItem* child : at->childItems())
        if (QQuickItem* found = search(child)) return found;
      return nullptr;
    };
    return search(window()->contentItem());
  }

  QPoint centre(QQuickItem* item) const { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }
  void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(window(), button, Qt::NoModifier, centre(item));
  }

  // The shown popup of that type (QQuickMenu, QQuickToolTip), by the item
  // it draws on the window's overlay.
  QQuickItem* shownPopup(const char* type) const {
    // Looks exactly two levels down: the layers under the content item, then what each layer
    // draws. The type is tested on parent(), the QObject owner, which is the popup itself; the
    // visual parent would be the layer.
    for (QQuickItem* layer : window()->contentItem()->childItems())
      for (QQuickItem* drawn : layer->childItems())
        if (drawn->isVisible() && drawn->parent() && drawn->parent()->inherits(type)) return drawn;
    return nullptr;
  }
  // The same once it has opened and the window has settled.
  QQuickItem* openedPopup(const char* type) {
    // Gives null both when no popup appears and when the window does not settle, so one check by
    // the caller covers both. The settling matters because the colours and positions read next
    // must be those of the finished popup.
    QQuickItem* found = nullptr;
    if (!waitUntil([&] { return (found = shownPopup(type)) != nullptr; }) || !waitForSettledScene(*window()))
      return nullptr;
    return found;
  }

  // The colour drawn just inside an item's lower right corner: a popup's
  // background where no entry is hovered, an entry's highlight.
  QColor cornerColour(QQuickItem* item) {
    // Each call grabs the window afresh. Four units in from the corner keeps clear of the edge: an
    // item 200 by 100 at (10, 20) is read at (206, 116). The scene point is used directly as a
    // pixel position, which fits a device pixel ratio of 1.
    const QImage picture = window()->grabWindow();
    const QPointF corner = item->mapToScene(QPointF(item->width() - 4, item->height() - 4));
    return picture.pixelColor(corner.toPoint());
  }

  void closeWithEscape() {
    // The key goes to the window and closes one level, so a list opened from the poll composer
    // needs two calls, one for the list and one for the composer.
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitForSettledScene(*window()));
  }

  // «Тема» in the account menu, then the appearance's entry.
  void chooseAppearance(const QString& label) {
    // Goes the user's way through the menu, so the switch itself is under test as well. The label
    // is that of the entry as shown, and no menu may be open when this starts.
    click(named(QStringLiteral("accountMenuButton")));
    ASSERT_NE(openedPopup("QQuickMenu"), nullptr);
    QQuickItem* theme = withText(QStringLiteral("Тема"), "QQuickMenuItem");
    ASSERT_NE(theme, nullptr);
    click(theme);
    QQuickItem* entry = nullptr;
    // The entries of the submenu are shown only after the click on its title, so the wanted one is
    // polled for, then given time to settle before it is clicked.
    ASSERT_TRUE(waitUntil([&] { return (entry = withText(label, "QQuickMenuItem")) != nullptr; }));
    ASSERT_TRUE(waitForSettledScene(*window()));
    click(entry);
    ASSERT_TRUE(waitForSettledScene(*window()));
  }

  // The paperclip, «Опрос», then the list of closing times.
  void openPollChoices() {
    // Leaves two things open, the composer and its list of closing times, so the caller has to
    // press Escape twice to get back to the window.
    click(named(QStringLiteral("attachButton")));
    QQuickItem* poll = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (poll = named(QStringLiteral("attach-poll"))) != nullptr; }));
    ASSERT_TRUE(waitForSettledScene(*window()));
    click(poll);
    QQuickItem* close = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (close = named(QStringLiteral("pollClose"))) != nullptr; }));
    ASSERT_TRUE(waitForSettledScene(*window()));
    click(close);
    ASSERT_TRUE(waitForSettledScene(*window()));
  }

  // Allows three steps per channel for what drawing and blending may shift, and ignores alpha: a
  // red of 250 matches 247 but not 246.
  static bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
  }

  // Members are destroyed in reverse order, so the shown window goes first, then the state it
  // displays, then the snapshot that made it.
  QmlSnapshot snapshot_;
  ViewState view_;
  QmlSnapshot::Shown shown_;
};

}  // namespace

TEST_F(PopupAppearance, MenusMadeInOneAppearanceShowTheOther) {
  // The row's menu and the poll composer's choice of a closing time, made
  // while the window is light.
  click(named(QStringLiteral("row-peer:boris")), Qt::RightButton);
  // Opened and closed here only so that the menu exists before the first switch; the loop below
  // opens the same one again in each appearance.
  QQuickItem* rowMenu = openedPopup("QQuickMenu");
  ASSERT_NE(rowMenu, nullptr);
  EXPECT_TRUE(near(cornerColour(rowMenu), Theme::color(Theme::Role::menu, false)));
  ASSERT_NO_FATAL_FAILURE(closeWithEscape());
  ASSERT_NO_FATAL_FAILURE(openPollChoices());
  ASSERT_NO_FATAL_FAILURE(closeWithEscape());
  ASSERT_NO_FATAL_FAILURE(closeWithEscape());

  // Dark comes first because the menus were just made in light; the second pass then shows that
  // they also follow the way back.
  for (const bool dark : {true, false}) {
    ASSERT_NO_FATAL_FAILURE(chooseAppearance(dark ? QStringLiteral("Тёмная") : QStringLiteral("Светлая")));
    // Confirms that the entry reached the shared theme, so a wrong colour below is the popup's and
    // not a switch that never happened.
    ASSERT_EQ(Theme::shared().dark(), dark);
    const std::string suffix = dark ? "-dark.png" : "-light.png";

    click(named(QStringLiteral("accountMenuButton")));
    QQuickItem* account = openedPopup("QQuickMenu");
    ASSERT_NE(account, nullptr);
    EXPECT_TRUE(near(cornerColour(account), Theme::color(Theme::Role::menu, dark)))
        << "account menu " << cornerColour(account).name().toStdString();
    window()->grabWindow().save(QString::fromStdString(outputDir().toStdString() + "/popups-account-menu" + suffix));
    ASSERT_NO_FATAL_FAILURE(closeWithEscape());

    click(named(QStringLiteral("row-peer:boris")), Qt::RightButton);
    rowMenu = openedPopup("QQuickMenu");
    ASSERT_NE(rowMenu, nullptr);
    EXPECT_TRUE(near(cornerColour(rowMenu), Theme::color(Theme::Role::menu, dark)))
        << "row menu " << cornerColour(rowMenu).name().toStdString();
    window()->grabWindow().save(QString::fromStdString(outputDir().toStdString() + "/popups-row-menu" + suffix));
    ASSERT_NO_FATAL_FAILURE(closeWithEscape());

    ASSERT_NO_FATAL_FAILURE(openPollChoices());
    // The first guess may be any visible popup, the composer included. The loop then replaces it
    // with the one whose popup is owned by a combo box, which is the list of closing times.
    QQuickItem* choices = shownPopup("QQuickPopup");
    for (QQuickItem* layer : window()->contentItem()->childItems())
      for (QQuickItem* drawn : layer->childItems())
        if (drawn->isVisible() && drawn->parent() && drawn->parent()->parent() &&
            drawn->parent()->parent()->inherits("QQuickComboBox"))
          choices = drawn;
    ASSERT_NE(choices, nullptr);
    EXPECT_TRUE(near(cornerColour(choices), Theme::color(Theme::Role::menu, dark)))
        << "poll choices " << cornerColour(choices).name().toStdString();
    // The choice under the pointer is lit in the same appearance.
    std::function<QQuickItem*(QQuickItem*)> lit = [&](QQuickItem* at) -> QQuickItem* {
      // Finds the highlighted entry without moving the pointer or knowing which closing time is
      // selected. The delegate lies at some depth below the popup's item, hence the recursion.
      if (at->inherits("QQuickItemDelegate") && at->property("highlighted").toBool()) return at;
      for (QQuickItem* child : at->childItems())
        if (QQuickItem* found = lit(child)) return found;
      return nullptr;
    };
    QQuickItem* current = lit(choices);
    ASSERT_NE(current, nullptr);
    // Compares only light against dark, on either side of the middle of 0 to 255, so the exact
    // tint of the highlight is free to change.
    EXPECT_EQ(cornerColour(current).lightness() < 128, dark)
        << "lit choice " << cornerColour(current).name().toStdString();
    window()->grabWindow().save(QString::fromStdString(outputDir().toStdString() + "/popups-poll-choices" + suffix));
    ASSERT_NO_FATAL_FAILURE(closeWithEscape());
    ASSERT_NO_FATAL_FAILURE(closeWithEscape());

    // The paperclip's tooltip, shown over the same button in both.
    QTest::mouseMove(window(), centre(named(QStringLiteral("attachButton"))));
    // Nothing is clicked: the tooltip comes from the pointer resting on the button, and
    // openedPopup polls until it shows.
    QQuickItem* tip = openedPopup("QQuickToolTip");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(near(cornerColour(tip), Theme::color(Theme::Role::menu, dark)))
        << "tooltip " << cornerColour(tip).name().toStdString();
    window()->grabWindow().save(QString::fromStdString(outputDir().toStdString() + "/popups-tooltip" + suffix));
    // The tooltip must be gone before the next pass, or its first click would be made with a popup
    // of the old appearance still on the window.
    QTest::mouseMove(window(), QPoint(700, 300));
    ASSERT_TRUE(waitUntil([&] { return shownPopup("QQuickToolTip") == nullptr; }));
  }
  // The theme is shared by the process, so the choice is set back to following the system for the
  // tests after this one.
  ASSERT_NO_FATAL_FAILURE(chooseAppearance(QStringLiteral("Как в системе")));
}

TEST_F(PopupAppearance, SwitchingRecoloursTheEasedColoursAtOnce) {
  // The selected pill and the record button ease their colours when their
  // state changes; the appearance's change is not eased.
  QQuickItem* pill = named(QStringLiteral("pill-all"));
  ASSERT_NE(pill, nullptr);
  QQuickItem* capsule = findItem(pill, QStringLiteral("pillCapsule"));
  QQuickItem* label = findItem(pill, QStringLiteral("pillLabel"));
  QQuickItem* record = named(QStringLiteral("recordSymbol"));
  ASSERT_TRUE(capsule && label && record);
  // Colours are compared as text with alpha included, so a failure prints both in readable form.
  // Unlike the grabbed pixels, these are property values and must match exactly.
  const auto text = [](const QColor& c) { return c.name(QColor::HexArgb).toStdString(); };
  const auto colour = [&](QQuickItem* item) { return text(item->property("color").value<QColor>()); };
  const auto role = [&](Theme::Role role, bool dark) { return text(Theme::color(role, dark)); };
  // The starting point has to be the light colour, otherwise the dark values below could be there
  // without any switch.
  ASSERT_EQ(colour(capsule), role(Theme::Role::accentSoft, false));

  // The menu is walked by hand because chooseAppearance waits for the scene to settle after the
  // last click, and by then an eased colour would have arrived too and look the same.
  click(named(QStringLiteral("accountMenuButton")));
  ASSERT_NE(openedPopup("QQuickMenu"), nullptr);
  click(withText(QStringLiteral("Тема"), "QQuickMenuItem"));
  QQuickItem* dark = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dark = withText(QStringLiteral("Тёмная"), "QQuickMenuItem")) != nullptr; }));
  ASSERT_TRUE(waitForSettledScene(*window()));
  {
    // Takes over the animations only once the submenu has settled, and for this block alone, so
    // the wait for a settled scene after it runs on normal time.
    SteppedAnimations clock(window());
    click(dark);
    ASSERT_TRUE(Theme::shared().dark());
    // After 16 milliseconds an eased colour would still be between the light and the dark value,
    // so an exact match with the dark one shows that no easing took place.
    clock.step(16);  // the first frame
    EXPECT_EQ(colour(capsule), role(Theme::Role::accentSoft, true));
    EXPECT_EQ(colour(label), role(Theme::Role::accentText, true));
    EXPECT_EQ(colour(record), role(Theme::Role::textSecondary, true));
  }
  ASSERT_TRUE(waitForSettledScene(*window()));
  ASSERT_NO_FATAL_FAILURE(chooseAppearance(QStringLiteral("Как в системе")));
}

TEST_F(PopupAppearance, MenuEntriesDrawTheirSymbolsAndDestructiveOnesInRed) {
  // What one menu entry must look like. The menus below may hold more entries than are listed;
  // only the listed ones are checked.
  struct Entry {
    const char* text;
    const char* symbol;  // "" for none
    bool destructive;
  };
  struct Menu {
    const char* opener;
    Qt::MouseButton button;
    std::vector<Entry> entries;
  };
  const std::vector<Menu> menus = {
      {"accountMenuButton", Qt::LeftButton,
       {{"Связанные устройства…", "laptopcomputer.and.iphone", false},
        {"Новая папка…", "folder.badge.plus", false},
        {"Тема", "circle.lefthalf.filled", false},
        {"Проверить обновления…", "arrow.down.circle", false},
        {"Выйти из аккаунта на этом компьютере", "rectangle.portrait.and.arrow.right", true},
        {"Завершить Plimo", "power", false}}},
      {"pill-fwork", Qt::RightButton, {{"Изменить папку…", "", false}, {"Удалить папку", "", true}}},
  };
  for (const Menu& menu : menus) {
    SCOPED_TRACE(menu.opener);
    QQuickItem* opener = named(QString::fromUtf8(menu.opener));
    ASSERT_NE(opener, nullptr);
    click(opener, menu.button);
    ASSERT_NE(openedPopup("QQuickMenu"), nullptr);
    for (const Entry& e : menu.entries) {
      SCOPED_TRACE(e.text);
      QQuickItem* entry = withText(QString::fromUtf8(e.text), "QQuickMenuItem");
      ASSERT_NE(entry, nullptr);
      // The text and symbol are drawn by the entry's content item, so the colour is read there and
      // not from the entry.
      const auto drawn = entry->property("contentItem").value<QQuickItem*>();
      ASSERT_NE(drawn, nullptr);
      EXPECT_EQ(drawn->property("color").value<QColor>(),
                e.destructive ? Theme::shared().danger() : Theme::shared().textPrimary());
      // The symbol's picture, at the menu text's 13 points.
      QQuickItem* picture = nullptr;
      // Only visible images count, so an entry that keeps an unused, hidden image is treated like
      // one that has none.
      for (QQuickItem* child : drawn->childItems())
        if (child->inherits("QQuickIconImage") && child->isVisible()) picture = child;
      if (e.symbol[0] == 0) {
        EXPECT_EQ(picture, nullptr);
        continue;
      }
      ASSERT_NE(picture, nullptr);
      // "icon.source" is a property inside a group, which QObject::property cannot reach by its
      // dotted name; QQmlProperty resolves it.
      EXPECT_EQ(QQmlProperty::read(entry, QStringLiteral("icon.source")).toUrl().toString(),
                QStringLiteral("image://symbol/") + QString::fromUtf8(e.symbol));
      // The picture may still be loading when the menu has settled, so its status is polled and
      // not read once.
      EXPECT_TRUE(waitUntil([&] { return picture->property("status").toInt() == 1; }));  // Image.Ready
      EXPECT_EQ(picture->width(), 13);
    }
    // The menu must be closed before the next opener is clicked, or that click would meet the open
    // menu.
    ASSERT_NO_FATAL_FAILURE(closeWithEscape());
  }
}

// Every text of the account menu starts in one column, those without a
// symbol too, and «Запускать при входе в систему» shows a check mark there
// while the app starts at login; clicking it switches both.
TEST_F(PopupAppearance, TheAccountMenusTextsLineUpAndTheLoginEntryShowsItsCheck) {
  // Gives the left edge, in the window's coordinates, of the first visible text in the entry's
  // content item, or -1 if it draws none.
  const auto textLeft = [](QQuickItem* entry) -> double {
    std::function<QQuickItem*(QQuickItem*)> text = [&](QQuickItem* at) -> QQuickItem* {
      if (at->inherits("QQuickText") && at->isVisible()) return at;
      for (QQuickItem* child : at->childItems())
        if (QQuickItem* found = text(child)) return found;
      return nullptr;
    };
    QQuickItem* drawn = text(entry->property("contentItem").value<QQuickItem*>());
    return drawn ? drawn->mapToScene(QPointF(0, 0)).x() : -1;
  };
  // Needs both a visible image and the check mark as its source: a source that is set but not
  // drawn does not count as checked.
  const auto checkShown = [](QQuickItem* entry) {
    QQuickItem* drawn = entry->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* child : drawn->childItems())
      if (child->inherits("QQuickIconImage") && child->isVisible())
        return QQmlProperty::read(entry, QStringLiteral("icon.source")).toUrl().toString() ==
               QStringLiteral("image://symbol/checkmark");
    return false;
  };
  const QString login = QStringLiteral("Запускать при входе в систему");

  // The passes depend on each other. The first expects the entry off and its click turns it on;
  // the second expects it on and turns it off again.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    click(named(QStringLiteral("accountMenuButton")));
    ASSERT_NE(openedPopup("QQuickMenu"), nullptr);
    const QStringList texts{QStringLiteral("О программе Plimo"), QStringLiteral("Связанные устройства…"),
                            QStringLiteral("Новая папка…"),    QStringLiteral("Тема"),
                            login,                              QStringLiteral("Проверить обновления…"),
                            QStringLiteral("Завершить Plimo")};
    const double column = textLeft(withText(QStringLiteral("Новая папка…"), "QQuickMenuItem"));
    // Rules out the -1 of an entry without text, since a column of -1 would match every other
    // entry that draws none.
    ASSERT_GT(column, 0);
    for (const QString& text : texts) {
      QQuickItem* entry = withText(text, "QQuickMenuItem");
      ASSERT_NE(entry, nullptr) << text.toStdString();
      EXPECT_EQ(textLeft(entry), column) << text.toStdString();
    }
    QQuickItem* entry = withText(login, "QQuickMenuItem");
    EXPECT_EQ(checkShown(entry), on);
    // The click both switches the setting and closes the menu. The wait that follows keeps the
    // next pass from taking the closing menu for the newly opened one.
    click(entry);
    ASSERT_TRUE(waitUntil([&] { return shownPopup("QQuickMenu") == nullptr; }));
  }
  // Switched back off by the second click: the menu shows it unchecked again.
  click(named(QStringLiteral("accountMenuButton")));
  ASSERT_NE(openedPopup("QQuickMenu"), nullptr);
  EXPECT_FALSE(checkShown(withText(login, "QQuickMenuItem")));
  ASSERT_NO_FATAL_FAILURE(closeWithEscape());
}
