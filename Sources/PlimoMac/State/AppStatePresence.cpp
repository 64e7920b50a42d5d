// Presence and typing: whether the user is at this computer (reported through
// the engine's activity flag), other users' online state and last-seen time,
// peers' typing indicators, and the user's own typing signal.

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"

#include <QDateTime>

#include <cmath>

namespace plimo {

// ---- the user's own presence --------------------------------------------------------------

void AppState::startPresenceMonitor() {
  // The old loop is cancelled first, so that two monitors do not report side by side.
  presenceTask_.cancel();
  presenceTask_ = spawn(this, [this](CancelToken cancel) -> QCoro::Task<> { co_await presenceLoop(cancel); });
}

bool AppState::userIsPresent() {
  // All three must hold: the application is active, a main window is visible, and the last input
  // is less than kIdleSeconds ago.
  return env_.platform->isApplicationActive() && env_.platform->hasVisibleMainWindow() &&
         env_.platform->secondsSinceLastInput() < kIdleSeconds;
}

QCoro::Task<> AppState::presenceLoop(CancelToken cancel) {
  QPointer<AppState> self(this);
  // A restarted monitor waits the full time before it reports absence.
  std::optional<std::chrono::milliseconds> awaySince;
  // Checked again after each sleep, before any member is touched, because the state may have been
  // destroyed or the monitor restarted meanwhile.
  while (self && !cancel.isCancelled()) {
    Clock& clock = *env_.clock;
    const auto now = clock.monotonicNow();
    if (userIsPresent()) {
      awaySince.reset();
      // Return is reported at the first tick that sees it, and only when the flag changes. The
      // flag is set even while disconnected; the message goes out just when there is a connection.
      if (sync_ && !sync_->userActive()) {
        sync_->setUserActive(true);
        if (sync_->isConnected()) sync_->sendActivity();
      }
    } else {
      // The first absent tick starts the count, and absence is reported once kAwayReportAfter has
      // passed since then. Any present tick in between resets it, so short absences go unreported.
      if (!awaySince) awaySince = now;
      if (now - *awaySince >= kAwayReportAfter && sync_ && sync_->userActive()) {
        sync_->setUserActive(false);
        if (sync_->isConnected()) sync_->sendActivity();
      }
    }
    co_await sleep(kPresenceTick, cancel, clock);
  }
}

// ---- other users ----------------------------------------------------------------------------

void AppState::updatePresence(const std::string& userID, bool online, std::optional<Date> lastSeen) {
  presenceByUser_[UserID(userID)] = online;
  emit presenceByUserChanged();
  // Without a last-seen time the one known before is kept.
  if (lastSeen) {
    lastSeenByUser_[userID] = *lastSeen;
    emit lastSeenByUserChanged();
  }
  // The chat is found only under the id exactly as given.
  if (const auto row = threads_->indexOf(ThreadID("peer:" + userID))) {
    ChatThread thread = threads_->at(*row);
    thread.isOnline = online;
    threads_->update(*row, std::move(thread));
    emit threadsChanged();
  }
}

void AppState::setTyping(const ThreadID& thread, bool isTyping) {
  // The earlier countdown has to end here, or it would hide an indicator that a newer signal has
  // just renewed.
  if (const auto timer = typingTimers_.find(thread); timer != typingTimers_.end()) timer->second.cancel();
  if (!isTyping) {
    typingThreads_.erase(thread);
    emit typingThreadsChanged();
    return;
  }
  typingThreads_.insert(thread);
  emit typingThreadsChanged();
  // The indicator goes out by itself after kTypingShown, in case no stop signal ever comes.
  typingTimers_[thread] = spawn(this, [this, thread](CancelToken cancel) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    Clock& clock = *env_.clock;
    const bool elapsed = co_await sleep(kTypingShown, cancel, clock);
    // Only a full, uncancelled wait may clear the indicator; a cancelled one has been replaced or
    // is no longer needed.
    if (!self || !elapsed || cancel.isCancelled()) co_return;
    typingThreads_.erase(thread);
    emit typingThreadsChanged();
  });
}

// ---- the user's own typing ------------------------------------------------------------------

void AppState::draftChanged(const std::string& text, const ThreadID& thread) {
  const auto now = env_.clock->monotonicNow();
  const bool mayTell = sync_ && thread.isPeer() && sync_->isConnected();
  if (text.empty()) {
    // Emptying the draft also resets the throttle, so the next typed character is signalled at
    // once.
    lastTypingSent_.reset();
    if (mayTell) sync_->typing(thread, false);
    return;
  }
  // One throttle for all chats; it runs even when nothing can be sent.
  if (lastTypingSent_ && now - *lastTypingSent_ <= kTypingThrottle) return;
  lastTypingSent_ = now;
  if (mayTell) sync_->typing(thread, true);
}

// ---- the status line ------------------------------------------------------------------------

std::string AppState::lastSeenText(bool online, std::optional<Date> lastSeen) {
  if (online) return "в сети";
  if (!lastSeen) return "был(а) недавно";
  const Date now = Date::fromUnixMilliseconds(appClock().wallNow().toMSecsSinceEpoch());
  // Part minutes are cut off: 59 seconds give 0 and 119 give 1. A last-seen time ahead of this
  // clock gives zero or less and reads as just now.
  const auto minutes = static_cast<long long>(std::trunc(now.timeIntervalSince(*lastSeen) / 60.0));
  if (minutes < 1) return "был(а) только что";
  if (minutes < 60) return "был(а) " + std::to_string(minutes) + " мин назад";

  const QTimeZone zone = appTimeZone();
  const QDateTime seen = QDateTime::fromMSecsSinceEpoch(lastSeen->unixMilliseconds(), zone);
  // From an hour on, calendar days in the application's time zone decide, not elapsed hours: seen
  // at 23:30 and read at 00:45 is 75 minutes, yet it shows as yesterday.
  const QDate today = QDateTime::fromMSecsSinceEpoch(now.unixMilliseconds(), zone).date();
  const std::string clock = seen.toString(QStringLiteral("HH:mm")).toStdString();
  if (seen.date() == today) return "был(а) в " + clock;
  if (seen.date() == today.addDays(-1)) return "был(а) вчера в " + clock;
  return "был(а) " + Format::rowTime(*lastSeen, now).toStdString();
}

}  // namespace plimo
