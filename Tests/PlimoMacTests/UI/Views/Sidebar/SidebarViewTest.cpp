// The sidebar's logic over a real application state: the chat list's
// filter and order, the requests entry, the stories strip's pull rule, the
// row values, the row context menu and its actions, and the account footer.

#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/Views/Sidebar/SidebarView.h"
#include "PlimoModels/Json.h"
#include "Support/ViewState.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>
#include <set>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

std::vector<std::string> ids(const std::vector<ChatThread>& threads) {
  std::vector<std::string> out;
  for (const ChatThread& thread : threads) out.push_back(thread.id.rawValue());
  return out;
}

std::vector<std::string> ids(const std::vector<const ChatThread*>& threads) {
  std::vector<std::string> out;
  for (const ChatThread* thread : threads) out.push_back(thread->id.rawValue());
  return out;
}

QStringList rowIDs(const KeyedListModel& model) {
  QStringList out;
  for (const QVariantMap& row : model.rows()) out << row.value("id").toString();
  return out;
}

QStringList rowIDs(const ChatRowsModel& model) { return model.keys(); }

ChatMessage lastMessage(const std::string& thread, MessageKind kind, bool mine, const std::string& body,
                        const std::string& sender = "u-dora") {
  ChatMessage m;
  m.id = MessageID("srv:" + thread);
  m.threadID = ThreadID(thread);
  m.kind = kind;
  m.isMine = mine;
  m.body = body;
  m.senderID = UserID(sender);
  m.state = DeliveryState::read;
  return m;
}

}  // namespace

TEST(Sidebar, ListShowsListedChatsPinnedFirstAndChannelsByActivity) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  // "peer:req" waits as a message request: the list leaves it out.
  auto threads = state.chatList()->threadRows();
  threads.push_back(ViewState::chat("peer:REQ", "Незнакомец", 1));
  state.chatList()->setThreads(threads);
  state.directory()->setRequests({ViewState::request("req", "Незнакомец")});

  // With channels the whole list goes by activity; then pinned chats lead.
  EXPECT_EQ(ids(state.chatList()->listedThreads()),
            (std::vector<std::string>{"peer:anna", "group:team", "channel:news", "peer:boris", "group:club",
                                      "notes:self"}));
  EXPECT_EQ(ids(sidebar::filteredRows(state, "")),
            (std::vector<std::string>{"peer:boris", "peer:anna", "group:team", "channel:news", "group:club",
                                      "notes:self"}));
}

// A chat the list holds twice, and a channel that also stands among the
// chats (an older version stored such a row after a send into the
// channel): each shows once, the channel as the channels slice has it, in
// every folder, and the list stays a well-formed model through it.
TEST(Sidebar, AChatListedTwiceOrAChannelAmongTheChatsShowsOnceAsItself) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  SidebarLogic sidebar;
  sidebar.setState(&state);
  QAbstractItemModelTester tester(const_cast<ChatRowsModel*>(&sidebar.rowsModel()),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  (void)sidebar.rowsModel().rows();
  const QStringList before = rowIDs(sidebar.rowsModel());

  auto threads = state.chatList()->threadRows();
  threads.push_back(ViewState::chat("channel:news", "Контакт", 1));
  threads.push_back(ViewState::chat("peer:anna", "Анна Петрова", 2));
  state.chatList()->setThreads(threads);

  const std::vector<std::string> listed = ids(state.chatList()->listedThreads());
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size()) << ::testing::PrintToString(listed);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "channel:news"), 1);
  EXPECT_EQ(rowIDs(sidebar.rowsModel()), before);
  const int news = static_cast<int>(rowIDs(sidebar.rowsModel()).indexOf("channel:news"));
  EXPECT_EQ(sidebar.rowsModel().get(news, "title").toString(), "Новости Plimo");
  EXPECT_EQ(sidebar.rowsModel().get(news, "kind").toString(), "channel");

  // A folder that takes channels, then back to every chat.
  ChatFolder channels("fchannels", "Каналы");
  channels.channels = true;
  state.folders()->setFolders({channels});
  state.folders()->setSelectedFolderID("fchannels");
  EXPECT_EQ(rowIDs(sidebar.rowsModel()), QStringList{"channel:news"});
  state.folders()->setSelectedFolderID(std::nullopt);
  EXPECT_EQ(rowIDs(sidebar.rowsModel()), before);
}

