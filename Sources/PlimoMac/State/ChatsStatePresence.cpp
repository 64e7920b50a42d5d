// Presence and typing: whether the user is at this computer (reported through
// the engine's activity flag), other users' online state and last-seen time,
// peers' typing indicators, and the user's own typing signal.

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/ChatsState.h"

#include <QDateTime>

#include <cmath>
#include <vector>

namespace plimo {

// ---- the user's own presence --------------------------------------------------------------

void ChatsState::startPresenceMonitor() {
  // Cancelling the old job first keeps two loops from reporting side by side. The away time is a
  // local of the loop, so a restart begins it anew.
  presenceTask_.cancel();
  presenceTask_ = spawn(this, [this](CancelToken cancel) -> QCoro::Task<> { co_await presenceLoop(cancel); });
}

// All three conditions must hold. Input 299 s ago still counts as present, input exactly 300 s ago
// no longer does.
bool ChatsState::userIsPresent() {
  AppPlatform& platform = *app_.environment().platform;
  return platform.isApplicationActive() && platform.hasVisibleMainWindow() &&
         platform.secondsSinceLastInput() < kIdleSeconds;
}

// Each pass compares the user's presence with the engine's flag and acts only when they differ, so
// a steady state sends nothing. A return is noticed at the next tick, an absence only after it has
// lasted. If input stops at 0 s, a pass first finds the user away between 300 and 305 s and the
// flag drops about 30 s later.
QCoro::Task<> ChatsState::presenceLoop(CancelToken cancel) {
  QPointer<ChatsState> self(this);
  // A restarted monitor waits the full time before it reports absence.
  std::optional<std::chrono::milliseconds> awaySince;
  while (self && !cancel.isCancelled()) {
    Clock& clock = *app_.environment().clock;
    const auto now = clock.monotonicNow();
    // Asked for in every pass, since the engine may change between ticks. Without one nothing is
    // reported, but the away time keeps running.
    SessionEngine* sync = app_.sync();
    if (userIsPresent()) {
      awaySince.reset();
      if (sync && !sync->userActive()) {
        sync->setUserActive(true);
        // The flag is set without a connection too; only the sending needs one.
        if (sync->isConnected()) sync->sendActivity();
      }
    } else {
      if (!awaySince) awaySince = now;
      if (now - *awaySince >= kAwayReportAfter && sync && sync->userActive()) {
        sync->setUserActive(false);
        if (sync->isConnected()) sync->sendActivity();
      }
    }
    co_await sleep(kPresenceTick, cancel, clock);
  }
}

// ---- other users ----------------------------------------------------------------------------

void ChatsState::updatePresence(const std::string& userID, bool online, std::optional<Date> lastSeen) {
  presenceByUser_[UserID(userID)] = online;
  emit presenceByUserChanged();
  if (lastSeen) {
    lastSeenByUser_[userID] = *lastSeen;
    emit lastSeenByUserChanged();
  }
  // The chat is found only under the id exactly as given.
  app_.chatList()->setOnline(ThreadID("peer:" + userID), online);
}

void ChatsState::connectionLost() {
  // The map is settled in full before any row changes, so a slot that runs on a row's change
  // already reads everyone as offline. One signal covers all the users.
  std::vector<UserID> wereOnline;
  for (const auto& [user, online] : presenceByUser_)
    if (online) wereOnline.push_back(user);
  if (wereOnline.empty()) return;
  for (const UserID& user : wereOnline) presenceByUser_[user] = false;
  emit presenceByUserChanged();
  for (const UserID& user : wereOnline) app_.chatList()->setOnline(ThreadID("peer:" + user.rawValue()), false);
}

void ChatsState::setTyping(const ThreadID& thread, bool isTyping) {
  // A renewal must stop the running timer: with signals at 0 s and 4 s, the first timer would
  // otherwise hide the indicator at 6 s instead of 10 s.
  if (const auto timer = typingTimers_.find(thread); timer != typingTimers_.end()) timer->second.cancel();
  if (!isTyping) {
    typingThreads_.erase(thread);
    emit typingThreadsChanged();
    return;
  }
  typingThreads_.insert(thread);
  emit typingThreadsChanged();
  typingTimers_[thread] = spawn(this, [this, thread](CancelToken cancel) -> QCoro::Task<> {
    QPointer<ChatsState> self(this);
    Clock& clock = *app_.environment().clock;
    const bool elapsed = co_await sleep(kTypingShown, cancel, clock);
    // Only a sleep that ran its full time may hide the indicator; a cancelled one belongs to a
    // signal that was renewed or ended.
    if (!self || !elapsed || cancel.isCancelled()) co_return;
    typingThreads_.erase(thread);
    emit typingThreadsChanged();
  });
}

// ---- the user's own typing ------------------------------------------------------------------

void ChatsState::draftChanged(const std::string& text, const ThreadID& thread) {
  const auto now = app_.environment().clock->monotonicNow();
  SessionEngine* sync = app_.sync();
  const bool mayTell = sync && thread.isPeer() && sync->isConnected();
  if (text.empty()) {
    // An emptied draft clears the throttle, so the next text typed is told at once.
    lastTypingSent_.reset();
    if (mayTell) sync->typing(thread, false);
    return;
  }
  // One throttle for all chats; it runs even when nothing can be sent.
  if (lastTypingSent_ && now - *lastTypingSent_ <= kTypingThrottle) return;
  // The limit itself is still held back: after a signal at 10000 ms, a change at 13000 ms is
  // dropped and one at 13001 ms goes out.
  lastTypingSent_ = now;
  if (mayTell) sync->typing(thread, true);
}

// ---- the status line ------------------------------------------------------------------------

std::string ChatsState::lastSeenText(bool online, std::optional<Date> lastSeen) {
  if (online) return "в сети";
  if (!lastSeen) return "был(а) недавно";
  const Date now = Date::fromUnixMilliseconds(appClock().wallNow().toMSecsSinceEpoch());
  // Part minutes are cut off, so 59 min 59 s counts as 59, and a time ahead of this clock falls
  // below 1. Elapsed time is tested before the calendar day: seen at 23:50 and read at 00:10 gives
  // 20 minutes, not yesterday.
  const auto minutes = static_cast<long long>(std::trunc(now.timeIntervalSince(*lastSeen) / 60.0));
  if (minutes < 1) return "был(а) только что";
  if (minutes < 60) return "был(а) " + std::to_string(minutes) + " мин назад";

  const QTimeZone zone = appTimeZone();
  const QDateTime seen = QDateTime::fromMSecsSinceEpoch(lastSeen->unixMilliseconds(), zone);
  // Both dates are taken in the same zone; otherwise a time near midnight could land on the wrong
  // day.
  const QDate today = QDateTime::fromMSecsSinceEpoch(now.unixMilliseconds(), zone).date();
  const std::string clock = seen.toString(QStringLiteral("HH:mm")).toStdString();
  if (seen.date() == today) return "был(а) в " + clock;
  if (seen.date() == today.addDays(-1)) return "был(а) вчера в " + clock;
  return "был(а) " + Format::rowTime(*lastSeen, now).toStdString();
}

}  // namespace plimo
