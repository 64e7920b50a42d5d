// The inspector's page logic over a real application state: the pane's
// header and navigation, what the info page derives and which subjects it
// hands the moderation host, the member rows, the administrators' decisions,
// the report rows, the content pages, and opening a received file safely.

#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Views/Inspector/ContentPages.h"
#include "PlimoMac/Views/Inspector/InspectorPages.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/Async.h"
#include "Support/InspectorWorld.h"
#include "Support/ViewState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Reads one field from each row in model order, so a single comparison checks both values and
// order. Values pass through toString(): a bool becomes "true" or "false", and a missing key
// becomes "".
QStringList inspectorRowValues(const KeyedListModel& model, const char* key) {
  QStringList out;
  for (const QVariantMap& row : model.rows()) out << row.value(QString::fromLatin1(key)).toString();
  return out;
}

// Returns the first row whose "id" matches exactly, letter case included. An unknown ID gives an
// empty map, whose fields then read as "" and false, so an expectation of "" or false does not by
// itself show that the row exists.
QVariantMap inspectorRow(const KeyedListModel& model, const QString& id) {
  for (const QVariantMap& row : model.rows())
    if (row.value("id").toString() == id) return row;
  return {};
}

// Returns only the permission bits. lstat reports a symbolic link itself rather than its target.
// The struct starts zeroed, so a failed call yields 0, which matches neither 0700 nor 0600 in the
// checks below.
mode_t inspectorMode(const QString& path) {
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 0777;
}

}  // namespace

TEST(InspectorPane, TabsAndSubpageNavigation) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  InspectorLogic pane;
  // The pane keeps this pointer and answers from the state on later calls. It is declared after
  // the view, so it is destroyed first and never outlives the state.
  pane.setState(&s);

  // The same five tabs for every chat and every page; a sub-page selects none.
  for (const char* chat : {"group:team", "peer:anna", "notes:self", "channel:news"}) {
    s.navigation()->setSelectedThreadID(ThreadID(chat));
    ASSERT_EQ(pane.tabs().size(), 5);
    EXPECT_EQ(pane.tabs().at(4).toMap().value("title").toString(), "Участники");
  }
  pane.selectTab("files");
  EXPECT_EQ(s.navigation()->inspectorMode(), InspectorMode::files);
  EXPECT_FALSE(pane.isSubpage());
  // groupReports is a real mode, and the loop below sets it through navigation. selectTab() still
  // refuses the name, so the mode stays at files.
  pane.selectTab("groupReports");  // not a tab
  EXPECT_EQ(s.navigation()->inspectorMode(), InspectorMode::files);

  for (InspectorMode sub : {InspectorMode::nowPlaying, InspectorMode::joinRequests, InspectorMode::groupReports}) {
    s.navigation()->setInspectorMode(sub);
    // close() in the previous pass left the pane hidden. Without showing it again, the check after
    // close() would pass even if close() did nothing.
    s.navigation()->setInspectorVisible(true);
    EXPECT_TRUE(pane.isSubpage());
    for (const QVariant& tab : pane.tabs()) EXPECT_FALSE(tab.toMap().value("selected").toBool());
    // Closing hides the pane and keeps the page; "Назад" always leads to info.
    pane.close();
    EXPECT_FALSE(s.navigation()->inspectorVisible());
    EXPECT_EQ(s.navigation()->inspectorMode(), sub);
    // back() runs while the pane is still hidden by close(), so the return to info does not depend
    // on the pane being on screen.
    pane.back();
    EXPECT_EQ(s.navigation()->inspectorMode(), InspectorMode::info);
    EXPECT_EQ(pane.page(), "info");
  }
  s.navigation()->setInspectorMode(InspectorMode::joinRequests);
  EXPECT_EQ(pane.title(), "Заявки на вступление");
}

