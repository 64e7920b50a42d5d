// The request, moderation and invite views in the real window: pictures in
// light and dark (build/test-output/), and what their controls do to the
// application state: request cards and banners, the block and leave
// confirmations, the report sheet, the notice and its timer, the invite
// sheet and the invite card.

#include "Harness/Await.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Moderation/InviteViews.h"
#include "PlimoMac/Views/Moderation/ModerationHost.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// The tests load the complete root view, so sheets, alerts and notices appear over the window
// because of state changes, as they do in the application.
const char* kModerationRoot = R"(
import QtQuick
import Plimo
RootView {}
)";

// The map carries only a pointer, so the ViewState that owns the state has to outlive the window
// shown with it.
QVariantMap stateProperty(AppState& state) { return {{"appState", QVariant::fromValue<QObject*>(&state)}}; }

// Lets the window lay out, open its popups and draw.
void settleWindow(QQuickWindow& window) {
  // One turn of the event loop can queue work for the next, so there are four rounds of at least
  // 20 ms each before the wait for a settled scene.
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(20);
  }
  waitForSettledScene(window);
}

// Clicks the item's centre through the window, so the event goes through normal hit testing and
// lands on whatever is on top there. On a null item the assertion returns from this helper only:
// the failure is recorded but the calling test goes on.
void clickOn(QQuickWindow& window, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  settleWindow(window);
}

// Searches from the window's content item and gives null when no such item is shown, which the
// tests use to check absence as well as presence.
QQuickItem* shownItem(QQuickWindow& window, const char* name) { return findShownItem(window.contentItem(), name); }

std::string textOf(QQuickItem* item) { return item ? item->property("text").toString().toStdString() : "<none>"; }

ChatMessage textMessage(const std::string& id, const std::string& thread, const std::string& body, bool mine,
                        double minutesAgo) {
  ChatMessage m;
  m.id = MessageID(id);
  m.threadID = ThreadID(thread);
  m.kind = MessageKind::text;
  m.body = body;
  m.isMine = mine;
  m.state = DeliveryState::read;
  // Times count back from one fixed moment, so the order of messages does not depend on when the
  // test runs: 7 minutes ago is 420 seconds earlier.
  m.sentAt = Date::sinceUnixEpoch(1'790'686'800.0 - minutesAgo * 60);
  // Drops the five characters of "peer:", turning "peer:u-vera" into "u-vera". Incoming messages
  // therefore need a direct chat's thread id; own messages get no sender id.
  if (!mine) m.senderID = UserID(thread.substr(5));
  return m;
}

// The sample window with three waiting requests, one of them in mixed case,
// verified and with a message.
void fillRequests(ViewState& view) {
  // The sample comes first, because the rows added below are appended to its chat list.
  view.fillSample();
  AppState& state = view.state();
  RosterEntryDTO vera = ViewState::request("u-vera", "Вера Лебедева");
  vera.handle = "vera";
  RosterEntryDTO mixed = ViewState::request("U-Kim", "Ким");
  mixed.is_verified = true;  // the card's seal comes from the state, not this
  // The three entries cover the name and id variants: a full one with a handle, one with no name,
  // and one whose id needs lower-casing.
  state.directory()->setRequests({vera, ViewState::request("u-anon"), mixed});
  // The rows are read, extended and set back as a whole, so the sample's chats stay in the list.
  // No row is added for "u-anon".
  auto threads = state.chatList()->threadRows();
  threads.push_back(ViewState::chat("peer:u-vera", "Вера Лебедева", 7));
  threads.push_back(ViewState::chat("peer:u-kim", "Ким", 30));
  state.chatList()->setThreads(threads);
  // Only Vera gets a message here. Kim's chat has a row but no message, so his card shows the
  // stock preview.
  state.messageState()->setMessages(ThreadID("peer:u-vera"),
                    {textMessage("m-v1", "peer:u-vera", "Здравствуйте! Я по поводу объявления о лыжах.", false, 7)});
  // The verified set is keyed by thread id. Only Vera is entered, so she is the one with a seal
  // although Kim's entry carries the flag.
  state.names()->noteVerified({{"peer:u-vera", true}});
}

}  // namespace

