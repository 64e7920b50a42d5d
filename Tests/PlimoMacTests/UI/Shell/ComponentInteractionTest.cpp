// The shared components' behaviour on the live QML: clicks, the popover that
// closes itself, the banner's buttons and its sentence, the appearance menu,
// and the window's tooltip put away when it no longer speaks for its control.

#include "Harness/Await.h"
#include "PlimoMac/App/QmlEngineSetup.h"
#include "PlimoMac/Platform/UpdateChecker.h"
#include "PlimoMac/Shell/Theme.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QFont>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

QQuickItem* child(QObject* root, const char* name) { return root->findChild<QQuickItem*>(QString::fromUtf8(name)); }

void click(QQuickWindow* window, QQuickItem* item, QPointF at = {-1, -1}) {
  const QPointF local = at.x() < 0 ? QPointF(item->width() / 2, item->height() / 2) : at;
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, item->mapToScene(local).toPoint());
}

}  // namespace

TEST(ComponentInteraction, VerifiedBadgeTogglesAndClosesItself) {
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nItem { implicitWidth: 240; implicitHeight: 80\n"
                                            "  VerifiedBadge { objectName: \"badge\"; x: 20; y: 10; size: 14 } }"),
                             QStringLiteral("verified"), false);
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* badge = child(shown.item, "badge");
  ASSERT_NE(badge, nullptr);

  click(shown.window.get(), badge, {1, 1});  // a corner counts, not only the drawn seal
  EXPECT_TRUE(badge->property("shown").toBool());
  ASSERT_TRUE(waitForSettledScene(*shown.window));  // the popover is open and drawn
  const QImage open = shown.window->grabWindow();
  EXPECT_TRUE(open.save(outputDir() + QStringLiteral("/verified-popover-light.png")));
  click(shown.window.get(), badge);  // a second click closes it
  EXPECT_FALSE(badge->property("shown").toBool());

  // Left open, it closes itself after 2.6 s of the app's clock.
  click(shown.window.get(), badge);
  EXPECT_TRUE(badge->property("shown").toBool());
  snapshot.clock().advance(std::chrono::milliseconds(2599));
  EXPECT_TRUE(badge->property("shown").toBool());
  snapshot.clock().advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(badge->property("shown").toBool());

  // Closed by a click before that, its delay starts over on the next opening.
  click(shown.window.get(), badge);
  snapshot.clock().advance(std::chrono::milliseconds(2000));
  click(shown.window.get(), badge);
  EXPECT_FALSE(badge->property("shown").toBool());
  click(shown.window.get(), badge);
  snapshot.clock().advance(std::chrono::milliseconds(2000));
  EXPECT_TRUE(badge->property("shown").toBool());
  snapshot.clock().advance(std::chrono::milliseconds(600));
  EXPECT_FALSE(badge->property("shown").toBool());
}

TEST(ComponentInteraction, TheTooltipGoesWhenItsControlChangesHidesOrIsLeft) {
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral(R"(
      import QtQuick
      import QtQuick.Controls.Basic
      import Plimo
      Item {
          implicitWidth: 300; implicitHeight: 200
          TooltipGuard { objectName: "guard"; tip: ToolTip.toolTip }
          IconButton { objectName: "play"; x: 40; y: 80; systemName: "play.fill"; help: "Играть" }
          IconButton { objectName: "next"; x: 200; y: 80; systemName: "forward.fill"; help: "Далее" }
      })"),
                             QStringLiteral("tooltip-guard"), false);
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  auto* guard = child(shown.item, "guard");
  QQuickItem* play = child(shown.item, "play");
  QQuickItem* next = child(shown.item, "next");
  ASSERT_TRUE(guard && play && next);
  QObject* tip = guard->property("tip").value<QObject*>();
  ASSERT_NE(tip, nullptr);
  const auto shownText = [&]() -> std::string {
    return tip->property("visible").toBool() ? tip->property("text").toString().toStdString() : "";
  };
  const auto restOn = [&](QQuickItem* control, const char* text) {
    QTest::mouseMove(window, control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint());
    return waitUntil([&] { return shownText() == text; }, 5000);
  };

  // The text changes under the shown tooltip (playback started by itself):
  // it goes rather than keep speaking.
  ASSERT_TRUE(restOn(play, "Играть"));
  play->setProperty("help", QStringLiteral("Пауза"));
  EXPECT_EQ(shownText(), "");

  // The control is swapped out of sight while the pointer rests there.
  ASSERT_TRUE(restOn(next, "Далее"));
  next->setVisible(false);
  EXPECT_EQ(shownText(), "");
  next->setVisible(true);

  // Moved from one control straight to the other: the tooltip is handed on
  // with the other's text.
  ASSERT_TRUE(restOn(play, "Пауза"));
  ASSERT_TRUE(restOn(next, "Далее"));
  EXPECT_EQ(tip->property("parent").value<QQuickItem*>(), next);
}