TEST(Sidebar, SearchMatchesTitlesOfEveryFolderIgnoringCaseAndOuterBlanks) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  auto threads = state.chatList()->threadRows();
  ChatThread handleOnly = ViewState::chat("peer:eve", "Ева", 2);
  handleOnly.handle = "kluber";  // holds the text, but not in its title
  threads.push_back(handleOnly);
  state.chatList()->setThreads(threads);
  state.folders()->setSelectedFolderID("fpeople");  // a folder that holds no groups

  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Blanks and tabs only: the list as without a search (the folder's chats).
      {" \t ", {"peer:boris", "peer:eve", "peer:anna"}},
      {"КЛУБ", {"group:club"}},
      {"\t клуб  ", {"group:club"}},
      {"kluber", {}},
      // A line break is not trimmed, so it matches nothing.
      {"клуб\n", {}},
      // Pinned first also among results.
      {"о", {"peer:boris", "peer:anna", "group:team", "channel:news"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(sidebar::filteredRows(state, c.query)), c.expected) << c.query;
}

TEST(Sidebar, FolderListPutsTheFoldersOwnPinsFirst) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  std::vector<ChatFolder> folders = state.folders()->folders();
  folders[0].pinned = {"group:club", "peer:anna"};  // anna is no group, but pinned chats belong
  state.folders()->setFolders(folders);
  state.folders()->setSelectedFolderID("fwork");
  EXPECT_EQ(ids(sidebar::filteredRows(state, "")),
            (std::vector<std::string>{"group:club", "peer:anna", "group:team"}));
}

TEST(Sidebar, RequestsEntryOnlyWithoutSearchInFoldersThatTakeNonContacts) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  SidebarLogic sidebar;
  sidebar.setState(&state);
  EXPECT_FALSE(sidebar.requestsEntry());  // nobody is waiting
  state.directory()->setRequests({ViewState::request("u-x", "Икс")});

  std::vector<ChatFolder> folders = state.folders()->folders();
  folders[1].nonContacts = true;
  state.folders()->setFolders(folders);
  struct Case {
    std::optional<std::string> folder;
    bool shown;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, true}, {"gone", true}, {"fpeople", true}, {"fwork", false}}) {
    state.folders()->setSelectedFolderID(c.folder);
    EXPECT_EQ(sidebar.requestsEntry(), c.shown) << c.folder.value_or("none");
  }
  state.folders()->setSelectedFolderID(std::nullopt);
  sidebar.setQuery(" ");
  EXPECT_FALSE(sidebar.requestsEntry());
  EXPECT_FALSE(sidebar.showsFolderTabs());
  EXPECT_EQ(sidebar.trailing(), "clear");
}

TEST(Sidebar, SearchFieldTrailingElement) {
  ViewState view;
  view.fillSample();
  SidebarLogic sidebar;
  sidebar.setState(&view.state());
  EXPECT_EQ(sidebar.trailing(), "shortcut");
  StoryItem item;
  view.state().stories()->setStoryItems({{"anna", {item}}});
  EXPECT_EQ(sidebar.trailing(), "stories");
  sidebar.setQuery("a");
  EXPECT_EQ(sidebar.trailing(), "clear");
}