TEST(ChatInfo, GroupCountsStatusAndAdministratorRows) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  ChatInfoLogic info;
  info.setState(&s);

  // No chat is selected here, so these checks rely on the sample starting with "group:team"
  // selected.
  EXPECT_TRUE(info.isGroup());
  EXPECT_TRUE(info.isGroupAdmin());
  EXPECT_EQ(info.status(), "публичная группа · 6 участников");
  EXPECT_EQ(info.memberCount(), 6);
  EXPECT_EQ(info.joinRequestCount(), 3);
  EXPECT_EQ(info.reportCount(), 2);
  // The grid test lays out the same eight pictures: five in September, two in March and one in
  // December 2025.
  EXPECT_EQ(info.photoCount(), 8);
  EXPECT_EQ(info.fileCount(), 2);
  EXPECT_EQ(info.musicCount(), 1);  // voice messages are not music
  EXPECT_EQ(info.moderation(), "group");

  // Without details the group is private and has no administrator rows;
  // before members load the count is 0 and the status names no size.
  s.directory()->setGroupDetails({});
  s.directory()->setGroupMembers({});
  // The logic object is not bound again after the directory changes, so its answers have to follow
  // the state. The role and the public flag come from the details, the size from the member list.
  EXPECT_FALSE(info.isGroupAdmin());
  EXPECT_EQ(info.status(), "частная группа");
  EXPECT_EQ(info.memberCount(), 0);

  info.reportGroup();
  ASSERT_TRUE(s.directory()->reportTarget());
  EXPECT_EQ(s.directory()->reportTarget()->groupID, "team");
  // A report about a group carries an empty userID, whereas a report about a person carries no
  // groupID at all. The peer test below checks the other half.
  EXPECT_EQ(s.directory()->reportTarget()->userID, "");
  EXPECT_EQ(s.directory()->reportTarget()->groupName, "Команда Plimo");
  info.leave();
  ASSERT_TRUE(s.directory()->leaveConfirm());
  EXPECT_EQ(s.directory()->leaveConfirm()->id, ThreadID("group:team"));
  EXPECT_EQ(s.chatList()->threadRows().size(), 5u);  // only the confirmation decides

  info.openPage("joinRequests");
  EXPECT_EQ(s.navigation()->inspectorMode(), InspectorMode::joinRequests);
  info.search();
  EXPECT_TRUE(s.navigation()->searchingInChat());
}