TEST(ComponentInteraction, ButtonsReportClicksOverTheirWholeSquare) {
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral(R"(
      import QtQuick
      Row {
          property int icons: 0
          property int pills: 0
          spacing: 10
          IconButton { objectName: "icon"; systemName: "clock"; help: "Часы"; size: 28; iconSize: 10
                       onClicked: parent.icons++ }
          PillButton { objectName: "pill"; text: "Позже"; tone: "text"; pillHeight: 26
                       onClicked: parent.pills++ }
      })"),
                             QStringLiteral("buttons"), true);
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* icon = child(shown.item, "icon");
  QQuickItem* pill = child(shown.item, "pill");
  click(shown.window.get(), icon, {2, 2});   // outside the symbol's pixels
  click(shown.window.get(), pill, {1, 13});  // on the padding of a clear pill
  EXPECT_EQ(shown.item->property("icons").toInt(), 1);
  EXPECT_EQ(shown.item->property("pills").toInt(), 1);
  EXPECT_DOUBLE_EQ(pill->height(), 26);
}

TEST(ComponentInteraction, UpdateBannerButtonsClearTheVersionFirst) {
  QmlSnapshot snapshot;
  UpdateChecker& checker = UpdateChecker::shared();  // no updater in tests
  ASSERT_FALSE(checker.hasUpdater());
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nUpdateBanner { width: 640; version: \"1.5\" }"),
                             QStringLiteral("update-banner"), false, {}, QSize(640, 36));
  ASSERT_NE(shown.item, nullptr);
  const auto pills = shown.item->findChildren<QQuickItem*>();
  QQuickItem* later = nullptr;
  QQuickItem* download = nullptr;
  for (QQuickItem* item : pills) {
    if (!item->inherits("QQuickAbstractButton")) continue;
    if (item->property("text").toString() == QStringLiteral("Позже")) later = item;
    if (item->property("text").toString() == QStringLiteral("Загрузить")) download = item;
  }
  ASSERT_NE(later, nullptr);
  ASSERT_NE(download, nullptr);
  EXPECT_DOUBLE_EQ(later->height(), 26);
  EXPECT_DOUBLE_EQ(download->height(), 24);

  checker.setAvailableVersion(QStringLiteral("1.5"));
  click(shown.window.get(), later);
  EXPECT_FALSE(checker.availableVersion().has_value());
  checker.setAvailableVersion(QStringLiteral("1.5"));
  click(shown.window.get(), download);
  EXPECT_FALSE(checker.availableVersion().has_value());
  EXPECT_EQ(checker.dialogState(), "");  // without an updater nothing else happens
}