// Runs in two stages over one state: first both appearances are drawn without changing anything,
// then a fresh window is clicked through accept, block with cancel, and opening a chat. Each click
// depends on what the one before it left behind.
TEST(ModerationScreens, RequestsListCardsAndTheirButtons) {
  QmlSnapshot snapshot;
  ViewState view;
  fillRequests(view);
  AppState& state = view.state();
  state.navigation()->setShowingRequests(true);
  for (const bool dark : {false, true}) {
    auto shown = snapshot.show(kModerationRoot, "requests", dark, stateProperty(state), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    settleWindow(*shown.window);
    // Only the saving is checked; the pictures themselves are there to be looked at and are not
    // compared with anything.
    EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + (dark ? "/requests-dark.png" : "/requests-light.png")));
    ASSERT_NE(shownItem(*shown.window, "requestsList"), nullptr);
    // The sidebar row names everyone and is drawn selected while the list shows.
    EXPECT_EQ(textOf(shownItem(*shown.window, "requestsNames")), "Вера Лебедева, Без имени, Ким");
    // The colour is looked up by role for the current appearance, so the check follows the theme
    // instead of a fixed value.
    EXPECT_EQ(shownItem(*shown.window, "requestsRowFill")->property("color").value<QColor>(),
              Theme::color(Theme::Role::selection, dark));
    EXPECT_NE(shownItem(*shown.window, "requestsFooter"), nullptr);
    // Detaches the root item from its window before this pass ends, as is done after every window
    // in these tests.
    shown.item->setParentItem(nullptr);
  }

  auto shown = snapshot.show(kModerationRoot, "requests-clicks", false, stateProperty(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  settleWindow(*shown.window);
  QQuickWindow& window = *shown.window;
  // The card's object name holds the lower-cased id, although the entry was made with "U-Kim".
  QQuickItem* kim = shownItem(window, "requestCard-u-kim");
  ASSERT_NE(kim, nullptr);
  // Only the state's verified set draws the seal: Vera has it, Kim's own flag does not count.
  EXPECT_NE(findShownItem(shownItem(window, "requestCard-u-vera"), "requestSeal"), nullptr);
  EXPECT_EQ(findShownItem(kim, "requestSeal"), nullptr);
  EXPECT_EQ(textOf(findShownItem(kim, "requestPreview")), "Хочет написать вам");

  // The buttons act and never open the chat; the mixed-case id goes lower-cased.
  const auto selected = state.navigation()->selectedThreadID();
  clickOn(window, findShownItem(kim, "requestAccept"));
  EXPECT_TRUE(state.directory()->contactIDs().count("u-kim"));
  // Three requests were waiting and the accepted one has left the list.
  EXPECT_EQ(state.directory()->requests().size(), 2u);
  EXPECT_EQ(state.navigation()->selectedThreadID(), selected);
  EXPECT_TRUE(state.navigation()->showingRequests());

  // The card is looked up afresh, because accepting Kim has just changed the list. Opening its
  // menu must not count as a click on the card, so the list has to stay open.
  clickOn(window, findShownItem(shownItem(window, "requestCard-u-anon"), "requestMenu"));
  EXPECT_TRUE(state.navigation()->showingRequests());
  // The menu entry is searched for from the window's content item, not within the card.
  QQuickItem* blockItem = findShownItem(window.contentItem(), "requestBlock");
  clickOn(window, blockItem);
  ASSERT_TRUE(state.directory()->blockConfirm());
  EXPECT_EQ(state.directory()->blockConfirm()->userID, "u-anon");
  // The placeholder travels in the confirmation's target, so the alert's title uses it like any
  // other name.
  EXPECT_EQ(state.directory()->blockConfirm()->name, "Без имени");
  EXPECT_TRUE(state.directory()->blockedIDs().empty());  // nothing is blocked before the confirmation
  EXPECT_EQ(textOf(shownItem(window, "alertTitle")), "Заблокировать Без имени?");
  clickOn(window, shownItem(window, "answer-cancel"));
  EXPECT_FALSE(state.directory()->blockConfirm());
  EXPECT_TRUE(state.directory()->blockedIDs().empty());

  // A click elsewhere on the card opens that chat and leaves the list.
  QQuickItem* vera = shownItem(window, "requestCard-u-vera");
  ASSERT_NE(vera, nullptr);
  // The point is 40 in from the card's right edge and 20 down, not the centre that clickOn uses,
  // so that the card itself takes the click and not one of its buttons.
  QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                    vera->mapToScene(QPointF(vera->width() - 40, 20)).toPoint());
  settleWindow(window);
  EXPECT_FALSE(state.navigation()->showingRequests());
  EXPECT_EQ(state.navigation()->selectedThreadID(), ThreadID("peer:u-vera"));
  shown.item->setParentItem(nullptr);
}

