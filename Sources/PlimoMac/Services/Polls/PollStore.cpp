/*
 * Keeps polls in memory by id, fetches their server state and sends votes. A successful refresh or
 * vote goes through store(), which replaces the entry before it signals, so observers find the new
 * state. Both coroutines watch the store through a QPointer and touch no member after an await
 * once it is gone. A refused vote refreshes the poll first, so its outcome rests on newer state
 * where that can be had.
 */
#include "PlimoMac/Services/Polls/PollStore.h"

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoTransport/APIClient.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace plimo {

PollComposerTarget::PollComposerTarget(std::string kind, std::string contextID,
                                       std::function<void(const Poll&)> onCreate)
    : id(Uuid::random()), kind(std::move(kind)), contextID(std::move(contextID)), onCreate(std::move(onCreate)) {}

bool pollIsClosed(const Poll& poll, Date now) {
  if (poll.closed || poll.closed_at) return true;
  // A closing time that does not parse leaves the poll open; one equal to `now` closes it.
  const auto closesAt = SyncEngine::parseISO(poll.closes_at);
  return closesAt && *closesAt <= now;
}

bool pollIsClosed(const Poll& poll) {
  return pollIsClosed(poll, Date::fromUnixMilliseconds(appClock().wallNow().toMSecsSinceEpoch()));
}

PollStore& PollStore::shared() {
  // Never deleted, so the reference stays valid while other statics are destroyed at exit.
  static PollStore* store = new PollStore();
  return *store;
}

PollStore::PollStore(Clock* clock, QObject* parent) : QObject(parent), clock_(clock) {}

// The pointer leads into the map: adding other ids leaves it valid, but storing the same id again
// overwrites the poll it points to.
const Poll* PollStore::poll(const std::string& id) const {
  const auto it = polls_.find(id);
  return it == polls_.end() ? nullptr : &it->second;
}

void PollStore::setPoll(const std::string& id, Poll poll) { store(id, std::move(poll)); }

void PollStore::setComposer(std::optional<PollComposerTarget> target) {
  composer_ = std::move(target);
  emit composerChanged();
}

void PollStore::store(const std::string& id, Poll poll) {
  polls_[id] = std::move(poll);
  emit pollChanged(QString::fromStdString(id));
}

void PollStore::setBusy(const std::string& id, bool busy) {
  if (busy) {
    busy_.insert(id);
  } else {
    busy_.erase(id);
  }
  emit busyChanged();
}

Date PollStore::now() const {
  const Clock& clock = clock_ ? *clock_ : appClock();
  return Date::fromUnixMilliseconds(clock.wallNow().toMSecsSinceEpoch());
}

bool PollStore::isPollID(const std::string& id) {
  // Upper-case letters fail too, so an id has to be lower-cased before it gets here.
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The arguments are taken by value because the coroutine still needs them after it suspends.
QCoro::Task<> PollStore::refresh(std::string id, std::shared_ptr<APIClient> api) {
  if (!api || !isPollID(id)) co_return;
  QPointer<PollStore> self(this);
  std::optional<Poll> fetched;
  try {
    fetched = co_await api->poll(id);
  } catch (const APIError&) {
    co_return;  // the cache keeps its last state
  }
  if (!self) co_return;
  // An unchanged poll is not stored again, so its observers are not woken.
  if (const Poll* cached = poll(id); cached && *cached == *fetched) co_return;
  store(id, std::move(*fetched));
}

QCoro::Task<PollStore::VoteOutcome> PollStore::vote(std::string id, std::set<std::string> optionIDs,
                                                    std::shared_ptr<APIClient> api) {
  if (!api || !isPollID(id)) co_return VoteOutcome::failed;
  QPointer<PollStore> self(this);
  // Set only after the early return, so each path that marks the id and still has a store reaches
  // the matching reset below.
  setBusy(id, true);
  // std::set orders by byte, which for UTF-8 is code point order.
  std::vector<std::string> sorted(optionIDs.begin(), optionIDs.end());

  std::optional<Poll> accepted;
  bool refused = false;
  try {
    accepted = co_await api->votePoll(id, std::move(sorted));
  } catch (const APIError& e) {
    // Any other error leaves `refused` false and ends as `failed`, without a refresh.
    refused = e.kind() == APIError::Kind::badStatus && e.status() == 409;
  }
  // With the store gone there is nowhere to keep the poll, but an accepted vote is still reported
  // as such.
  if (!self) co_return accepted ? VoteOutcome::voted : VoteOutcome::failed;

  VoteOutcome outcome = VoteOutcome::failed;
  if (accepted) {
    store(id, std::move(*accepted));
    outcome = VoteOutcome::voted;
  } else if (refused) {
    // The refusal means closed or a locked quiz answer; the poll's fresh state
    // tells which. A failed refresh leaves the cached state (if any) to decide.
    co_await refresh(id, api);
    if (!self) co_return VoteOutcome::answerLocked;
    const Poll* current = poll(id);
    outcome = current && pollIsClosed(*current, now()) ? VoteOutcome::closed : VoteOutcome::answerLocked;
  }
  setBusy(id, false);
  co_return outcome;
}

QString PollStore::timeLeft(double seconds) {
  // Minutes rounded up; anything not above zero (NaN included) reads as one
  // minute, and values beyond the 64-bit range are held at its end.
  const double minutes = std::ceil(seconds / 60.0);
  std::int64_t m = 1;
  // Casting a double beyond the 64-bit range is undefined, so the limit sits just under 2^63,
  // about 9.223e18.
  if (minutes >= 9.2e18) {
    m = std::numeric_limits<std::int64_t>::max();
  } else if (minutes > 0) {
    m = static_cast<std::int64_t>(minutes);
  }
  const QString prefix = QStringLiteral("ещё ");
  if (m < 60) return prefix + QString::number(m) + QStringLiteral(" мин");
  if (m < 1440) {
    // Hours round to the nearest: 89 minutes give 1, 90 give 2, and 1439 give 24 hours, not a day.
    const std::int64_t h = std::llround(static_cast<double>(m) / 60.0);
    return prefix + QString::number(h) + QLatin1Char(' ') +
           Format::plural(h, QStringLiteral("час"), QStringLiteral("часа"), QStringLiteral("часов"));
  }
  // Days round the same way: 2159 minutes give 1, 2160 give 2.
  const std::int64_t d = std::llround(static_cast<double>(m) / 1440.0);
  return prefix + QString::number(d) + QLatin1Char(' ') +
         Format::plural(d, QStringLiteral("день"), QStringLiteral("дня"), QStringLiteral("дней"));
}

}  // namespace plimo