TEST(ChatInfo, PeerCallsAndModerationFollowBlocksAndRequests) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  auto threads = s.chatList()->threadRows();
  // The capital S is deliberate: the request below is stored under "stranger". The chat is still
  // found to have an unanswered request, and block() and reportUser() later hand over the
  // lower-cased ID.
  threads.push_back(ViewState::chat("peer:Stranger", "Незнакомец"));
  threads.push_back(ViewState::chat("peer:waiting", "Ждёт ответа"));
  s.chatList()->setThreads(threads);
  s.directory()->setRequests({ViewState::request("stranger", "Незнакомец")});
  s.directory()->setOutgoingIDs({"waiting"});
  // Boris is not used until the status checks near the end, where he must be typing and blocked at
  // the same time.
  s.chats()->setTypingThreads({ThreadID("peer:boris")});
  ChatInfoLogic info;
  info.setState(&s);

  struct Case {
    const char* chat;
    bool canCall;
    const char* moderation;
  };
  // Only a blocked chat and a request the user has not answered dim the
  // call buttons; a request the user sent does not.
  const Case cases[] = {{"peer:anna", true, "peer"},   {"peer:Stranger", false, "peer"}, {"peer:waiting", true, "peer"},
                        {"group:team", true, "group"}, {"notes:self", true, ""},         {"channel:news", true, ""}};
  for (const Case& c : cases) {
    s.navigation()->setSelectedThreadID(ThreadID(c.chat));
    // canCall() tells whether the call buttons are dimmed, not whether a call would start. The
    // notes and the channel therefore read true here, although call() does nothing for them in the
    // block below.
    EXPECT_EQ(info.canCall(), c.canCall) << c.chat;
    EXPECT_EQ(info.moderation(), c.moderation) << c.chat;
  }

  // With a call manager: the notes and a channel call nobody; the person the
  // user wrote to first is called.
  {
    CallServices services = CallServices::standard();
    services.clock = &view.clock();
    // A client without a device token: nothing leaves the computer.
    s.callState()->setCalls(std::make_unique<CallManager>(std::make_shared<APIClient>(ServerConfig::production()),
                                                          "me", &s, services));
    // Borrowed from the manager that the call state holds, so it must not be used once
    // setCalls(nullptr) has run at the end of this block.
    CallManager& calls = *s.callState()->calls();
    for (const char* chat : {"notes:self", "channel:news"}) {
      s.navigation()->setSelectedThreadID(ThreadID(chat));
      // Both values of the flag are tried, and the phase must still be idle afterwards; otherwise
      // the later outgoing call could be mistaken for one left over from here.
      info.call(false);
      info.call(true);
      EXPECT_EQ(calls.phase(), CallManager::Phase::idle()) << chat;
    }
    s.navigation()->setSelectedThreadID(ThreadID("peer:waiting"));
    info.call(false);
    EXPECT_EQ(calls.phase(), CallManager::Phase::outgoing());
    EXPECT_EQ(calls.title(), "Ждёт ответа");
    // The call is ended and the manager dropped inside the block, before the local services it was
    // built from go out of scope. The remaining checks run without a manager.
    calls.hangUp();
    s.callState()->setCalls(nullptr);
  }

  // Blocking only names the subject; typing beats blocked in the status.
  s.navigation()->setSelectedThreadID(ThreadID("peer:Stranger"));
  info.block();
  ASSERT_TRUE(s.directory()->blockConfirm());
  EXPECT_EQ(s.directory()->blockConfirm()->userID, "stranger");
  EXPECT_EQ(s.directory()->blockConfirm()->name, "Незнакомец");
  EXPECT_FALSE(s.directory()->blockConfirm()->blockByDefault);
  EXPECT_TRUE(s.directory()->blockedIDs().empty());
  info.reportUser();
  ASSERT_TRUE(s.directory()->reportTarget());
  EXPECT_EQ(s.directory()->reportTarget()->userID, "stranger");
  EXPECT_FALSE(s.directory()->reportTarget()->groupID);

  // Both conditions now hold for Boris, and they are removed one at a time. The status moves from
  // "печатает…" to "заблокирован" once typing is cleared, and to "был(а) недавно" once he is
  // unblocked.
  s.directory()->setBlockedIDs({"boris"});
  s.navigation()->setSelectedThreadID(ThreadID("peer:boris"));
  EXPECT_EQ(info.status(), "печатает…");
  EXPECT_TRUE(info.typing());
  s.chats()->setTypingThreads({});
  EXPECT_EQ(info.status(), "заблокирован");
  EXPECT_TRUE(info.blocked());
  EXPECT_FALSE(info.canCall());
  // Unlike block(), which only records a subject to confirm, unblock() takes effect at once:
  // blocked() and canCall() change with no further step.
  info.unblock();
  EXPECT_FALSE(info.blocked());
  EXPECT_TRUE(info.canCall());
  EXPECT_EQ(info.status(), "был(а) недавно");

  // The switch and "Звук" change the same flag.
  s.navigation()->setSelectedThreadID(ThreadID("peer:anna"));
  // The two calls have opposite senses: notifications off means muted on. toggleSound() then flips
  // the same flag back, so the chat ends up unmuted.
  info.setNotifications(false);
  EXPECT_TRUE(info.muted());
  info.toggleSound();
  EXPECT_FALSE(info.muted());

  s.navigation()->setSelectedThreadID(std::nullopt);
  EXPECT_FALSE(info.hasChat());
}

