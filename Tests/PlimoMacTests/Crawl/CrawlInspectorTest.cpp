// The inspector, walked: its tabs, the group's info page (the user owns
// the group; Анна, Борис and Вера are in it), its members, its join
// requests and its reports; Анна's info page, her chat's media and files.
// The pages are walked right after the inspector first opens and again
// after it showed another chat.

#include "Support/Crawl.h"

#include "Support/LiveScene.h"

#include <QBuffer>
#include <QImage>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::crawl;
using Json = nlohmann::json;

namespace {

// Also the id in the server paths, such as "/v1/groups/club". The pages are reached through the
// literal "group:club", so a change here must be made there too.
constexpr const char* kGroup = "club";
constexpr const char* kGroupName = "Книжный клуб";

// Shared ground for both tests. SetUp fills the server and opens Анна's chat; after that
// openGroupPage goes through openInspector, which goes through openChat. Each of these looks at
// what is on screen before it clicks, so a Screen's arrive can call it from whatever state the
// last walked button left. The nested calls sit in ASSERT_NO_FATAL_FAILURE because a failed ASSERT
// returns only from its own function, and the caller would otherwise click on.
class CrawlInspector : public Crawl {
 protected:
  void SetUp() override {
    FirstHourOptions options;
    // Борис and Вера have to exist before makeGroup names them as members and before
    // people_.at("u-boris") is asked to report, since at() throws on a missing key.
    options.adjust = [this](AppEnvironment&) {
      person("u-boris", "Борис");
      person("u-vera", "Вера");
    };
    ASSERT_NO_FATAL_FAILURE(start(options));
    ASSERT_NO_FATAL_FAILURE(makeGroup(kGroup, kGroupName, {"u-boris", "u-vera"}));
    // Two requests, so that the page has a second pair of buttons beside the first one.
    askToJoin(kGroup, "u-gleb", "Глеб");
    askToJoin(kGroup, "u-dasha", "Даша");
    // Борис reports Вера's message to the group's owners.
    await(people_.at("u-boris")->api().reportGroup(kGroup, ReportReason::spam, std::string("Реклама в клубе"),
                                                   std::string("u-vera"), std::nullopt, true, false));
    // Анна's chat has a photo and a file.
    QImage picture(320, 200, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before it is encoded.
    picture.fill(QColor("#e76f51"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file name to take it from. The encoded bytes
    // land in `png`.
    picture.save(&buffer, "PNG");
    MediaPayload photo;
    photo.mime = "image/png";
    // Width and height repeat the size of `picture` and must change along with it.
    photo.width = 320;
    photo.height = 200;
    await(world().sendContactAttachment(PayloadKind::image, png, photo));
    MediaPayload file;
    file.mime = "application/pdf";
    await(world().sendContactAttachment(PayloadKind::file, QByteArray("%PDF-1.4 программа"), file, "программа.pdf"));
    // Her chat shows them.
    ASSERT_NO_FATAL_FAILURE(openAnnasChat());
    // The two attachments alone do not satisfy this: at least one more message has to be in the
    // chat.
    ASSERT_TRUE(stepUntil([&] { return state().messageState()->messages(annaChat()).size() >= 3; }));
  }

  // The chat open and its inspector on `page` ("info", "media", …).
  void openChat(const QString& thread) {
    QQuickItem* row = waitShown(QStringLiteral("row-") + thread);
    ASSERT_NE(row, nullptr) << "no row for " << thread.toStdString();
    // The click is skipped only when a composer is shown and this very row is selected. A composer
    // alone may belong to another chat. The row's object is tested for null before its isSelected
    // is read.
    if (!shown(QStringLiteral("composerText")) || !row->property("row").value<QObject*>() ||
        !row->property("row").value<QObject*>()->property("isSelected").toBool()) {
      ASSERT_NO_FATAL_FAILURE(clickWhenStill(row));
    }
    ASSERT_NE(waitShown(QStringLiteral("composerText")), nullptr);
  }
  void openInspector(const QString& thread, const QString& tab) {
    ASSERT_NO_FATAL_FAILURE(openChat(thread));
    if (!shown(QStringLiteral("inspectorHeader"))) {
      ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("infoButton")));
    }
    ASSERT_NE(waitShown(QStringLiteral("inspectorHeader")), nullptr);
    // A sub-page left open by an earlier step is closed first, so that the tab is clicked from the
    // inspector's top level.
    if (shown(QStringLiteral("inspectorBack"))) {
      ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("inspectorBack")));
    }
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("tab-") + tab));
    ASSERT_TRUE(waitUntil(
        [&] {
          // The tab is looked up again on each poll, so no pointer to an item is kept while the
          // interface changes. A tab not on screen counts as not selected.
          QQuickItem* t = shown(QStringLiteral("tab-") + tab);
          return t && t->property("modelData").toMap().value(QStringLiteral("selected")).toBool();
        },
        5000))
        << "the tab " << tab.toStdString() << " is not selected";
    nextFrame();
  }
  // A sub-page of the group's info page, opened from its row.
  void openGroupPage(const QString& row) {
    ASSERT_NO_FATAL_FAILURE(openInspector(QStringLiteral("group:club"), QStringLiteral("info")));
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(row));
    ASSERT_TRUE(leftInfoPage()) << row.toStdString() << " opens no page";
  }
  QQuickItem* page() const { return shown(QStringLiteral("inspectorPage")); }
  // A row of the info page opened its page (a tab or a page of its own).
  bool leftInfoPage() const {
    // It waits for the info page's title to go, so it tells something only when that title was on
    // screen before the click.
    return waitUntil([&] { return !shown(QStringLiteral("chatInfoTitle")); }, 5000);
  }

  // The server's join requests and open reports of the group.
  std::size_t serverRequests() {
    // Asked of the server's test hook and not of the page, so that the two can be compared. The
    // first literal is made a std::string because two char pointers cannot be added.
    return server().hook("GET", QString::fromStdString(std::string("/test/groups/") + kGroup))["join_requests"].size();
  }

  // Guests made so far. It is raised before use, so the first is "u-asker-1", and it is not reset
  // between the two rounds, which keeps the ids distinct.
  int asked_ = 0;
};

}  // namespace