// First draws each kind of chat in both appearances, then works through one window for Vera, who
// is both a request and blocked: unblock, report with cancel, decline. The order matters, since
// declining closes the chat that the other controls belong to.
TEST(ModerationScreens, RequestBannerIntroCardFooterAndBlockedBar) {
  QmlSnapshot snapshot;
  ViewState view;
  fillRequests(view);
  AppState& state = view.state();
  auto threads = state.chatList()->threadRows();
  threads.push_back(ViewState::chat("peer:u-out", "Олег", 2));
  threads.push_back(ViewState::chat("peer:u-bad", "Грубиян", 9));
  state.chatList()->setThreads(threads);
  // The message is the user's own, as in a request that was sent and is waiting for an answer.
  state.messageState()->setMessages(ThreadID("peer:u-out"), {textMessage("m-o1", "peer:u-out", "Привет! Это Олег.", true, 2)});
  // The outgoing and blocked sets hold bare user ids, while chats are found by thread id with
  // "peer:" in front.
  state.directory()->setOutgoingIDs({"u-out"});

  struct Scene {
    const char* name;
    const char* thread;
    const char* shown;
    const char* hidden;
  };
  // Each scene names the chat to select, the item that must show and the one that must not. The
  // scene's name also goes into the picture's file name.
  const Scene scenes[] = {
      {"request", "peer:u-vera", "requestBanner", "blockedBar"},
      {"outgoing", "peer:u-out", "outgoingRequestFooter", "requestBanner"},
      {"blocked", "peer:u-bad", "blockedBar", "requestBanner"},
  };
  // A chat that is both a request and blocked shows the banner and the bar.
  state.directory()->setBlockedIDs({"u-bad", "u-vera"});
  for (const Scene& scene : scenes) {
    state.navigation()->setSelectedThreadID(ThreadID(scene.thread));
    for (const bool dark : {false, true}) {
      auto shown = snapshot.show(kModerationRoot, scene.name, dark, stateProperty(state), QSize(1360, 860));
      ASSERT_NE(shown.item, nullptr);
      settleWindow(*shown.window);
      const QString file = outputDir() + "/" + scene.name + (dark ? "-dark.png" : "-light.png");
      EXPECT_TRUE(shown.window->grabWindow().save(file));
      EXPECT_NE(shownItem(*shown.window, scene.shown), nullptr) << scene.name;
      // The request scene is left out because Vera is in the blocked set too: there the blocked
      // bar shows together with the banner, which the checks after the loop confirm.
      if (std::string(scene.name) != "request") {
        EXPECT_EQ(shownItem(*shown.window, scene.hidden), nullptr) << scene.name;
      }
      shown.item->setParentItem(nullptr);
    }
  }

  state.navigation()->setSelectedThreadID(ThreadID("peer:u-vera"));
  auto shown = snapshot.show(kModerationRoot, "request-clicks", false, stateProperty(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow& window = *shown.window;
  settleWindow(window);
  EXPECT_NE(shownItem(window, "blockedBar"), nullptr);
  EXPECT_EQ(textOf(shownItem(window, "introLine")), "@vera · не в контактах");
  // The banner's last button ends 16 points before the banner's trailing edge.
  QQuickItem* banner = shownItem(window, "requestBanner");
  QQuickItem* report = shownItem(window, "bannerReport");
  ASSERT_NE(banner, nullptr);
  ASSERT_NE(report, nullptr);
  // Both trailing edges are mapped to the scene before subtracting, so the distance is right
  // whatever the two items' parents are.
  EXPECT_EQ(banner->mapToScene(QPointF(banner->width(), 0)).x() - report->mapToScene(QPointF(report->width(), 0)).x(),
            16);
  EXPECT_EQ(textOf(shownItem(window, "introTitle")), "Вера Лебедева хочет написать вам");

  clickOn(window, shownItem(window, "unblockButton"));
  // Only the person of the open chat is unblocked; the other blocked id stays.
  EXPECT_EQ(state.directory()->blockedIDs(), (std::set<std::string>{"u-bad"}));
  EXPECT_EQ(shownItem(window, "blockedBar"), nullptr);

  clickOn(window, shownItem(window, "bannerReport"));
  ASSERT_TRUE(state.directory()->reportTarget());
  EXPECT_EQ(state.directory()->reportTarget()->userID, "u-vera");
  // A report started from the banner leaves the block switch off, unlike one that comes from
  // "block and report".
  EXPECT_FALSE(state.directory()->reportTarget()->blockByDefault);
  EXPECT_EQ(textOf(shownItem(window, "reportTitle")), "Пожаловаться на пользователя");
  clickOn(window, shownItem(window, "reportCancel"));
  EXPECT_FALSE(state.directory()->reportTarget());

  // Without a server the decline is final at once: the chat closes.
  clickOn(window, shownItem(window, "bannerDecline"));
  EXPECT_FALSE(state.navigation()->selectedThreadID());
  // The list must still have rows, otherwise the loop below would pass without checking anything.
  EXPECT_FALSE(state.chatList()->threadsModel()->rowCount() == 0);
  for (const ChatThread& t : state.chatList()->threadRows()) EXPECT_NE(t.id, ThreadID("peer:u-vera"));
  shown.item->setParentItem(nullptr);
}

// However narrow the pane, the request banner's sentence stays on its one
// line, cut short, 24 points before «Принять»; the four buttons share the
// rest inside the banner. In a wide pane all of it is whole.
TEST(ModerationScreens, TheRequestSentenceStaysCutShortInANarrowPane) {
  QmlSnapshot snapshot;
  ViewState view;
  fillRequests(view);
  AppState& state = view.state();
  state.navigation()->setSelectedThreadID(ThreadID("peer:u-vera"));
  // Gives an item's rectangle in scene coordinates, so edges of items with different parents can
  // be compared.
  const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
  // Measured in the wide window first and then used to work out how wide the narrow windows must
  // be.
  double paneAt1360 = 0;
  {
    auto shown = snapshot.show(kModerationRoot, "request-wide", false, stateProperty(state), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    settleWindow(*shown.window);
    QQuickItem* banner = shownItem(*shown.window, "requestBanner");
    ASSERT_NE(banner, nullptr);
    paneAt1360 = banner->width();
    EXPECT_FALSE(shownItem(*shown.window, "bannerText")->property("truncated").toBool());
    for (const char* name : {"bannerAccept", "bannerDecline", "bannerBlock", "bannerReport"}) {
      QQuickItem* button = shownItem(*shown.window, name);
      // A width equal to the implicit width means that the button is not squeezed and its title
      // has its full room.
      EXPECT_EQ(button->width(), button->implicitWidth()) << name;
    }
    shown.item->setParentItem(nullptr);
  }
  // Both widths are narrow enough to cut the sentence; the picture of each is saved under its own
  // name.
  for (const int pane : {460, 420}) {
    SCOPED_TRACE(pane);
    // Everything beside the pane is taken to keep its width, so the window is that part plus the
    // wanted pane. If the pane were 1000 wide at 1360, the rest would be 360 and a pane of 460
    // would need a window of 820. The banner's width is checked below to confirm it.
    auto shown = snapshot.show(kModerationRoot, QString("request-narrow-%1").arg(pane), false, stateProperty(state),
                               QSize(1360 - static_cast<int>(paneAt1360) + pane, 860));
    ASSERT_NE(shown.item, nullptr);
    settleWindow(*shown.window);
    EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + QString("/request-narrow-%1-light.png").arg(pane)));
    QQuickItem* banner = shownItem(*shown.window, "requestBanner");
    QQuickItem* sentence = shownItem(*shown.window, "bannerText");
    QQuickItem* accept = shownItem(*shown.window, "bannerAccept");
    // All three are needed for the geometry below, so the test stops here if one is missing.
    ASSERT_TRUE(banner && sentence && accept);
    EXPECT_EQ(banner->width(), pane);
    EXPECT_TRUE(sentence->property("truncated").toBool());
    // Together with the truncation check this shows that the text was cut on one line and did not
    // wrap to a second.
    EXPECT_EQ(sentence->property("lineCount").toInt(), 1);
    EXPECT_GT(sentence->width(), 30) << "at least its first word and the ellipsis";
    // The half point allows for rounding when the layout places items between whole pixels.
    EXPECT_GE(box(accept).left() - box(sentence).right(), 24 - 0.5);
    for (const char* name : {"bannerAccept", "bannerDecline", "bannerBlock", "bannerReport"})
      EXPECT_LE(box(shownItem(*shown.window, name)).right(), box(banner).right() - 16 + 0.5) << name;
    shown.item->setParentItem(nullptr);
  }
}

// Goes through the three dialogs in turn, each opened by setting its target in the state. A target
// stays set from one window to the next, so the block confirmation drawn in both appearances is
// the same one answered afterwards.
TEST(ModerationScreens, ReportSheetBlockAndLeaveConfirmations) {
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  const ChatThread anna = ViewState::chat("peer:anna", "Анна Петрова");
  // The body holds markup characters, as a message from another person may.
  const ChatMessage spam = textMessage("m-s", "peer:anna", "Купите <b>курс</b> по ссылке!", false, 1);
  state.directory()->setReportTarget(ReportTarget::ofMessage(spam, anna, std::nullopt));
  for (const bool dark : {false, true}) {
    auto shown = snapshot.show(kModerationRoot, "report", dark, stateProperty(state), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    settleWindow(*shown.window);
    EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + (dark ? "/report-dark.png" : "/report-light.png")));
    QQuickItem* sheet = shownItem(*shown.window, "reportTitle");
    EXPECT_EQ(textOf(sheet), "Пожаловаться на сообщение");
    EXPECT_NE(shownItem(*shown.window, "reportQuote"), nullptr);
    EXPECT_NE(shownItem(*shown.window, "reportNote"), nullptr);
    // For a message in a direct chat the switch offers blocking, and it starts off unless the
    // target says otherwise.
    EXPECT_FALSE(shownItem(*shown.window, "reportOptionSwitch")->property("isOn").toBool());
    shown.item->setParentItem(nullptr);
  }
  // Cleared so that the report sheet is not open together with the confirmation set next.
  state.directory()->setReportTarget(std::nullopt);

  state.directory()->setBlockConfirm(ReportTarget::ofMessage(spam, anna, std::nullopt));
  for (const bool dark : {false, true}) {
    auto shown = snapshot.show(kModerationRoot, "block-confirm", dark, stateProperty(state), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    settleWindow(*shown.window);
    EXPECT_TRUE(shown.window->grabWindow().save(outputDir() +
                                                (dark ? "/block-confirm-dark.png" : "/block-confirm-light.png")));
    EXPECT_EQ(textOf(shownItem(*shown.window, "alertTitle")), "Заблокировать Анна Петрова?");
    shown.item->setParentItem(nullptr);
  }

  {
    // "Block and report" blocks nobody yet and reports the person alone, with
    // blocking switched on in the sheet.
    auto shown = snapshot.show(kModerationRoot, "block-and-report", false, stateProperty(state), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    QQuickWindow& window = *shown.window;
    settleWindow(window);
    // The answer closes the alert and opens the report sheet in its place; the person is blocked
    // only if that sheet is sent with the switch on.
    clickOn(window, shownItem(window, "answer-blockAndReport"));
    EXPECT_FALSE(state.directory()->blockConfirm());
    EXPECT_TRUE(state.directory()->blockedIDs().empty());
    ASSERT_TRUE(state.directory()->reportTarget());
    EXPECT_EQ(state.directory()->reportTarget()->userID, "anna");
    // The confirmation was made from a message, but the report that follows must be about the
    // person, so neither the message nor a group is carried over.
    EXPECT_FALSE(state.directory()->reportTarget()->message);
    EXPECT_FALSE(state.directory()->reportTarget()->groupID);
    EXPECT_TRUE(state.directory()->reportTarget()->blockByDefault);
    EXPECT_EQ(textOf(shownItem(window, "reportTitle")), "Пожаловаться на пользователя");
    EXPECT_TRUE(shownItem(window, "reportOptionSwitch")->property("isOn").toBool());
    // Cancelling that sheet blocks nobody either.
    QTest::keyClick(&window, Qt::Key_Escape);
    settleWindow(window);
    EXPECT_FALSE(state.directory()->reportTarget());
    EXPECT_TRUE(state.directory()->blockedIDs().empty());

    // Set while the window is open: the alert has to appear from the state change alone, without
    // loading the view again.
    state.directory()->setBlockConfirm(ReportTarget::person("anna", "Анна Петрова"));
    settleWindow(window);
    clickOn(window, shownItem(window, "answer-block"));
    EXPECT_EQ(state.directory()->blockedIDs(), (std::set<std::string>{"anna"}));
    EXPECT_FALSE(state.directory()->blockConfirm());
    shown.item->setParentItem(nullptr);
  }

  // An empty title is kept as it is, so the alert shows empty quotation marks.
  ChatThread unnamed = ViewState::chat("group:club", "");
  state.directory()->setLeaveConfirm(unnamed);
  for (const bool dark : {false, true}) {
    auto shown = snapshot.show(kModerationRoot, "leave-confirm", dark, stateProperty(state), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    settleWindow(*shown.window);
    EXPECT_TRUE(shown.window->grabWindow().save(outputDir() +
                                                (dark ? "/leave-confirm-dark.png" : "/leave-confirm-light.png")));
    EXPECT_EQ(textOf(shownItem(*shown.window, "alertTitle")), "Покинуть «»?");
    shown.item->setParentItem(nullptr);
  }
  // Replaces the unnamed group's confirmation, and a new window then shows the named one.
  state.directory()->setLeaveConfirm(ViewState::chat("group:team", "Команда Plimo"));
  auto shown = snapshot.show(kModerationRoot, "leave-clicks", false, stateProperty(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  settleWindow(*shown.window);
  EXPECT_EQ(textOf(shownItem(*shown.window, "alertTitle")), "Покинуть «Команда Plimo»?");
  // Escape counts as cancelling: the confirmation is cleared and the chat list still has rows.
  QTest::keyClick(shown.window.get(), Qt::Key_Escape);
  settleWindow(*shown.window);
  EXPECT_FALSE(state.directory()->leaveConfirm());
  EXPECT_TRUE(state.chatList()->threadsModel()->rowCount() > 0);
  shown.item->setParentItem(nullptr);
}

// Drives the sheet's logic without a window. It covers three rules: the subject is taken when the
// state is set, a send in progress blocks another, and the typed comment is never altered.
TEST(ModerationScreens, ReportSheetSendsOnceAndKeepsItsInputs) {
  ViewState view;
  AppState& state = view.state();
  const ReportTarget group = ReportTarget::group("fam", "Семья");
  state.directory()->setReportTarget(group);
  ReportSheetLogic sheet;
  // The sheet takes its subject here, so the target must be in the state before this call.
  sheet.setState(&state);
  // A later subject does not change a sheet already made.
  state.directory()->setReportTarget(ReportTarget::person("x", "X"));
  EXPECT_EQ(sheet.title().toStdString(), "Пожаловаться на группу");
  EXPECT_EQ(sheet.option().toStdString(), "admins");
  // For a group the switch stands for telling the administrators, and it starts on.
  EXPECT_TRUE(sheet.optionOn());
  sheet.setReason(2);
  sheet.setComment(QStringLiteral("  как есть \n"));
  int done = 0;
  QObject::connect(&sheet, &ReportSheetLogic::done, [&done] { ++done; });
  sheet.send();
  sheet.send();  // a second press while the first runs does nothing
  // Still true right after the call, so the send finishes on a later turn of the event loop and
  // the second press really arrives while the first is running.
  EXPECT_TRUE(sheet.sending());
  // The first send finishes; anything a second one had started would have
  // been queued behind it.
  ASSERT_TRUE(waitUntil([&] { return done >= 1 && !sheet.sending(); }));
  // Runs whatever is still queued, so a second completion would be counted before the check that
  // there was exactly one.
  drainPostedEvents();
  EXPECT_EQ(done, 1);
  ASSERT_TRUE(state.navigation()->toast());
  // Without anyone to block, the notice never says somebody was blocked.
  EXPECT_EQ(state.navigation()->toast()->subtitle, "Админы группы тоже получат её");
  // Spaces and the line break survive the send, so the field shows what the user typed.
  EXPECT_EQ(sheet.comment().toStdString(), "  как есть \n");
}

// The window makes the forward sheet only once a message waits to be
// forwarded, so the host must tell when one comes and when it goes.
TEST(ModerationScreens, HostTellsWhenAMessageWaitsToBeForwarded) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  ModerationHostLogic host;
  host.setState(&state);
  // The spy is made after setState, so signals sent while the host attached to the state are not
  // counted.
  QSignalSpy changed(&host, &ModerationHostLogic::changed);
  EXPECT_FALSE(host.forwardShown());
  state.sending()->setForwardTarget(textMessage("m-f", "peer:anna", "Перешли это", false, 1));
  EXPECT_TRUE(host.forwardShown());
  // At least one signal is required and not exactly one, because repeating it does no harm to a
  // listener that reads the value again.
  EXPECT_GE(changed.count(), 1);
  state.sending()->setForwardTarget(std::nullopt);
  EXPECT_FALSE(host.forwardShown());
}

// Checks the notice's place and look first, then its mark for a failure, and last its timer, using
// the test clock. The state is shared throughout, so each new notice replaces the one from the
// stage before.
TEST(ModerationScreens, ToastFloatsAboveTheBottomAndLeavesAfterItsTime) {
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  // The tags in the subtitle are ordinary characters and must come out unchanged, which the plain
  // text format checked below ensures.
  state.navigation()->showToast(
      Toast{.title = "Жалоба отправлена", .subtitle = std::string("Пользователь <i>заблокирован</i>")});
  for (const bool dark : {false, true}) {
    auto shown = snapshot.show(kModerationRoot, "toast", dark, stateProperty(state), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    settleWindow(*shown.window);
    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/toast-dark.png" : "/toast-light.png")));
    QQuickItem* plate = shownItem(*shown.window, "toastPlate");
    ASSERT_NE(plate, nullptr);
    const QRectF box = plate->mapRectToScene(QRectF(0, 0, plate->width(), plate->height()));
    // The plate ends 84 above the bottom of the 860 high window, at 776.
    EXPECT_NEAR(box.bottom(), 860 - 84, 1.5);
    // Half of 1360: the notice is centred in the whole window, not in the chat pane.
    EXPECT_NEAR(box.center().x(), 680, 1.5);
    // The same dark grey in both appearances.
    const QColor fill = image.pixelColor(box.left() + 4, box.center().y());
    EXPECT_NEAR(fill.red(), 33, 3);
    // The tags must still be in the text itself, neither stripped nor escaped.
    EXPECT_EQ(textOf(shownItem(*shown.window, "toastSubtitle")), "Пользователь <i>заблокирован</i>");
    EXPECT_EQ(shownItem(*shown.window, "toastSubtitle")->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(shownItem(*shown.window, "toastMark")->property("name").toString(), "checkmark");
    shown.item->setParentItem(nullptr);
  }

  // A failure carries a warning mark, never the check mark of a success.
  state.navigation()->showToast(Toast{.title = "Не удалось сохранить файл", .problem = true});
  {
    auto shown = snapshot.show(kModerationRoot, "toast-problem", false, stateProperty(state), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    settleWindow(*shown.window);
    EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + "/toast-problem.png"));
    ASSERT_NE(shownItem(*shown.window, "toastMark"), nullptr);
    EXPECT_EQ(shownItem(*shown.window, "toastMark")->property("name").toString(), "exclamationmark.triangle");
    shown.item->setParentItem(nullptr);
  }

  // A newer notice outlives the older one's timer.
  auto shown = snapshot.show(kModerationRoot, "toast-timer", false, stateProperty(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  // Time is moved on the test clock, not waited for, so the steps below are exact.
  view.clock().advance(std::chrono::milliseconds(1000));
  state.navigation()->showToast(Toast{.title = "Второе"});
  settleWindow(*shown.window);  // its timer starts on the next turn
  // The clock has now moved 3100 ms since this window opened, but only 2100 ms since the second
  // notice. If the older timer were still in force, it would remove the newer notice here.
  view.clock().advance(std::chrono::milliseconds(2100));
  settleWindow(*shown.window);
  ASSERT_TRUE(state.navigation()->toast());
  EXPECT_EQ(state.navigation()->toast()->title, "Второе");
  EXPECT_EQ(textOf(shownItem(*shown.window, "toastTitle")), "Второе");
  // Brings the second notice to 3100 ms, past its time, so now both the state's notice and the
  // plate must be gone.
  view.clock().advance(std::chrono::milliseconds(1000));
  settleWindow(*shown.window);
  EXPECT_FALSE(state.navigation()->toast());
  EXPECT_EQ(shownItem(*shown.window, "toastPlate"), nullptr);
  shown.item->setParentItem(nullptr);
}

// Covers the sheet for a group and a channel, closing it, and then the cards inside a chat. The
// previews are put into the state beforehand, so each link finds its result by its token.
TEST(ModerationScreens, InviteSheetAndCards) {
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  // Has something for every part of the sheet: a seal, a description with stray spaces, approval,
  // and more mutual contacts than the sheet names. The 17 online do not appear in the status,
  // since the viewer is not a member and the approval note comes first.
  InvitePreview club{.isGroup = true,
                     .id = "g-ski",
                     .name = "Лыжный клуб «Снежок»",
                     .verified = true,
                     .description = std::string("\n  Катаемся по субботам в Сокольниках. Новичкам рады!  \n"),
                     .members = 1234,
                     .online = 17,
                     .requiresApproval = true,
                     .mutual = {{.id = "u1", .name = "Анна Петрова"}, {.id = "u2", .name = "Борис"},
                                {.id = "u3", .name = "Вера"}, {.id = "u4", .name = "Глеб"}},
                     .mutualCount = 6};
  InvitePreview news{.isGroup = false, .id = "c-news", .name = "Новости Plimo", .members = 21};
  // The map is keyed by token, so these keys must match the tokens in the links used below.
  state.links()->setInvitePreviews({{"tok-club", InviteLoad{club}},
                                    {"tok-news", InviteLoad{news}},
                                    {"tok-dead", InviteLoad{InviteLoad::Dead{}}},
                                    {"tok-off", InviteLoad{InviteLoad::Offline{}}}});

  struct Sheet {
    const char* name;
    PlimoLink link;
    const char* title;
    const char* status;
    const char* primary;
  };
  const Sheet sheets[] = {
      {"invite-group", PlimoLink::GroupInvite{.token = "tok-club", .key = ""}, "Лыжный клуб «Снежок»",
       "1234 участника · по заявке", "Подать заявку"},
      {"invite-channel", PlimoLink::ChannelInvite{.token = "tok-news"}, "Новости Plimo", "21 подписчик",
       "Подписаться"},
  };
  for (const Sheet& sheet : sheets) {
    // Setting the target opens the sheet; its link gives only the kind and the token, and the
    // texts come from the preview stored under that token.
    state.links()->setInviteTarget(InviteTarget{.link = sheet.link});
    for (const bool dark : {false, true}) {
      auto shown = snapshot.show(kModerationRoot, sheet.name, dark, stateProperty(state), QSize(1360, 860));
      ASSERT_NE(shown.item, nullptr);
      settleWindow(*shown.window);
      EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + "/" + sheet.name + (dark ? "-dark.png" : "-light.png")));
      EXPECT_EQ(textOf(shownItem(*shown.window, "inviteTitle")), sheet.title);
      EXPECT_EQ(textOf(shownItem(*shown.window, "inviteStatus")), sheet.status);
      EXPECT_EQ(textOf(shownItem(*shown.window, "invitePrimary")), sheet.primary);
      // While the join runs, the primary button's spinner is in the accent's
      // foreground.
      QQuickItem* spinner = findItem(shown.window->contentItem(), "invitePrimarySpinner");
      ASSERT_NE(spinner, nullptr);
      // The colour is read from the "dark" role of the spinner's palette and compared with the
      // theme's foreground for the current appearance.
      EXPECT_EQ(spinner->property("palette").value<QObject*>()->property("dark").value<QColor>(),
                Theme::color(Theme::Role::onAccent, dark));
      shown.item->setParentItem(nullptr);
    }
  }
  // Showing the sheet joins nothing; "Не сейчас" closes it.
  state.links()->setInviteTarget(InviteTarget{.link = PlimoLink::GroupInvite{.token = "tok-club", .key = ""}});
  {
    auto shown = snapshot.show(kModerationRoot, "invite-close", false, stateProperty(state), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    settleWindow(*shown.window);
    // Only the outer spaces and line breaks are removed; the text between them is unchanged.
    EXPECT_EQ(textOf(shownItem(*shown.window, "inviteDescription")), "Катаемся по субботам в Сокольниках. Новичкам рады!");
    clickOn(*shown.window, shownItem(*shown.window, "inviteNotNow"));
    EXPECT_FALSE(state.links()->inviteTarget());
    // A sheet that had joined on opening would have left a pending request in this group that
    // needs approval.
    EXPECT_FALSE(std::get<InvitePreview>(state.links()->invitePreviews().at("tok-club").state).requestPending);
    shown.item->setParentItem(nullptr);
  }

  // The cards in a chat: ready, member, dead and offline, own and others'.
  club.requiresApproval = false;
  InvitePreview member = club;
  member.alreadyMember = true;
  // Sets the whole map anew, now with an entry for the group the user already belongs to.
  state.links()->setInvitePreviews({{"tok-club", InviteLoad{club}},
                                    {"tok-member", InviteLoad{member}},
                                    {"tok-news", InviteLoad{news}},
                                    {"tok-dead", InviteLoad{InviteLoad::Dead{}}},
                                    {"tok-off", InviteLoad{InviteLoad::Offline{}}}});
  // One message for each stored token, mixing own and received ones. The first has words before
  // the link, so the card must also be found inside a sentence.
  state.messageState()->setMessages(ThreadID("peer:anna"),
                    {textMessage("i1", "peer:anna", "Вступай: plimo://group-invite/tok-club", false, 30),
                     textMessage("i2", "peer:anna", "plimo://channel-invite/tok-news", true, 25),
                     textMessage("i3", "peer:anna", "plimo://group-invite/tok-member", false, 20),
                     textMessage("i4", "peer:anna", "plimo://group-invite/tok-dead", false, 15),
                     textMessage("i5", "peer:anna", "plimo://channel-invite/tok-off", true, 10)});
  state.navigation()->setSelectedThreadID(ThreadID("peer:anna"));
  // Clears the typing chats, so no typing line gets into the pictures.
  state.chats()->setTypingThreads({});
  for (const bool dark : {false, true}) {
    // Taller than the other windows, to leave room for five cards.
    auto shown = snapshot.show(kModerationRoot, "invite-bubble", dark, stateProperty(state), QSize(1360, 1100));
    ASSERT_NE(shown.item, nullptr);
    settleWindow(*shown.window);
    EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + (dark ? "/invite-bubble-dark.png" : "/invite-bubble-light.png")));
    // Confirms that at least one card is drawn; how each one looks is left to the saved pictures.
    EXPECT_NE(shownItem(*shown.window, "inviteBubble"), nullptr);
    shown.item->setParentItem(nullptr);
  }
}

// Drives the card's logic without a window: one card object is given three bodies in turn and must
// decide each click from the state stored for the current link.
TEST(ModerationScreens, InviteCardClicksFollowTheLoadState) {
  ViewState view;
  AppState& state = view.state();
  InvitePreview member{.isGroup = true, .id = "g-1", .name = "Клуб", .alreadyMember = true};
  // "tok-new" is left out on purpose, so its link has no stored result and counts as loading.
  state.links()->setInvitePreviews({{"tok-member", InviteLoad{member}}, {"tok-dead", InviteLoad{InviteLoad::Dead{}}}});

  InviteCardLogic card;
  card.setState(&state);
  // The link stands after another word, so the card has to pick the token out of the text.
  card.setBody(QStringLiteral("смотри plimo://group-invite/tok-dead"));
  card.tap();
  EXPECT_FALSE(state.links()->inviteTarget());  // a dead link does nothing

  card.setBody(QStringLiteral("plimo://group-invite/tok-new"));
  EXPECT_EQ(card.shown().toStdString(), "loading");
  // A card that is still loading opens the sheet, which then waits for the same link.
  card.tap();
  ASSERT_TRUE(state.links()->inviteTarget());
  EXPECT_EQ(state.links()->inviteTarget()->link.token(), "tok-new");
  // Cleared so that the next check, that a member's click opens no sheet, cannot fail because of
  // the previous click.
  state.links()->setInviteTarget(std::nullopt);

  card.setBody(QStringLiteral("plimo://group-invite/tok-member"));
  card.tap();
  EXPECT_FALSE(state.links()->inviteTarget());
  // The chat's id is "group:" followed by the id in the preview, not by the link's token.
  EXPECT_EQ(state.navigation()->selectedThreadID(), ThreadID("group:g-1"));
  // The sample was not loaded here, so opening the chat must itself have put a row in the list,
  // with the title taken from the preview.
  EXPECT_EQ(state.chatList()->threadRows().front().title, "Клуб");
}