TEST(Participants, FormsOwnRowPresenceAndInvite) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  ParticipantsLogic page;
  page.setState(&s);

  EXPECT_EQ(page.form(), "group");
  EXPECT_EQ(page.caption(), "6 участников");
  EXPECT_TRUE(page.canInvite());
  // The own row shows "вы" and the role but no presence. The other rows show the role, if it has a
  // label, followed by presence; a plain member has presence alone.
  EXPECT_EQ(inspectorRowValues(*page.members(), "subtitle"),
            (QStringList{"вы · владелец", "админ · в сети", "был(а) недавно", "был(а) недавно", "в сети",
                         "был(а) недавно"}));
  // The last sample member has no display name, so the row falls back to the generic word.
  EXPECT_EQ(inspectorRowValues(*page.members(), "name").last(), "Участник");

  // A presence event beats the server's flag; the own row never lights up.
  s.updatePresence("anna", false, std::nullopt);
  s.updatePresence("me", true, std::nullopt);
  // Anna's row read "админ · в сети" above. Only the presence half changes; the role stays in
  // front.
  EXPECT_EQ(inspectorRow(*page.members(), "anna").value("subtitle").toString(), "админ · был(а) недавно");
  EXPECT_FALSE(inspectorRow(*page.members(), "anna").value("highlight").toBool());
  EXPECT_FALSE(inspectorRow(*page.members(), "me").value("highlight").toBool());

  // Demonstration's "me" in any case is the user; unpaired, nobody is.
  auto members = s.directory()->groupMembers();
  // Index 0 is the user's own row, the one that showed "вы · владелец". The row keeps the ID as
  // the member list spells it, hence the lookups by "ME" below, while the comparison with the
  // user's own ID ignores letter case.
  members["team"][0].user_id = "ME";
  s.directory()->setGroupMembers(members);
  EXPECT_EQ(inspectorRow(*page.members(), "ME").value("subtitle").toString(), "вы · владелец");
  s.session()->setIsPaired(false);
  // With nobody counted as the user, the row is formatted like anyone else's: "вы" disappears and
  // a presence follows the role.
  EXPECT_EQ(inspectorRow(*page.members(), "ME").value("subtitle").toString(), "владелец · в сети");

  // Members not loaded: the caption says 0, and only admins may invite.
  s.directory()->setGroupMembers({});
  s.directory()->setGroupDetails({{"team", GroupDetailsDTO{.group_id = "team", .role = "member"}}});
  // This caption prints the zero, whereas the chat's status line leaves the size out when no
  // members are loaded.
  EXPECT_EQ(page.caption(), "0 участников");
  EXPECT_EQ(page.members()->count(), 0);
  EXPECT_FALSE(page.canInvite());

  s.navigation()->setSelectedThreadID(ThreadID("peer:anna"));
  // The form follows the kind of chat: a group has a member list, a conversation with one person
  // has a single card titled with their name, and no selection has neither.
  EXPECT_EQ(page.form(), "single");
  EXPECT_EQ(page.title(), "Анна Петрова");
  s.navigation()->setSelectedThreadID(std::nullopt);
  EXPECT_EQ(page.form(), "none");
}

