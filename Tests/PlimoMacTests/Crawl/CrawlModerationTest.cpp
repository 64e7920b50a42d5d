// Requests and moderation, walked: a request's card and its menu in the
// requests list, the banner over a request's chat, the report sheet, the
// questions before blocking and before leaving a group, and the bar of a
// blocked contact's chat. Strangers asked to be contacts before the app
// started and wrote since; contacts and groups stand ready for each action
// that takes its subject away. Each is walked right after the start and
// again once the requests list and an inspector were open.

#include "Support/Crawl.h"

#include "Support/LiveScene.h"

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::crawl;
using Json = nlohmann::json;

namespace {

std::string numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

class CrawlModeration : public Crawl {
 protected:
  // Strangers: the card's own and four the card's walks settle, then the
  // banner's own and four more. Friends: the report's and four to block.
  static constexpr int kStrangers = 10;
  static constexpr int kFriends = 5;

  void SetUp() override {
    FirstHourOptions options;
    options.adjust = [this](AppEnvironment&) {
      for (int i = 0; i < kStrangers; ++i) person(numbered("u-stranger-", i), "Незнакомец " + std::to_string(i), true);
      for (int i = 0; i < kFriends; ++i) person(numbered("u-friend-", i), "Друг " + std::to_string(i));
    };
    ASSERT_NO_FATAL_FAILURE(start(options));
    for (int i = 0; i < kStrangers; ++i)
      sendToUser(*people_.at(numbered("u-stranger-", i)), MessagePayload::text("Здравствуйте! Можно вопрос?"));
    for (int i = 0; i < kFriends; ++i)
      sendToUser(*people_.at(numbered("u-friend-", i)), MessagePayload::text("Привет, как ты?"));
    for (int i = 0; i < 3; ++i)
      ASSERT_NO_FATAL_FAILURE(makeGroup(numbered("team-", i), "Команда " + std::to_string(i), {}));
    ASSERT_NE(waitPresent(QString::fromStdString("row-peer:" + numbered("u-friend-", kFriends - 1)), 20000), nullptr);
  }

  QString peerRow(const std::string& userId) const { return QString::fromStdString("row-peer:" + userId); }

  // The chat open from its row in the sidebar.
  void openChat(const QString& row) {
    QQuickItem* found = waitPresent(row);
    ASSERT_NE(found, nullptr) << "no row " << row.toStdString();
    ASSERT_TRUE(bringIntoView([&] { return present(row); }, shown(QStringLiteral("chatList"))));
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(present(row)));
  }
  void openRequests() {
    if (shown(QStringLiteral("requestsList"))) return;
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("requestsEntry")));
    ASSERT_NE(waitShown(QStringLiteral("requestsList")), nullptr) << "no requests list";
  }
  QQuickItem* card(const std::string& userId) {
    for (QQuickItem* item : shownOfType(QString()))
      if (item->objectName().startsWith(QLatin1String("requestCard-")) &&
          item->objectName().contains(QString::fromStdString(userId)) && !keptAside(item))
        return item;
    return nullptr;
  }
  void openInspectorOf(const QString& row) {
    ASSERT_NO_FATAL_FAILURE(openChat(row));
    if (!shown(QStringLiteral("inspectorHeader"))) {
      ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("infoButton")));
    }
    if (shown(QStringLiteral("inspectorBack"))) {
      ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("inspectorBack")));
    }
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("tab-info")));
  }
  // The topmost popup's item: the buttons of a sheet or a question.
  QQuickItem* topPopup() {
    QQuickItem* top = nullptr;
    // Once it has come in: whole, and standing still.
    waitUntil(
        [&] {
          const auto popups = shownPopups(window());
          top = popups.empty() ? nullptr : popups.back();
          return top && top->opacity() == 1 && top->scale() == 1;
        },
        5000);
    if (top) stillCentre(top);
    return top;
  }
  bool blockedOnServer(const std::string& userId) {
    for (const RosterEntryDTO& e : await(world().phone().api().blockedUsers()))
      if (e.peer_user_id == userId) return true;
    return false;
  }
};

}  // namespace