TEST(Sidebar, NothingFoundOnlyForASearchThatListsNoChat) {
  ViewState view;
  view.fillSample();
  SidebarLogic sidebar;
  sidebar.setState(&view.state());
  struct Case {
    QString query;
    bool nothingFound;
  };
  // Blanks are no search: the list is the usual one, whatever it holds.
  const std::vector<Case> cases = {{"", false}, {" \t ", false}, {"клуб", false}, {"zzz", true}, {"клуб\n", true}};
  for (const Case& c : cases) {
    sidebar.setQuery(c.query);
    sidebar.rowsModel();  // the list as it is for this text
    EXPECT_EQ(sidebar.nothingFound(), c.nothingFound) << c.query.toStdString();
  }

  // An empty list without a search (a new user's) says nothing either.
  ViewState empty;
  SidebarLogic newUser;
  newUser.setState(&empty.state());
  for (const QString& query : {QString(), QStringLiteral("  ")}) {
    newUser.setQuery(query);
    EXPECT_EQ(newUser.rowsModel().count(), 0);
    EXPECT_FALSE(newUser.nothingFound()) << query.toStdString();
  }
}

TEST(Sidebar, StoriesStripFollowsThePull) {
  struct Case {
    double y;
    bool expanded;
    bool people;
    std::optional<bool> result;
  };
  const std::vector<Case> cases = {
      {37, false, true, true},   {36, false, true, std::nullopt}, {60, false, false, std::nullopt},
      {60, true, true, std::nullopt}, {-25, true, true, false},   {-24, true, true, std::nullopt},
      {-80, false, true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sidebar::storiesStripAfterScroll(c.y, c.expanded, c.people), c.result) << c.y << " " << c.expanded;
}

TEST(Sidebar, RowValues) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  state.messageState()->setMessages(ThreadID("group:team"), {lastMessage("group:team", MessageKind::voice, true, "")});
  state.messageState()->setMessages(ThreadID("peer:anna"), {lastMessage("peer:anna", MessageKind::text, true, "до встречи")});
  state.names()->setKnownNames({{"u-dora", "Дора Кузнецова"}});
  state.names()->noteVerified({{"peer:anna", true}, {"group:team", true}});
  StoryItem seen;
  seen.viewed = true;
  state.stories()->setStoryItems({{"boris", {seen}}});
  SidebarLogic sidebar;
  sidebar.setState(&state);

  const auto row = [&](const std::string& id) {
    for (const QVariantMap& r : sidebar.rowsModel().rows())
      if (r.value("id").toString() == QString::fromStdString(id)) return r;
    return QVariantMap();
  };
  // Somebody types in anna's chat: no ticks there; her badge follows the name.
  EXPECT_TRUE(row("peer:anna").value("typing").toBool());
  EXPECT_EQ(row("peer:anna").value("tick").toString(), "");
  EXPECT_TRUE(row("peer:anna").value("verified").toBool());
  EXPECT_FALSE(row("peer:anna").value("badgeLeading").toBool());
  // A group's own voice message: the icon, "Вы:" and the read tick.
  EXPECT_EQ(row("group:team").value("previewIcon").toString(), "mic");
  EXPECT_EQ(row("group:team").value("previewAuthor").toString(), "Вы:");
  EXPECT_EQ(row("group:team").value("tick").toString(), "read");
  EXPECT_TRUE(row("group:team").value("badgeLeading").toBool());
  EXPECT_TRUE(row("group:team").value("selected").toBool());
  // All stories seen: a neutral ring on the smaller avatar.
  EXPECT_EQ(row("peer:boris").value("storyRing").toInt(), 0);
  EXPECT_TRUE(row("peer:boris").value("hasRing").toBool());
  EXPECT_EQ(row("group:club").value("storyRing").toInt(), -1);
  // An empty preview keeps its line.
  EXPECT_EQ(row("notes:self").value("previewText").toString(), " ");

  // While the library shows, no row looks selected; a click returns to the chat.
  state.navigation()->setShowingLibrary(true);
  EXPECT_FALSE(row("group:team").value("selected").toBool());
  sidebar.select("peer:boris");
  EXPECT_FALSE(state.navigation()->showingLibrary());
  EXPECT_FALSE(state.navigation()->showingRequests());
  EXPECT_TRUE(row("peer:boris").value("selected").toBool());
}

TEST(Sidebar, GroupPreviewNamesTheSenderByFirstWord) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  state.names()->setKnownNames({{"u-dora", "Дора Кузнецова"}});
  state.messageState()->setMessages(ThreadID("group:team"), {lastMessage("group:team", MessageKind::text, false, "Привет")});
  const RowPreview preview = state.chatList()->rowPreview(*state.selectedThread());
  EXPECT_EQ(preview.author, "Дора");
  EXPECT_EQ(preview.text, "Привет");
  EXPECT_EQ(preview.tick, std::nullopt);
}