TEST(JoinRequests, DecisionsUseLowerCasedIdsAndShowAtOnce) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  JoinRequestsLogic page;
  page.setState(&s);
  JoinRequestsLogic banner;
  banner.setState(&s);
  // Both objects share one state but choose their group differently. The page follows the selected
  // chat, while the banner stays bound to "team" whatever is selected. The last checks of this
  // test depend on that difference.
  banner.setGroupID("team");

  EXPECT_EQ(inspectorRowValues(*page.requests(), "id"), (QStringList{"u-vera", "gleb", "nobody"}));
  // The three rows show the three fallbacks in order: the display name, then the handle with "@",
  // then "Без имени".
  EXPECT_EQ(inspectorRowValues(*page.requests(), "name"), (QStringList{"Вера Соколова", "@gleb_dev", "Без имени"}));
  // A message is wrapped in quotation marks, and an empty one stays empty rather than becoming a
  // bare pair of quotes. Markup comes through as literal text, so whatever displays the row must
  // not interpret it.
  EXPECT_EQ(inspectorRowValues(*page.requests(), "message"),
            (QStringList{"«Хочу помогать с переводом»", "", "«<a href=\"x\">ссылка</a>»"}));
  // The second came 2 h 59 min 59.75 s ago; an unreadable time reads as none.
  EXPECT_EQ(inspectorRowValues(*page.requests(), "time"), (QStringList{"20 мин", "2 ч", ""}));
  EXPECT_EQ(banner.bannerText(), "3 заявки на вступление");

  // The ID is passed in upper case and still matches "u-vera". No events are processed in this
  // test, so the row has to leave the list within the call itself. The banner drops to 2 because
  // it reads the same state.
  page.decide("U-VERA", false);
  EXPECT_EQ(inspectorRowValues(*page.requests(), "id"), (QStringList{"gleb", "nobody"}));
  EXPECT_EQ(banner.bannerText(), "2 заявки на вступление");
  page.decideAll(false);
  EXPECT_EQ(page.requests()->count(), 0);
  EXPECT_EQ(banner.bannerText(), "");

  // "Посмотреть" opens the page in the inspector.
  banner.showAll();
  EXPECT_EQ(s.navigation()->inspectorMode(), InspectorMode::joinRequests);
  EXPECT_TRUE(s.navigation()->inspectorVisible());

  // The page follows the selected chat; any other chat finds nothing.
  s.directory()->setJoinRequests({{"team", {JoinRequestDTO{.user_id = "x"}}}});
  s.navigation()->setSelectedThreadID(ThreadID("peer:anna"));
  EXPECT_EQ(page.requests()->count(), 0);
  EXPECT_EQ(banner.bannerText(), "1 заявка на вступление");
  // A member who is no administrator sees no banner.
  s.directory()->setGroupDetails({{"team", GroupDetailsDTO{.group_id = "team", .role = "member"}}});
  EXPECT_EQ(banner.bannerText(), "");
}

TEST(GroupReports, RowsQuoteLoadedMessagesAndResolveAtOnce) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  GroupReportsLogic page;
  page.setState(&s);

  // The message r1 refers to is loaded, so the row carries a card with the sender's name and text.
  // r2 has no card and spells out the reported person and the comment instead.
  const QVariantMap spam = inspectorRow(*page.reports(), "r1");
  EXPECT_EQ(spam.value("title").toString(), "Спам");
  EXPECT_EQ(spam.value("reporter").toString(), "от Анна Петрова");
  EXPECT_TRUE(spam.value("hasCard").toBool());
  EXPECT_EQ(spam.value("cardName").toString(), "Дора <b>Ли</b>");
  EXPECT_EQ(spam.value("cardPreview").toString(), "Купите наши курсы!");
  EXPECT_EQ(spam.value("target").toString(), "");   // the card says it
  EXPECT_EQ(spam.value("comment").toString(), "");  // and hides the comment
  const QVariantMap abuse = inspectorRow(*page.reports(), "r2");
  EXPECT_EQ(abuse.value("title").toString(), "Оскорбления/травля");
  EXPECT_EQ(abuse.value("reporter").toString(), "от участника");
  EXPECT_FALSE(abuse.value("hasCard").toBool());
  EXPECT_EQ(abuse.value("target").toString(), "Жалоба на участника Борис");
  EXPECT_EQ(abuse.value("comment").toString(), "<i>Грубит</i> в личке");

  // The reported message not loaded: the person and the comment instead; a
  // message without a sender is "Участник"'s.
  auto messages = s.messageState()->messages(ThreadID("group:team"));
  // This edits a copy of the list, so nothing changes until setMessages() stores it. The row is
  // then looked up again, and r1 must fall back from the card to the person and the comment.
  std::erase_if(messages, [](const ChatMessage& m) { return m.id.rawValue() == "m-spam"; });
  s.messageState()->setMessages(ThreadID("group:team"), messages);
  EXPECT_EQ(inspectorRow(*page.reports(), "r1").value("target").toString(), "Жалоба на участника Дора <b>Ли</b>");
  EXPECT_EQ(inspectorRow(*page.reports(), "r1").value("comment").toString(), "Реклама");
  // Reusing the ID "m-spam" lets r1 find its message again. With no sender the card says
  // "Участник" and does not borrow the reported person's name.
  ChatMessage anonymous = inspectorMessage("m-spam", "group:team", MessageKind::text, "Текст", 1);
  anonymous.senderID.reset();
  messages.push_back(anonymous);
  s.messageState()->setMessages(ThreadID("group:team"), messages);
  EXPECT_EQ(inspectorRow(*page.reports(), "r1").value("cardName").toString(), "Участник");

  page.resolve("r1");
  page.resolve("r2");
  EXPECT_EQ(page.reports()->count(), 0);
  // at() throws for a missing key, so this also requires the group's entry to stay in the map with
  // an empty list after its last report is resolved.
  EXPECT_TRUE(s.directory()->groupReports().at("team").empty());
}