TEST_F(CrawlInspector, EveryButtonOfTheGroupsPagesIsWalked) {
  const std::string group = std::string("/v1/groups/") + kGroup;
  Screen tabs;
  tabs.name = QStringLiteral("Вкладки инспектора группы");
  tabs.arrive = [this](int) {
    ASSERT_NO_FATAL_FAILURE(openInspector(QStringLiteral("group:club"), QStringLiteral("info")));
  };
  tabs.buttons = [this](int) { return shown(QStringLiteral("inspectorHeader")); };

  Screen info;
  info.name = QStringLiteral("Инспектор группы: информация");
  // Arrival is the same as for the tabs; the two screens differ in where the buttons are looked
  // for, the header there and the page here.
  info.arrive = tabs.arrive;
  info.buttons = [this](int) { return page(); };
  const auto opensPage = [this](int) { ASSERT_TRUE(leftInfoPage()) << "no page opens"; };
  info.rules = {
      Rule(QStringLiteral("actionCall"))
          .notWalked(QStringLiteral("starts a group call: the call journeys walk it with media")),
      Rule(QStringLiteral("actionVideo"))
          .notWalked(QStringLiteral("starts a group call: the call journeys walk it with media")),
      Rule(QStringLiteral("actionSearch")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("chatSearchField")), nullptr) << "no search";
      }),
      Rule(QStringLiteral("rowMembers")).then(opensPage),
      Rule(QStringLiteral("rowJoinRequests")).then(opensPage),
      Rule(QStringLiteral("rowReports")).then(opensPage),
      Rule(QStringLiteral("rowMedia")).then(opensPage),
      Rule(QStringLiteral("rowFiles")).then(opensPage),
      Rule(QStringLiteral("rowReportGroup")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("reportSend")), nullptr) << "no report sheet";
      }),
      Rule(QStringLiteral("rowLeave")).then([this](int) {
        // The rule ends at the question and gives no answer, as the later screens still need the
        // user in the group.
        ASSERT_NE(waitShown(QStringLiteral("answer-leave")), nullptr) << "no question";
      }),
  };

  Screen members;
  members.name = QStringLiteral("Инспектор группы: участники");
  members.arrive = [this](int) { ASSERT_NO_FATAL_FAILURE(openGroupPage(QStringLiteral("rowMembers"))); };
  members.buttons = [this](int) { return page(); };
  members.rules = {Rule(QStringLiteral("inviteButton")).expects("POST", group + "/invites").sometimes()};

  // Each decision takes a request; a fresh one comes before each.
  Screen requests;
  requests.name = QStringLiteral("Заявки на вступление");
  requests.arrive = [this](int subject) {
    // With subject 0 and the requests of Глеб and Даша still held, nobody is added. Subject 1
    // brings one more guest, and so does subject 0 once a walk such as acceptAll has emptied the
    // list.
    if (subject > 0 || serverRequests() == 0) {
      ++asked_;
      askToJoin(kGroup, "u-asker-" + std::to_string(asked_), "Гость " + std::to_string(asked_));
      // The group's requests are read when its chat opens.
      ASSERT_NO_FATAL_FAILURE(openChat(QStringLiteral("peer:u-anna")));
    }
    // After a new request Анна's chat is the selected one, so openChat really clicks the group's
    // row here; with the group still selected it would skip the click.
    ASSERT_NO_FATAL_FAILURE(openGroupPage(QStringLiteral("rowJoinRequests")));
  };
  requests.buttons = [this](int) { return page(); };
  // The page lists the requests the server still holds.
  const auto decided = [this](int) {
    const auto listed = [&] {
      std::size_t n = 0;
      // Only items named with the prefix "request-" are counted, without those that keptAside
      // picks out.
      for (QQuickItem* item : shownOfType(QString(), page()))
        if (item->objectName().startsWith(QLatin1String("request-")) && !keptAside(item)) ++n;
      return n;
    };
    // Both counts are taken anew on each poll, since the page may trail the server. Equal counts
    // show that the page has caught up; the call itself is covered by expects() in the rules.
    ASSERT_TRUE(waitUntil([&] { return listed() == serverRequests(); }, 10000))
        << "the page lists " << listed() << " requests, the server holds " << serverRequests();
  };
  // In the paths "[^/]+" stands for one segment, the request's id. "/join-requests/approve-all"
  // therefore does not fit the pattern of a single approval, which needs a further "/approve".
  requests.rules = {
      Rule(QStringLiteral("acceptAll"))
          .expects("POST", group + "/join-requests/approve-all")
          .takesSubject()
          .then(decided),
      Rule(QStringLiteral("declineAll"))
          .expects("POST", group + "/join-requests/decline-all")
          .takesSubject()
          .then(decided),
      Rule(QStringLiteral("accept"))
          .expects("POST", group + "/join-requests/[^/]+/approve")
          .takesSubject()
          .then(decided),
      Rule(QStringLiteral("decline"))
          .expects("POST", group + "/join-requests/[^/]+/decline")
          .takesSubject()
          .then(decided),
      // Every request has its own pair: the first request's pair is walked.
      Rule(QStringLiteral("accept#*"))
          .notWalked(QStringLiteral("the next request's «Принять», as the first's"))
          .sometimes(),
      Rule(QStringLiteral("decline#*"))
          .notWalked(QStringLiteral("the next request's «Отклонить», as the first's"))
          .sometimes(),
  };

  Screen reports;
  reports.name = QStringLiteral("Жалобы группы");
  reports.arrive = [this](int subject) {
    // Subject 0 finds the report filed in SetUp. Resolving uses a report up, so Борис files
    // another for each later subject.
    if (subject > 0) {
      await(people_.at("u-boris")->api().reportGroup(kGroup, ReportReason::spam, std::string("Снова реклама"),
                                                     std::string("u-vera"), std::nullopt, true, false));
      // Leaving the group's chat makes openChat click its row again.
      ASSERT_NO_FATAL_FAILURE(openChat(QStringLiteral("peer:u-anna")));
    }
    ASSERT_NO_FATAL_FAILURE(openGroupPage(QStringLiteral("rowReports")));
  };
  reports.buttons = [this](int) { return page(); };
  reports.rules = {Rule(QStringLiteral("resolve*")).expects("POST", group + "/reports/[^/]+/resolve").takesSubject()};

  std::vector<Screen*> screens = {&tabs, &info, &members, &requests, &reports};
  // Screens are walked in the order of the list, and the first fatal failure ends the test, so no
  // screen is walked from a state that a failed one left behind.
  for (Screen* screen : screens) ASSERT_NO_FATAL_FAILURE(walk(*screen, QStringLiteral("инспектор открыт впервые")));
  // The inspector shows Анна's chat for a while, then the group again.
  ASSERT_NO_FATAL_FAILURE(openInspector(QStringLiteral("peer:u-anna"), QStringLiteral("info")));
  // The same Screen objects serve again. The server keeps what the first round decided, which is
  // why the requests' arrive asks it for the count.
  for (Screen* screen : screens) ASSERT_NO_FATAL_FAILURE(walk(*screen, QStringLiteral("после чата Анны")));
}