TEST(Sidebar, ContextMenuOffersWhatAppliesToTheChat) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  const auto thread = [&](const std::string& id) {
    for (const ChatThread& t : state.chatList()->listedThreads())
      if (t.id.rawValue() == id) return t;
    return ChatThread{};
  };

  const sidebar::RowMenu boris = sidebar::rowMenu(state, thread("peer:boris"));
  EXPECT_EQ(boris.pinTitle, "Открепить");
  EXPECT_EQ(boris.muteTitle, "Без звука");
  EXPECT_FALSE(boris.markRead);
  EXPECT_FALSE(boris.folderItems);
  ASSERT_EQ(boris.addToFolder.size(), 2u);
  EXPECT_EQ(boris.addToFolder[0].label, "💼 Работа");
  EXPECT_FALSE(boris.addToFolder[0].on);
  EXPECT_TRUE(boris.addToFolder[1].on);  // a contact (roster not loaded yet)

  state.folders()->setSelectedFolderID("fwork");
  const sidebar::RowMenu club = sidebar::rowMenu(state, thread("group:club"));
  EXPECT_EQ(club.muteTitle, "Включить уведомления");
  EXPECT_TRUE(club.markRead);
  EXPECT_TRUE(club.folderItems);
  EXPECT_EQ(club.folderPinTitle, "Закрепить в папке");
  EXPECT_TRUE(club.removeFromFolder);
  // A search lists chats the folder does not hold: nothing to remove there.
  EXPECT_FALSE(sidebar::rowMenu(state, thread("peer:anna")).removeFromFolder);

  state.folders()->setFolders({});
  state.folders()->setSelectedFolderID(std::nullopt);
  EXPECT_TRUE(sidebar::rowMenu(state, thread("peer:anna")).addToFolder.empty());
}

TEST(Sidebar, ContextMenuActionsChangeTheState) {
  ViewState view;
  // Signed in: the folders kept on this computer are that account's.
  view.state().folders()->loadLocalFolders("me", false);
  view.fillSample();
  AppState& state = view.state();
  SidebarLogic sidebar;
  sidebar.setState(&state);

  sidebar.togglePinned("peer:anna");
  sidebar.toggleMuted("peer:anna");
  EXPECT_TRUE(state.chatList()->threadRows()[0].isPinned);
  EXPECT_TRUE(state.chatList()->threadRows()[0].isMuted);
  sidebar.markRead("group:team");
  EXPECT_EQ(state.selectedThread()->unreadCount, 0);

  // Adding a person to "Работа", pinning it there, then taking it out again.
  sidebar.toggleInFolder("peer:anna", "fwork");
  EXPECT_EQ(state.folders()->folders()[0].include, (std::set<std::string>{"peer:anna"}));
  state.folders()->setSelectedFolderID("fwork");
  sidebar.togglePinInFolder("peer:anna");
  EXPECT_EQ(state.folders()->folders()[0].pinned, (std::vector<std::string>{"peer:anna"}));
  EXPECT_EQ(sidebar.contextMenu("peer:anna").value("folderPinTitle").toString(), "Открепить в папке");
  sidebar.removeFromFolder("peer:anna");
  EXPECT_FALSE(state.folders()->folderTakes(state.folders()->folders()[0], state.chatList()->threadRows()[0]));
  // "Убрать из папки" for a chat the folder does not hold never adds it.
  const auto before = state.folders()->folders();
  sidebar.removeFromFolder("peer:boris");
  EXPECT_EQ(state.folders()->folders(), before);
  // The folder edits are stored for the next start.
  const auto stored = json::tryParse(view.defaults().string(FoldersState::recordKey("me")).value_or("").toStdString());
  ASSERT_TRUE(stored && stored->contains("folders"));
  EXPECT_EQ((*stored)["folders"][0], state.folders()->folders()[0].json());
}