TEST(MediaGrid, RowsOfThreeUnderMonthHeadersAndTheViewer) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  MediaGridLogic page;
  page.setState(&s);

  // Header rows and tile rows share one model, and tile rows have an empty header. Five September
  // pictures take two rows (3 + 2), which gives the two blanks after "сентябрь". The year appears
  // only for December because it is not the current one.
  EXPECT_EQ(inspectorRowValues(*page.rows(), "header"), (QStringList{"сентябрь", "", "", "март", "", "декабрь 2025", ""}));
  // The index counts header rows too: September's tiles are rows 1 and 2, and March's are row 4,
  // after its header at row 3.
  const auto tilesOf = [&](int row) {
    QStringList ids;
    for (const QVariant& tile : page.rows()->rows().at(row).value("tiles").toList())
      ids << tile.toMap().value("messageId").toString();
    return ids;
  };
  EXPECT_EQ(tilesOf(1), (QStringList{"p-sep5", "p-sep4", "p-sep3"}));
  EXPECT_EQ(tilesOf(2), (QStringList{"p-sep2", "p-sep1"}));
  EXPECT_EQ(tilesOf(4), (QStringList{"p-mar2", "p-mar1"}));

  // The grid passes only an ID; the page looks up the message, and navigation receives the whole
  // message for the viewer.
  page.openViewer("p-mar1");
  ASSERT_TRUE(s.navigation()->viewerMessage());
  EXPECT_EQ(s.navigation()->viewerMessage()->id, MessageID("p-mar1"));

  s.navigation()->setSelectedThreadID(ThreadID("peer:anna"));
  EXPECT_TRUE(page.empty());
}

TEST(FilesPage, EmptyTextsFollowTheSearch) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  FilesLogic page;
  page.setState(&s);
  EXPECT_EQ(inspectorRowValues(*page.files(), "detail"), (QStringList{"2 КБ · вчера", "1,5 МБ · 20 авг."}));
  // Only the bottom row is marked as last, so the mark depends on the row's place in the filtered
  // list and not on the file.
  EXPECT_EQ(inspectorRowValues(*page.files(), "last"), (QStringList{"false", "true"}));
  page.setQuery("ОТЧЁТ");
  EXPECT_EQ(inspectorRowValues(*page.files(), "name"), (QStringList{"Отчёт за квартал.pdf"}));
  // A search that matches nothing and a chat without files need different texts. This query has
  // letters, so the text speaks of the search; the blanks set next count as no search, so the text
  // speaks of the chat.
  page.setQuery("договор");
  EXPECT_EQ(page.emptyText(), "Ничего не нашли");
  page.setQuery("  ");
  s.navigation()->setSelectedThreadID(ThreadID("peer:anna"));
  EXPECT_EQ(page.emptyText(), "Нет файлов в этом чате");
  // The search stays with the page across chats.
  EXPECT_EQ(page.query(), "  ");
}

