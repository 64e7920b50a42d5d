/*
 * Builds an AppState on private files and fills it with chats. The constructor points an
 * AppEnvironment at the fixture's own settings, clock, platform and avatar cache, all of them
 * members, then hands it to the state, so those members must exist before the state and outlive
 * it. The destructor ends the state first and then empties the process-wide music library. Sample
 * chats are dated from a fixed time, the one the clock starts at, so their ages come out the same
 * on each run.
 */
#include "ViewState.h"

#include "PlimoMac/Services/Music/MusicLibrary.h"

#include "TestMain/TestPaths.h"

namespace plimo::test {

namespace {
// The clock starts here and chat() counts back from here, so moving the clock later does not
// change the activity time chat() gives.
const QDateTime kNow(QDate(2026, 9, 29), QTime(13, 0), Qt::UTC);
}

ViewState::ViewState()
    : folder_(outputDir() + QStringLiteral("/view-state-XXXXXX")),
      clock_(kNow),
      defaults_(folder_.filePath(QStringLiteral("Plimo.conf"))),
      avatars_(folder_.filePath(QStringLiteral("avatars"))) {
  AppEnvironment env(ServerConfig(QUrl("http://127.0.0.1:9/v1"), QUrl("ws://127.0.0.1:9/v1/ws")));
  env.secrets = secrets();
  env.storeDirectory = (folder_.path() + QStringLiteral("/data/PlimoMac")).toStdString();
  env.mediaFolder = folder_.filePath(QStringLiteral("media"));
  env.defaults = &defaults_;
  env.clock = &clock_;
  env.platform = &platform_;
  env.avatars = &avatars_;
  state_ = std::make_unique<AppState>(std::move(env));
}

ViewState::~ViewState() {
  state_.reset();
  // The process has one music library: playlists a view was shown must not
  // appear in the next test's views.
  MusicLibrary::shared().setPlaylists({});
}

SecretStore ViewState::secrets() const { return SecretStore((folder_.path() + QStringLiteral("/data")).toStdString()); }

ChatThread ViewState::chat(const std::string& id, const std::string& title, double minutesAgo, std::int64_t unread,
                           bool muted, bool pinned) {
  ChatThread thread;
  thread.id = ThreadID(id);
  // An id without one of these three prefixes, such as "peer:anna", becomes a peer chat.
  thread.kind = id.starts_with("group:")     ? ThreadKind::group
                : id.starts_with("channel:") ? ThreadKind::channel
                : id.starts_with("notes:")   ? ThreadKind::notes
                                             : ThreadKind::peer;
  thread.title = title;
  // Seconds count from the epoch: 3 minutes ago gives 12:57 UTC, and 60 * 26 minutes gives 11:00
  // the day before.
  thread.lastActivity = Date::sinceUnixEpoch(static_cast<double>(kNow.toSecsSinceEpoch()) - minutesAgo * 60);
  thread.unreadCount = unread;
  thread.isMuted = muted;
  thread.isPinned = pinned;
  return thread;
}

RosterEntryDTO ViewState::request(const std::string& userID, const std::string& name) {
  RosterEntryDTO entry;
  entry.peer_user_id = userID;
  // An empty name leaves display_name unset, so the entry carries the user id alone.
  if (!name.empty()) entry.display_name = name;
  return entry;
}

void ViewState::fillSample() {
  AppState& s = state();
  s.session()->setSelfDisplayName("Алиса Смирнова");
  s.session()->setIsPaired(true);
  s.setConnection(ConnectionState::online);
  ChatThread anna = chat("peer:anna", "Анна Петрова", 3, 2);
  anna.isOnline = true;
  anna.lastMessagePreview = "Увидимся вечером?";
  ChatThread team = chat("group:team", "Команда Plimo", 20, 14);
  team.lastMessagePreview = "Релиз в пятницу";
  ChatThread boris = chat("peer:boris", "Борис", 60 * 26, 0, false, true);
  boris.lastMessagePreview = "Спасибо!";
  ChatThread club = chat("group:club", "Лыжный клуб", 60 * 24 * 3, 5, true);
  club.lastMessagePreview = "Сбор в 8:00";
  ChatThread notes = chat("notes:self", "Заметки", 60 * 24 * 10);
  notes.lastMessagePreview = "";
  s.chatList()->setThreads({anna, team, boris, club, notes});
  ChatThread news = chat("channel:news", "Новости Plimo", 45, 1);
  news.lastMessagePreview = "Вышло обновление";
  s.channels()->setChannelThreads({news});
  s.chats()->setTypingThreads({ThreadID("peer:anna")});
  s.navigation()->setSelectedThreadID(ThreadID("group:team"));
  ChatFolder work("fwork", "Работа", std::string("\U0001F4BC"));
  work.groups = true;
  ChatFolder people("fpeople", "Люди");
  people.contacts = true;
  s.folders()->setFolders({work, people});
  // The sample has no requests and no stories.
  s.directory()->setRequests({});
  s.stories()->setStoryItems({});
  s.stories()->setStoryPeople({});
}

}  // namespace plimo::test