TEST_F(CrawlModeration, EveryActionOfRequestsAndModerationIsWalked) {
  const std::string requests = "/v1/contacts/requests/[^/]+";
  // Strangers, one for each action that settles a request.
  const auto stranger = [](int subject) { return numbered("u-stranger-", subject); };

  Screen cardScreen;
  cardScreen.name = QStringLiteral("Карточка запроса");
  cardScreen.arrive = [this, stranger](int subject) {
    ASSERT_NO_FATAL_FAILURE(openRequests());
    ASSERT_TRUE(waitUntil([&] { return card(stranger(subject)) != nullptr; }, 10000))
        << "no card of " << stranger(subject);
  };
  cardScreen.buttons = [this, stranger](int subject) { return card(stranger(subject)); };
  const auto settled = [this, stranger](int subject) {
    ASSERT_TRUE(waitUntil([&] { return card(stranger(subject)) == nullptr; }, 10000)) << "the card stays";
  };
  cardScreen.rules = {
      Rule(QStringLiteral("requestAccept")).expects("POST", requests + "/accept").takesSubject().then(settled),
      Rule(QStringLiteral("requestDecline")).expects("POST", requests + "/decline").takesSubject().then(settled),
      Rule(QStringLiteral("requestMenu")).then([this](int) {
        ASSERT_TRUE(waitUntil([&] { return !openMenus(window()).empty(); }, 5000));
      }),
      // The card itself opens the chat, with the request's banner.
      Rule(QStringLiteral("requestCard-*")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("requestBanner")), nullptr) << "no request banner";
      }),
  };

  Screen cardMenu;
  cardMenu.name = QStringLiteral("Меню карточки запроса");
  cardMenu.arrive = cardScreen.arrive;
  cardMenu.openMenu = [this, stranger](int subject) {
    QQuickItem* c = card(stranger(subject));
    ASSERT_NE(c, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(findShownItem(c, QStringLiteral("requestMenu"))));
  };
  cardMenu.rules = {
      Rule(QStringLiteral("Заблокировать")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("answer-block")), nullptr) << "no question";
      }),
      Rule(QStringLiteral("Пожаловаться…")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("reportSend")), nullptr) << "no report sheet";
      }),
  };

  Screen banner;
  banner.name = QStringLiteral("Баннер запроса в чате");
  // The banner's own stranger comes after the card's.
  banner.arrive = [this, stranger](int subject) {
    ASSERT_NO_FATAL_FAILURE(openRequests());
    QQuickItem* c = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (c = card(stranger(subject + 5))) != nullptr; }, 10000));
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(findShownItem(c, QStringLiteral("requestName"))));
    ASSERT_NE(waitShown(QStringLiteral("requestBanner")), nullptr) << "no request banner";
  };
  banner.buttons = [this](int) { return shown(QStringLiteral("requestBanner")); };
  banner.rules = {
      Rule(QStringLiteral("bannerAccept")).expects("POST", requests + "/accept").takesSubject(),
      Rule(QStringLiteral("bannerDecline")).expects("POST", requests + "/decline").takesSubject(),
      Rule(QStringLiteral("bannerBlock")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("answer-block")), nullptr) << "no question";
      }),
      Rule(QStringLiteral("bannerReport")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("reportSend")), nullptr) << "no report sheet";
      }),
  };

  // The report sheet on a friend, from her chat's inspector.
  Screen report;
  report.name = QStringLiteral("Лист жалобы");
  report.arrive = [this](int) {
    ASSERT_NO_FATAL_FAILURE(openInspectorOf(peerRow(numbered("u-friend-", 0))));
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("rowReportUser")));
    ASSERT_NE(waitShown(QStringLiteral("reportSend")), nullptr) << "no report sheet";
  };
  report.buttons = [this](int) { return topPopup(); };
  report.rules = {
      Rule(QStringLiteral("reportSend")).expects("POST", "/v1/contacts/reports").then([this](int) {
        ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("reportSend")); }, 10000)) << "the sheet stays";
      }),
      Rule(QStringLiteral("reportCancel")).then([this](int) {
        ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("reportSend")); }, 5000)) << "the sheet stays";
      }),
  };

  // Blocking a friend: the question from her chat's inspector. A friend
  // blocked here is the subject of the blocked bar's walk.
  std::vector<std::string> blocked;
  const auto friendFor = [](int subject) { return numbered("u-friend-", subject); };
  Screen blockQuestion;
  blockQuestion.name = QStringLiteral("Вопрос перед блокировкой");
  blockQuestion.arrive = [this, friendFor](int subject) {
    ASSERT_NO_FATAL_FAILURE(openInspectorOf(peerRow(friendFor(subject))));
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("rowBlock")));
    ASSERT_NE(waitShown(QStringLiteral("answer-block")), nullptr) << "no question";
  };
  blockQuestion.buttons = [this](int) { return topPopup(); };
  const auto blockedNow = [this, friendFor, &blocked](int subject) {
    ASSERT_TRUE(waitUntil([&] { return blockedOnServer(friendFor(subject)); }, 10000)) << "not blocked on the server";
    ASSERT_NE(waitShown(QStringLiteral("blockedBar")), nullptr) << "the chat shows no blocked bar";
    blocked.push_back(friendFor(subject));
  };
  blockQuestion.rules = {
      Rule(QStringLiteral("answer-block")).expects("POST", "/v1/contacts/blocks").takesSubject().then(blockedNow),
      // Blocking waits for the report: the sheet comes with blocking on,
      // and sending it blocks.
      Rule(QStringLiteral("answer-blockAndReport")).takesSubject().then([this, friendFor, &blocked](int subject) {
        ASSERT_NE(waitShown(QStringLiteral("reportSend")), nullptr) << "no report sheet after the question";
        const std::size_t before = requestsMatching("POST", "/v1/contacts/reports");
        ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("reportSend")));
        ASSERT_TRUE(waitUntil([&] { return requestsMatching("POST", "/v1/contacts/reports") > before; }, 10000))
            << "the report is not sent";
        ASSERT_TRUE(waitUntil([&] { return blockedOnServer(friendFor(subject)); }, 10000)) << "not blocked";
        blocked.push_back(friendFor(subject));
      }),
      Rule(QStringLiteral("answer-cancel")),
  };

  // A blocked friend's chat: its bar unblocks. Each walk takes the first
  // friend still blocked.
  std::size_t unblocked = 0;
  Screen blockedBar;
  blockedBar.name = QStringLiteral("Плашка заблокированного контакта");
  blockedBar.arrive = [this, &blocked, &unblocked](int) {
    ASSERT_LT(unblocked, blocked.size()) << "no blocked friend left";
    ASSERT_NO_FATAL_FAILURE(openChat(peerRow(blocked.at(unblocked))));
    ASSERT_NE(waitShown(QStringLiteral("blockedBar")), nullptr) << "the chat shows no blocked bar";
  };
  blockedBar.buttons = [this](int) { return shown(QStringLiteral("blockedBar")); };
  blockedBar.rules = {
      Rule(QStringLiteral("unblockButton"))
          .expects("DELETE", "/v1/contacts/blocks/[^/]+")
          .takesSubject()
          .then([this, &blocked, &unblocked](int) {
            ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("blockedBar")); }, 10000)) << "the bar stays";
            EXPECT_FALSE(blockedOnServer(blocked.at(unblocked)));
            ++unblocked;
          }),
  };

  // Leaving a group: the question from its inspector.
  Screen leaveQuestion;
  leaveQuestion.name = QStringLiteral("Вопрос перед выходом из группы");
  leaveQuestion.arrive = [this](int subject) {
    ASSERT_NO_FATAL_FAILURE(openInspectorOf(QString::fromStdString("row-group:" + numbered("team-", subject))));
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("rowLeave")));
    ASSERT_NE(waitShown(QStringLiteral("answer-leave")), nullptr) << "no question";
  };
  leaveQuestion.buttons = [this](int) { return topPopup(); };
  leaveQuestion.rules = {
      Rule(QStringLiteral("answer-leave"))
          .expects("POST", "/v1/groups/[^/]+/leave")
          .takesSubject()
          .then([this](int subject) {
            const QString row = QString::fromStdString("row-group:" + numbered("team-", subject));
            ASSERT_TRUE(waitUntil([&] { return !present(row); }, 10000)) << "the group stays in the list";
          }),
      Rule(QStringLiteral("answer-cancel")),
  };

  const std::vector<Screen*> screens = {&cardScreen,    &cardMenu,   &banner,       &report,
                                        &blockQuestion, &blockedBar, &leaveQuestion};
  for (Screen* screen : screens) ASSERT_NO_FATAL_FAILURE(walk(*screen, QStringLiteral("после запуска")));
  for (Screen* screen : screens)
    ASSERT_NO_FATAL_FAILURE(walk(*screen, QStringLiteral("после списка запросов и инспектора")));
}
