#pragma once

// The history slice of the application state: how much of each chat's
// history is in memory. A chat's newest page is read from the store when it
// is first shown, older pages as it scrolls up (until the store has no
// more); once the user has left it, its loaded history is let go after a
// while off screen (the chats off screen and since when, the chats left
// last, the timer of the next release). The lists themselves are the
// messages slice's. Defined in HistoryState.cpp. Main thread only.

#include "PlimoModels/ChatModels.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>

namespace plimo {

class AppState;

class HistoryState : public QObject {
  Q_OBJECT

 public:
  // A chat off screen keeps its loaded history this long, and the chats
  // left last keep theirs for a quick way back.
  static constexpr std::chrono::milliseconds kHistoryKeptOffScreen{60'000};
  static constexpr std::size_t kLeftChatsKept = 2;
  // Messages read per page of older history.
  static constexpr std::int64_t kOlderPage = 80;

  // `app` owns the slice.
  explicit HistoryState(AppState& app);

  // The navigation slice calls these around a change of the open chat: the
  // chat about to open gets its newest page read from the store (a listed
  // chat without a loaded list), and the one left starts its time off screen.
  void chatOpening(const ThreadID& thread);
  // The selection moved on from `left` (none when nothing was open).
  void selectionMoved(const std::optional<ThreadID>& left);
  // The chat's list is off screen from now: left, or loaded while another
  // chat is open.
  void historyOffScreen(const ThreadID& thread);
  // Forgets what is known of the histories (those off screen, the chats
  // without older messages) and stops the timer of the next release.
  void forget();

  // True when older messages were put in front of the chat's list.
  bool loadOlder(const ThreadID& thread);
  // The chats whose store holds nothing older than their list.
  const std::set<ThreadID>& historyExhausted() const { return historyExhausted_; }
  // The chat's list starts again from the store's newest page: older pages
  // may be there again.
  void resetPaging(const ThreadID& thread) { historyExhausted_.erase(thread); }

 private:
  void forgetOffScreenHistories();
  // The next release runs at `due` (monotonic time) or before.
  void scheduleRelease(std::chrono::milliseconds due);
  // Lets go of the histories off screen for long enough, and waits for the
  // next ones.
  void releaseOffScreenHistories();
  // Drops a chat's loaded history, its newest message kept for its row;
  // false (and nothing dropped) while the store could not give all of it back.
  bool releaseHistory(const ThreadID& thread);

  AppState& app_;
  // Chats with a loaded list that is not on screen, and since when (the
  // clock's monotonic time); the chats left last, the latest first; the
  // timer of the next release (0 for none) and when it fires.
  std::map<ThreadID, std::chrono::milliseconds> offScreenSince_;
  std::deque<ThreadID> leftChats_;
  std::uint64_t releaseTimer_ = 0;
  std::chrono::milliseconds releaseDue_{0};
  std::set<ThreadID> historyExhausted_;
};

}  // namespace plimo