// The mirror of the group's test: three pages of Анна's chat are walked, the inspector turns to
// the group, and they are walked again.
TEST_F(CrawlInspector, EveryButtonOfAPersonsPagesIsWalked) {
  Screen info;
  info.name = QStringLiteral("Инспектор чата Анны: информация");
  info.arrive = [this](int) {
    ASSERT_NO_FATAL_FAILURE(openInspector(QStringLiteral("peer:u-anna"), QStringLiteral("info")));
  };
  info.buttons = [this](int) { return page(); };
  info.rules = {
      Rule(QStringLiteral("actionCall"))
          .notWalked(QStringLiteral("starts a call: the call journeys walk it with media")),
      Rule(QStringLiteral("actionVideo"))
          .notWalked(QStringLiteral("starts a call: the call journeys walk it with media")),
      Rule(QStringLiteral("actionSearch")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("chatSearchField")), nullptr) << "no search";
      }),
      Rule(QStringLiteral("rowMedia")).then([this](int) { ASSERT_TRUE(leftInfoPage()) << "no page opens"; }),
      Rule(QStringLiteral("rowFiles")).then([this](int) { ASSERT_TRUE(leftInfoPage()) << "no page opens"; }),
      Rule(QStringLiteral("rowReportUser")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("reportSend")), nullptr) << "no report sheet";
      }),
      Rule(QStringLiteral("rowBlock")).then([this](int) {
        // Only the question is awaited; the rule does not confirm it, so Анна is not blocked by it
        // before her media and files are walked.
        ASSERT_NE(waitShown(QStringLiteral("answer-block")), nullptr) << "no question";
      }),
  };
  Screen media;
  media.name = QStringLiteral("Инспектор чата Анны: медиа");
  media.arrive = [this](int) {
    ASSERT_NO_FATAL_FAILURE(openInspector(QStringLiteral("peer:u-anna"), QStringLiteral("media")));
  };
  media.buttons = [this](int) { return page(); };
  media.rules = {Rule(QStringLiteral("tile-*")).then([this](int) {
    // The picture opens in the viewer over the window; Escape closes it.
    ASSERT_NE(waitShown(QStringLiteral("photoViewer")), nullptr) << "no viewer";
    // The viewer lies over the window, so the rule closes it and waits until it is gone before the
    // next button is tried.
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("photoViewer")); }, 5000)) << "the viewer stays";
  })};
  Screen files;
  files.name = QStringLiteral("Инспектор чата Анны: файлы");
  files.arrive = [this](int) {
    ASSERT_NO_FATAL_FAILURE(openInspector(QStringLiteral("peer:u-anna"), QStringLiteral("files")));
  };
  // No rules are set for this screen, so no button here has an expected request or a follow-up
  // check of its own.
  files.buttons = [this](int) { return page(); };

  std::vector<Screen*> screens = {&info, &media, &files};
  for (Screen* screen : screens) ASSERT_NO_FATAL_FAILURE(walk(*screen, QStringLiteral("инспектор открыт впервые")));
  ASSERT_NO_FATAL_FAILURE(openInspector(QStringLiteral("group:club"), QStringLiteral("info")));
  for (Screen* screen : screens) ASSERT_NO_FATAL_FAILURE(walk(*screen, QStringLiteral("после группы")));
}