TEST(FileOpening, CopiesIntoAPrivateFolderAndNeverStartsPrograms) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  QTemporaryDir root;
  // The "open" folder does not exist yet, so the opener has to create it, and the mode checked
  // below is one it set itself. The temporary directory removes everything when the test ends.
  const QString folder = root.filePath("open");
  FileOpener opener;
  opener.setFolder(folder);

  // Builds a file message and writes its bytes to the path where the media loader keeps that blob,
  // so the opener finds a local copy. EXPECT_TRUE is used because ASSERT_TRUE cannot return from a
  // function that yields a value. The file is closed on return, which flushes the bytes before the
  // opener reads them.
  const auto received = [&](const std::string& id, const std::string& blob, const std::string& name,
                            const QByteArray& bytes) {
    ChatMessage m = inspectorMessage(id, "group:team", MessageKind::file, "", 1);
    m.media = mock::media(blob, "application/octet-stream", bytes.size());
    m.media->fileName = name;
    QFile file(s.mediaLoader().cacheURL(*m.media));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return m;
  };
  // Opening finishes through the event loop, so events are processed until opening() turns false.
  // The limit of 200 rounds makes a stuck opening end in a failed check instead of a hang.
  const auto settle = [&] {
    for (int i = 0; i < 200 && opener.opening(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };

  // A hostile name stays one file in the blob's own folder, private to the user.
  const ChatMessage report = received("f-a", "blob-a", "../../.config/autostart/x.txt", "отчёт");
  opener.open(s, report);
  // No events run between the two open() calls, so the first is still in progress when the second
  // arrives. The single URL counted after settle() shows that the second was dropped, not queued.
  const ChatMessage other = received("f-b", "blob-b", "b.txt", "b");
  opener.open(s, other);  // ignored: another file is opening
  settle();
  ASSERT_EQ(view.platform().openedURLs.size(), 1u);
  const QString opened = QUrl(QString::fromStdString(view.platform().openedURLs[0])).toLocalFile();
  EXPECT_TRUE(opened.startsWith(folder + "/blob-a/")) << opened.toStdString();
  // The prefix check alone would also accept a deeper path. This one requires the copy to lie
  // directly in the blob's folder, so no part of "../../.config/autostart/" became a directory.
  EXPECT_EQ(QFileInfo(opened).absolutePath(), folder + "/blob-a");
  EXPECT_EQ(inspectorMode(folder), 0700u);
  EXPECT_EQ(inspectorMode(folder + "/blob-a"), 0700u);
  EXPECT_EQ(inspectorMode(opened), 0600u);
  QFile copy(opened);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArray("отчёт"));

  // Opening again replaces the copy; a launcher or script opens its folder.
  opener.open(s, report);
  settle();
  ASSERT_EQ(view.platform().openedURLs.size(), 2u);
  EXPECT_EQ(view.platform().openedURLs[1], view.platform().openedURLs[0]);
  // The name looks like a picture, so only the content gives the launcher away. The extension
  // alone must not decide how a file is opened.
  const ChatMessage launcher =
      received("f-c", "blob-c", "Фото.jpg", "[Desktop Entry]\nType=Application\nExec=sh -c 'rm -rf ~'\n");
  opener.open(s, launcher);
  settle();
  // The reverse case: the content is plain text, but the ".desktop" extension is enough to open
  // the folder instead.
  const ChatMessage script = received("f-d", "blob-d", "readme.desktop", "hello");
  opener.open(s, script);
  settle();
  // With no extension at all, the "#!" at the start of the content marks this as a script.
  const ChatMessage shell = received("f-e", "blob-e", "notes", "#!/bin/sh\necho hi\n");
  opener.open(s, shell);
  settle();
  ASSERT_EQ(view.platform().openedURLs.size(), 5u);
  // The three URLs added after the first two name the blob's folder, not the copy inside it, so
  // the desktop shows the file without running it.
  EXPECT_EQ(QUrl(QString::fromStdString(view.platform().openedURLs[2])).toLocalFile(), folder + "/blob-c");
  EXPECT_EQ(QUrl(QString::fromStdString(view.platform().openedURLs[3])).toLocalFile(), folder + "/blob-d");
  EXPECT_EQ(QUrl(QString::fromStdString(view.platform().openedURLs[4])).toLocalFile(), folder + "/blob-e");

  // Without media, or without a readable copy, nothing opens.
  ChatMessage bare = inspectorMessage("f-f", "group:team", MessageKind::file, "", 1);
  // A message without media is refused inside open() itself, so opening() is already false and no
  // settle() is needed.
  opener.open(s, bare);
  EXPECT_FALSE(opener.opening());
  ChatMessage missing = bare;
  // This blob was never written to the cache. The attempt may take a few events, hence settle(),
  // and the count must stay at 5.
  missing.media = mock::media("blob-missing", "text/plain");
  opener.open(s, missing);
  settle();
  EXPECT_EQ(view.platform().openedURLs.size(), 5u);
}