TEST(Sidebar, ListUpdatesRowByRowWithoutReset) {
  ViewState view;
  view.fillSample();
  SidebarLogic sidebar;
  sidebar.setState(&view.state());
  // Read as a list on screen reads them: rows never read are made when they are.
  (void)sidebar.rowsModel().rows();
  QSignalSpy resets(&sidebar.rowsModel(), &QAbstractItemModel::modelReset);
  QSignalSpy moves(&sidebar.rowsModel(), &QAbstractItemModel::rowsMoved);
  QSignalSpy changes(&sidebar.rowsModel(), &QAbstractItemModel::dataChanged);

  view.state().chatList()->setPinned(ThreadID("group:club"), true);
  EXPECT_EQ(rowIDs(sidebar.rowsModel()),
            (QStringList{"peer:boris", "group:club", "peer:anna", "group:team", "channel:news", "notes:self"}));
  view.state().chats()->setTypingThreads({});
  sidebar.setQuery("борис");
  EXPECT_EQ(rowIDs(sidebar.rowsModel()), QStringList{"peer:boris"});
  EXPECT_EQ(resets.count(), 0);
  EXPECT_GE(moves.count(), 1);
  EXPECT_GE(changes.count(), 1);
}

// Rows keep their values between refreshes unless something they show
// changed: after each change the list holds what a new sidebar would show,
// and only the rows the change touched are reported.
TEST(Sidebar, RowsAreMadeAgainOnlyWhenWhatTheyShowChanged) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  state.messageState()->setMessages(ThreadID("group:team"), {lastMessage("group:team", MessageKind::text, false, "Привет")});
  SidebarLogic sidebar;
  sidebar.setState(&state);
  (void)sidebar.rowsModel().rows();  // as a list on screen reads them
  QSignalSpy changes(&sidebar.rowsModel(), &QAbstractItemModel::dataChanged);

  const auto withTitle = [&](const std::string& id, const std::string& title) {
    auto threads = state.chatList()->threadRows();
    for (ChatThread& thread : threads)
      if (thread.id.rawValue() == id) thread.title = title;
    state.chatList()->setThreads(threads);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    QStringList changedRows;
  };
  const std::vector<Case> cases = {
      {"selection",
       [&] { state.navigation()->setSelectedThreadID(ThreadID("peer:boris")); },
       {"peer:boris", "group:team"}},
      {"library covers the selection", [&] { state.navigation()->setShowingLibrary(true); }, {"peer:boris"}},
      {"typing", [&] { state.chats()->setTypingThreads({ThreadID("group:club")}); }, {"peer:anna", "group:club"}},
      {"a chat's title", [&] { withTitle("group:club", "Клуб"); }, {"group:club"}},
      {"a new last message",
       [&] {
         state.messageState()->setMessages(ThreadID("peer:anna"),
                                           {lastMessage("peer:anna", MessageKind::voice, true, "")});
       },
       {"peer:anna"}},
      {"the group sender's name",
       [&] {
         state.names()->setKnownNames({{"u-dora", "Дора Кузнецова"}});
       },
       {"group:team"}},
      {"a verified mark",
       [&] {
         state.names()->noteVerified({{"peer:boris", true}});
       },
       {"peer:boris"}},
      {"the footer alone", [&] { state.setConnection(ConnectionState::offline); }, {}},
  };
  for (const Case& c : cases) {
    changes.clear();
    c.change();
    SidebarLogic fresh;
    fresh.setState(&state);
    EXPECT_EQ(sidebar.rowsModel().rows(), fresh.rowsModel().rows()) << c.what;
    QStringList changed;
    for (const auto& args : changes) changed << sidebar.rowsModel().get(args[0].toModelIndex().row(), "id").toString();
    changed.sort();
    QStringList expected = c.changedRows;
    expected.sort();
    EXPECT_EQ(changed, expected) << c.what;
  }
}

