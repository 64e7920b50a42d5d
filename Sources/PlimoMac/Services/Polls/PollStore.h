#pragma once

// The app's one cache of the server's state of polls and quizzes, and the one
// place that votes. A chat message or channel post carries only a poll's
// snapshot; votes, results, the user's own choice and closing live on the
// server and are fetched into this cache by poll id.
//
// Keys are poll ids lower-cased by the callers (the card, the composer); the
// store keeps the id it is given. Entries are replaced by newer states and
// never removed. Main thread only.

#include "PlimoModels/Dates.h"
#include "PlimoModels/Poll.h"
#include "PlimoModels/Uuid.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace plimo {

class APIClient;
class Clock;

// What the poll composer creates a poll for: a group or a channel, and what
// to do with the created poll (send it into the group, publish it in a post).
struct PollComposerTarget {
  PollComposerTarget(std::string kind, std::string contextID, std::function<void(const Poll&)> onCreate);

  Uuid id;                 // fresh for every target; the sheet is keyed by it
  std::string kind;        // "group" or "channel", sent as the poll's context kind
  std::string contextID;   // the group or channel id
  std::function<void(const Poll&)> onCreate;
};

// Whether the poll no longer takes votes at `now`: closed, or a closing time
// recorded, or a closing time that parses and is not later than `now`.
bool pollIsClosed(const Poll& poll, Date now);
// The same at the app clock's now.
bool pollIsClosed(const Poll& poll);

class PollStore : public QObject {
  Q_OBJECT
 public:
  enum class VoteOutcome {
    answerLocked,  // refused (409) while the poll is still open: a quiz answer cannot change
    closed,        // refused (409) and the poll is closed
    voted,         // accepted; the cache holds the poll as the server returned it
    failed,        // no server client, or any other failure
  };

  // The store of the process, made on first use, on the app clock.
  static PollStore& shared();
  // `clock` tells "now" for the closing rule; nullptr means the app clock.
  explicit PollStore(Clock* clock = nullptr, QObject* parent = nullptr);

  const std::map<std::string, Poll>& polls() const { return polls_; }
  // The cached state under `id`, if any.
  const Poll* poll(const std::string& id) const;
  // Stores a poll under `id` (the composer's created polls, demo content).
  void setPoll(const std::string& id, Poll poll);

  // Ids of polls whose vote request is running.
  const std::set<std::string>& busy() const { return busy_; }
  bool isBusy(const std::string& id) const { return busy_.count(id) != 0; }

  // While it holds a target the composer sheet is shown for it.
  const std::optional<PollComposerTarget>& composer() const { return composer_; }
  void setComposer(std::optional<PollComposerTarget> target);

  // Fetches one poll and stores it when it differs from the cached state.
  // Without a client, for an id that is not a poll id, or on any failure,
  // nothing changes.
  QCoro::Task<> refresh(std::string id, std::shared_ptr<APIClient> api);

  // Sends the user's choice for one poll (sorted by code point); an empty set
  // withdraws the vote. `id` is in busy() from the request until the return.
  // An id that is not a poll id fails without a request.
  QCoro::Task<VoteOutcome> vote(std::string id, std::set<std::string> optionIDs, std::shared_ptr<APIClient> api);

  // A poll id as the server makes them (lower-case letters, digits, "-" and
  // "_", at most 64). Ids arrive from peers inside messages; any other text
  // is never put into a request.
  static bool isPollID(const std::string& id);

  // "ещё 5 мин", "ещё 2 часа", "ещё 21 день": the time until a poll closes.
  static QString timeLeft(double seconds);

 signals:
  // The entry under `id` was stored (also when a vote stores the same state).
  void pollChanged(const QString& id);
  void busyChanged();
  void composerChanged();

 private:
  void store(const std::string& id, Poll poll);
  void setBusy(const std::string& id, bool busy);
  Date now() const;

  Clock* clock_;
  std::map<std::string, Poll> polls_;
  std::set<std::string> busy_;
  std::optional<PollComposerTarget> composer_;
};

}  // namespace plimo