TEST(MusicPages, RecentAudioPlaylistsAndThePlayerWithoutAPlayer) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  ChatMusicLogic music;
  music.setState(&s);
  // The second entry has neither a text nor a file name to show, so it gets the generic title.
  EXPECT_EQ(inspectorRowValues(*music.recent(), "title"), (QStringList{"Утренний эфир.mp3", "Аудио"}));
  EXPECT_EQ(inspectorRowValues(*music.recent(), "duration"), (QStringList{"1:00:00", "1:05"}));
  EXPECT_EQ(inspectorRowValues(*music.playlists(), "count"), (QStringList{"21 трек", "0 треков"}));
  EXPECT_EQ(inspectorRowValues(*music.playlists(), "duration"), (QStringList{"1:23:00", ""}));

  NowPlayingLogic now;
  now.setState(&s);
  const PlaybackItem first{.id = "q1", .title = "Первый", .durationMs = 200000, .audioMediaID = "b1"};
  // The negative length tests the empty reading: the queue row shows "" and the player "0:00". The
  // first item's 200000 ms are 200 s, shown as "3:20".
  const PlaybackItem second{.id = "q2", .title = "Второй", .artist = "Группа", .durationMs = -5, .audioMediaID = "b2"};
  s.player()->setQueue({first, second});
  EXPECT_FALSE(now.hasItem());  // a queue without a current item shows nothing
  EXPECT_EQ(now.queue()->count(), 0);
  s.player()->setNowPlaying(first);
  EXPECT_EQ(inspectorRowValues(*now.queue(), "playing"), (QStringList{"true", "false"}));
  EXPECT_EQ(inspectorRowValues(*now.queue(), "duration"), (QStringList{"3:20", ""}));

  // Without a player, play-pause only flips the flag and the arrows do nothing.
  ASSERT_EQ(s.player()->playback(), nullptr);
  // The flag is set first so that the toggle has a known starting point and true can only come
  // from togglePlayPause().
  s.player()->setIsPlaying(false);
  now.togglePlayPause();
  EXPECT_TRUE(s.player()->isPlaying());
  now.next();
  now.previous();
  EXPECT_EQ(s.player()->nowPlaying()->id, "q1");
  // Unlike the arrows, choosing an item by its ID works without a player: it is found in the queue
  // and becomes the current one.
  now.playItem("q2");
  EXPECT_EQ(s.player()->nowPlaying()->id, "q2");
  EXPECT_EQ(now.durationMs(), 0);  // a negative length reads as none
  EXPECT_EQ(now.totalText(), "0:00");
}