// Changes that come in one turn of the event loop (a switch of chats brings
// a burst of them) are gathered: the list is refreshed once, when the turn
// ends, and then holds what a new sidebar would show. Only the rows the burst
// changed in the end are reported, also when selections alone came.
TEST(Sidebar, ABurstOfChangesInOneTurnRefreshesTheListOnce) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  SidebarLogic sidebar;
  sidebar.setState(&state);
  (void)sidebar.rowsModel().rows();  // as a list on screen reads them
  QSignalSpy refreshed(&sidebar, &SidebarLogic::changed);
  QSignalSpy changes(sidebar.rows(), &QAbstractItemModel::dataChanged);

  const auto select = [&](const char* id) { state.navigation()->setSelectedThreadID(ThreadID(id)); };
  struct Case {
    const char* what;
    std::function<void()> burst;
    QStringList changedRows;
  };
  const std::vector<Case> cases = {
      {"selections alone", [&] { select("peer:boris"), select("peer:anna"), select("group:club"); },
       {"group:team", "group:club"}},
      {"a selection and back", [&] { select("peer:boris"), select("group:club"); }, {}},
      {"a selection among other changes",
       [&] {
         select("peer:boris");
         state.navigation()->setShowingLibrary(true);
         state.chats()->setTypingThreads({ThreadID("group:club")});
         auto threads = state.chatList()->threadRows();
         threads[0].title = "Анна К.";
         state.chatList()->setThreads(threads);
         state.setConnection(ConnectionState::offline);
         state.navigation()->setShowingLibrary(false);
       },
       {"group:club", "peer:boris", "peer:anna"}},
  };
  for (const Case& c : cases) {
    refreshed.clear();
    changes.clear();
    c.burst();
    EXPECT_EQ(refreshed.count(), 0) << c.what;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshed.count(), 1) << c.what;
    SidebarLogic fresh;
    fresh.setState(&state);
    EXPECT_EQ(sidebar.rows()->rows(), fresh.rowsModel().rows()) << c.what;
    QStringList changed;
    for (const auto& args : changes) changed << sidebar.rows()->get(args[0].toModelIndex().row(), "id").toString();
    changed.sort();
    QStringList expected = c.changedRows;
    expected.sort();
    EXPECT_EQ(changed, expected) << c.what;
  }
}

TEST(KeyedList, ReachesAnyTargetOrderThroughFineChanges) {
  KeyedListModel model({"id", "v"});
  const auto rows = [](const QStringList& ids, int v = 0) {
    QList<QVariantMap> out;
    for (const QString& id : ids) out.push_back({{"id", id}, {"v", v}});
    return out;
  };
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  const std::vector<QStringList> steps = {
      {"a", "b", "c", "d"}, {"d", "a", "c"}, {"c", "x", "d", "a", "y"}, {}, {"q"},
  };
  for (const QStringList& step : steps) {
    model.setRows(rows(step));
    EXPECT_EQ(rowIDs(model), step);
    EXPECT_EQ(model.rowCount(), step.size());
  }
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.setRows(rows({"q"}, 1));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.get(0, "v").toInt(), 1);
  EXPECT_EQ(resets.count(), 0);
}

// The chat list's model asks for a row's values only when the row is read,
// and reaches any order of keys by removals, moves and insertions (runs of
// them in one step), reporting only the rows named changed.
TEST(ChatRows, MakesRowsWhenReadAndFollowsAnyOrder) {
  QStringList made;
  QHash<QString, QVariantMap> values;
  ChatRowsModel model({"id", "v"}, [&](const QString& key) -> const QVariantMap& {
    made << key;
    auto& row = values[key];
    row = {{"id", key}, {"v", 1}};
    return row;
  });
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

  QStringList many;
  for (int i = 0; i < 5000; ++i) many << QString::number(i);
  QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
  model.setRows(many, {});
  EXPECT_EQ(inserts.count(), 1) << "a long first list goes in at once";
  made.clear();
  EXPECT_EQ(model.data(model.index(4321), Qt::UserRole + 2).toInt(), 1);
  EXPECT_EQ(made, QStringList{"4321"}) << "only the row read is made";

  const std::vector<QStringList> steps = {
      {"a", "b", "c", "d"},      {"d", "a", "c"}, {"c", "x", "d", "a", "y"}, {"c", "p", "q", "r", "y", "s"}, {},
      {"q"},                     {"a", "q", "b"},
  };
  for (const QStringList& step : steps) {
    model.setRows(step, {});
    EXPECT_EQ(model.keys(), step);
    EXPECT_EQ(model.rowCount(), step.size());
  }
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.setRows({"q", "a", "b"}, {"a"});
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  EXPECT_EQ(resets.count(), 0);
}

