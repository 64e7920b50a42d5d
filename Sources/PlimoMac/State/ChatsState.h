#pragma once

// The chats slice of the application state: what the chats show of the
// people in them beside their messages — who is typing in which chat, who is
// online and when each was last seen — and what this computer tells about
// the user: whether they are at it (the engine's activity flag) and that
// they are typing. The operations are defined by topic:
//   ChatsState.cpp             construction, the published properties,
//                              sign-out
//   ChatsStatePresence.cpp     presence, typing and the status line
// User ids are the server's, as given. Published properties follow
// AppState's rule: a change signal after every write, also of an equal
// value. Main thread only.

#include "PlimoModels/Dates.h"
#include "PlimoModels/Identifiers.h"
#include "PlimoTransport/Async.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace plimo {

class AppState;

class ChatsState : public QObject {
  Q_OBJECT

 public:
  // Presence: checked every 5 s; absence reported after 30 s away; away after
  // 300 s without input.
  static constexpr std::chrono::milliseconds kPresenceTick{5000};
  static constexpr std::chrono::milliseconds kAwayReportAfter{30'000};
  static constexpr double kIdleSeconds = 300;
  // A peer's typing indicator lasts 6 s; the own typing signal goes out at
  // most every 3 s (one throttle for all chats).
  static constexpr std::chrono::milliseconds kTypingShown{6000};
  static constexpr std::chrono::milliseconds kTypingThrottle{3000};

  // `app` owns the slice.
  explicit ChatsState(AppState& app);
  ~ChatsState() override;

  // ======== published properties ========
  const std::set<ThreadID>& typingThreads() const { return typingThreads_; }
  void setTypingThreads(std::set<ThreadID> value);
  const std::map<UserID, bool>& presenceByUser() const { return presenceByUser_; }
  const std::map<std::string, Date>& lastSeenByUser() const { return lastSeenByUser_; }

  // ======== presence and typing (ChatsStatePresence.cpp) ========
  // Starts (or restarts) reporting whether the user is at this computer.
  void startPresenceMonitor();
  // A user's presence from the server; a known last-seen time stays when
  // none comes. The one-to-one chat with exactly that id shows it.
  void updatePresence(const std::string& userID, bool online, std::optional<Date> lastSeen);
  // The connection to the server dropped: presence is news of an open
  // connection, so nobody shows online until the server says so again (it
  // sends everyone's presence when the connection is back). Known last-seen
  // times stay.
  void connectionLost();
  // A peer's typing indicator in a chat, shown kTypingShown unless renewed.
  void setTyping(const ThreadID& thread, bool isTyping);
  // The user's draft in a chat changed: tells the peer they are typing.
  void draftChanged(const std::string& text, const ThreadID& thread);
  // The status line under a person's name ("в сети", "был(а) …").
  static std::string lastSeenText(bool online, std::optional<Date> lastSeen);

  // The signed-out account's typing and presence go.
  void forget();

 signals:
  void typingThreadsChanged();
  void presenceByUserChanged();
  void lastSeenByUserChanged();

 private:
  QCoro::Task<> presenceLoop(CancelToken cancel);
  bool userIsPresent();

  AppState& app_;
  std::set<ThreadID> typingThreads_;
  std::map<UserID, bool> presenceByUser_;
  std::map<std::string, Date> lastSeenByUser_;
  Job presenceTask_;
  std::map<ThreadID, Job> typingTimers_;
  std::optional<std::chrono::milliseconds> lastTypingSent_;
};

}  // namespace plimo