// The sentence is one line of two runs, the version's in semibold; a long
// version cuts the line short and leaves the buttons in place.
TEST(ComponentInteraction, UpdateBannerSentenceRunsAndCut) {
  const struct {
    const char* version;
    bool wholeLead;
    bool restShown;
  } cases[] = {{"1.5", true, true},
               {"<b>2.0.0-длинная-сборка-для-проверки-обрезки-строки-и-ещё-немного</b>", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    QmlSnapshot snapshot;
    auto shown = snapshot.show(QStringLiteral("import QtQuick\nUpdateBanner { width: 640 }"),
                               QStringLiteral("update-banner-runs"), false,
                               {{QStringLiteral("version"), QString::fromUtf8(c.version)}}, QSize(640, 36));
    ASSERT_NE(shown.item, nullptr);
    QQuickItem* lead = child(shown.item, "updateLead");
    QQuickItem* rest = child(shown.item, "updateRest");
    ASSERT_NE(lead, nullptr);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(lead->property("text").toString(), "Доступна версия " + QString::fromUtf8(c.version) + ". ");
    EXPECT_EQ(lead->property("textFormat").toInt(), Qt::PlainText);  // a version's markup is shown as it is
    EXPECT_EQ(lead->property("font").value<QFont>().weight(), QFont::DemiBold);
    EXPECT_EQ(rest->property("font").value<QFont>().weight(), QFont::Normal);
    EXPECT_EQ(lead->property("truncated").toBool(), !c.wholeLead);
    EXPECT_EQ(rest->isVisible(), c.restShown);
    if (c.restShown) {
      EXPECT_FALSE(rest->property("truncated").toBool());
      EXPECT_DOUBLE_EQ(rest->x(), lead->width());  // straight after the first run
    }
    QQuickItem* download = child(shown.item, "updateDownload");
    ASSERT_NE(download, nullptr);
    EXPECT_LE(download->mapToScene(QPointF(download->width(), 0)).x(), 640 - 16 + 0.5);
    EXPECT_LE(lead->mapToScene(QPointF(lead->width(), 0)).x(),
              child(shown.item, "updateLater")->mapToScene(QPointF(0, 0)).x() - 8);
  }
}

TEST(ComponentInteraction, AppearanceMenusAgreeWithTheStoredChoice) {
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral(R"(
      import QtQuick
      Item {
          implicitWidth: 200; implicitHeight: 100
          property alias first: first
          property alias second: second
          AppearanceMenu { id: first }
          AppearanceMenu { id: second }
      })"),
                             QStringLiteral("appearance-menu"), false);
  ASSERT_NE(shown.item, nullptr);
  auto* first = shown.item->property("first").value<QObject*>();
  auto* second = shown.item->property("second").value<QObject*>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->property("title").toString(), "Тема");

  const auto items = [](QObject* menu) {
    std::vector<QObject*> out;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      out.push_back(item);
    }
    return out;
  };
  const auto firstItems = items(first);
  ASSERT_EQ(firstItems.size(), 3u);
  EXPECT_EQ(firstItems[0]->property("text").toString(), "Как в системе");
  EXPECT_EQ(firstItems[1]->property("text").toString(), "Светлая");
  EXPECT_EQ(firstItems[2]->property("text").toString(), "Тёмная");
  EXPECT_TRUE(firstItems[0]->property("checked").toBool());  // a fresh installation

  QMetaObject::invokeMethod(firstItems[2], "triggered");
  EXPECT_TRUE(Theme::shared().dark());
  const auto secondItems = items(second);
  EXPECT_TRUE(secondItems[2]->property("checked").toBool());
  EXPECT_FALSE(secondItems[0]->property("checked").toBool());
  EXPECT_TRUE(firstItems[2]->property("checked").toBool());

  QMetaObject::invokeMethod(secondItems[0], "triggered");  // back to the system
  EXPECT_TRUE(firstItems[0]->property("checked").toBool());
  EXPECT_FALSE(Theme::shared().appAppearance().has_value());
}

// A sheet keeps the keys from a view beneath that asks for them after it
// opened (a composer as it first shows) and hands them to that view when it
// closes; a view that insists (a call screen coming in) keeps them, with no
// tug of war.
TEST(ComponentInteraction, SheetKeepsTheKeysFromAViewBeneathThatAsksOnce) {
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral(R"(
      import QtQuick
      Item {
          id: root
          implicitWidth: 400; implicitHeight: 300
          property bool insists: false
          property alias sheet: sheet
          property alias beneath: beneath
          function takeKeys() { if (root.Window.activeFocusItem !== beneath) beneath.forceActiveFocus() }
          TextEdit { id: beneath; objectName: "beneath"; width: 100; height: 20 }
          Connections {
              target: root.insists ? root.Window.window : null
              function onActiveFocusItemChanged() { Qt.callLater(root.takeKeys) }
          }
          Sheet {
              id: sheet
              contentWidth: 200; contentHeight: 100
              onDismissed: shown = false
              Item { objectName: "inside"; width: 200; height: 100 }
          }
      })"),
                             QStringLiteral("sheet-keys"), false);
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow& window = *shown.window;
  auto* sheet = shown.item->property("sheet").value<QObject*>();
  auto* beneath = shown.item->property("beneath").value<QQuickItem*>();
  ASSERT_NE(sheet, nullptr);
  ASSERT_NE(beneath, nullptr);
  const auto sheetHasKeys = [&] {
    for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem())
      if (item->inherits("QQuickPopupItem")) return true;
    return false;
  };

  for (const bool insists : {false, true}) {
    SCOPED_TRACE(insists ? "the view insists" : "the view asks once");
    sheet->setProperty("shown", true);
    ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }, 3000));
    ASSERT_TRUE(sheetHasKeys());
    shown.item->setProperty("insists", insists);

    QMetaObject::invokeMethod(beneath, "forceActiveFocus");
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    if (insists) {
      EXPECT_EQ(window.activeFocusItem(), beneath);
      shown.item->setProperty("insists", false);
      sheet->setProperty("shown", false);
    } else {
      ASSERT_TRUE(sheetHasKeys());
      // Escape reaches the sheet, and the keys go to the view that asked.
      QTest::keyClick(&window, Qt::Key_Escape);
      EXPECT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); }, 3000));
      EXPECT_FALSE(sheet->property("shown").toBool());
      EXPECT_EQ(window.activeFocusItem(), beneath);
    }
    ASSERT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); }, 3000));
  }
}