// A key given twice is one row, in its first place: as the first rows, as a
// row already there, and as a new one.
TEST(ChatRows, AKeyGivenTwiceIsOneRowInItsFirstPlace) {
  QHash<QString, QVariantMap> values;
  ChatRowsModel model({"id"}, [&](const QString& key) -> const QVariantMap& {
    auto& row = values[key];
    row = {{"id", key}};
    return row;
  });
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const std::vector<std::pair<QStringList, QStringList>> steps = {
      {{"a", "a", "b"}, {"a", "b"}},
      {{"a", "b", "a"}, {"a", "b"}},
      {{"b", "a", "b", "c"}, {"b", "a", "c"}},
      {{"c", "x", "b", "x", "c", "a"}, {"c", "x", "b", "a"}},
      {{"a", "a"}, {"a"}},
  };
  for (const auto& [given, shown] : steps) {
    model.setRows(given, {"a"});
    EXPECT_EQ(model.keys(), shown) << given.join(' ').toStdString();
    EXPECT_EQ(model.rowCount(), shown.size());
    EXPECT_EQ(model.count(), shown.size());
  }
}

TEST(AccountFooter, ConnectionLine) {
  struct Case {
    ConnectionState connection;
    std::int64_t catchingUp;
    QString text;
    Theme::Role dot;
  };
  const std::vector<Case> cases = {
      {ConnectionState::signedOut, 0, "не выполнен вход", Theme::Role::textTertiary},
      {ConnectionState::connecting, 3, "подключение…", Theme::Role::warning},
      {ConnectionState::online, 0, "в сети", Theme::Role::online},
      {ConnectionState::online, 1, "загружаю сообщения…", Theme::Role::online},
      {ConnectionState::offline, 0, "нет соединения", Theme::Role::textTertiary},
  };
  for (const Case& c : cases) {
    const auto line = sidebar::connectionLine(c.connection, c.catchingUp);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.dot, c.dot);
  }
}

TEST(AccountFooter, OwnBadgeAndOnlineDot) {
  ViewState view;
  AppState& state = view.state();
  SidebarLogic sidebar;
  sidebar.setState(&state);
  state.names()->noteVerified({{"peer:me", true}});
  // Not paired and no engine: no own id, no badge.
  EXPECT_FALSE(sidebar.selfVerified());
  // Paired without an engine (demonstration): the id looked up is "me".
  state.session()->setIsPaired(true);
  EXPECT_TRUE(sidebar.selfVerified());
  EXPECT_EQ(sidebar::ownUserID(nullptr, false), std::nullopt);

  state.setConnection(ConnectionState::connecting);
  EXPECT_FALSE(sidebar.selfOnline());
  EXPECT_EQ(sidebar.statusRole(), "warning");
  state.setConnection(ConnectionState::online);
  EXPECT_TRUE(sidebar.selfOnline());
}

TEST(AccountFooter, NewFolderOpensTheEditorOnAnUnsavedFolder) {
  ViewState view;
  view.fillSample();
  SidebarLogic sidebar;
  sidebar.setState(&view.state());
  sidebar.newFolder();
  const auto& editing = view.state().folders()->folderEditor();
  ASSERT_TRUE(editing.has_value());
  EXPECT_TRUE(editing->id.starts_with("f"));
  EXPECT_TRUE(editing->name.empty());
  EXPECT_FALSE(editing->hasInclusions());
  EXPECT_EQ(view.state().folders()->folders().size(), 2u);
  sidebar.showDevices();
  EXPECT_TRUE(view.state().navigation()->showingDevices());
}
