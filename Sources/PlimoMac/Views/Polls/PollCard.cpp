/*
 * Decides what a poll card shows and carries its votes to the poll store. A snapshot gives the
 * card its key; from then on poll() prefers the store's entry under that key and falls back to the
 * snapshot, and the other getters are derived from that poll, the clock and the local ticks. Store
 * signals, local edits and finished votes come together in one changed signal, after which the
 * view reads everything anew. Requests run as coroutines: a refresh shows itself through the
 * store, while a vote also brings back an outcome that the card turns into an error line or a
 * toast.
 */
#include "PlimoMac/Views/Polls/PollCard.h"

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/UnicodeText.h"

#include <QGuiApplication>

#include <algorithm>

namespace plimo {

namespace pollcard {

// In a quiz with a known answer the right option is tested first, so it gets the online checkmark
// whether or not the user picked it; a wrong pick gets the xmark and the rest stay faint. A quiz
// whose answer is not known is drawn like an ordinary poll, with a checkmark on the user's own
// picks.
ResultLook resultLook(const Poll& poll, const std::string& optionID) {
  const bool chosen = std::find(poll.my_option_ids.begin(), poll.my_option_ids.end(), optionID) !=
                      poll.my_option_ids.end();
  if (poll.is_quiz && poll.correct_option_id) {
    if (*poll.correct_option_id == optionID) return {Tone::online, "checkmark"};
    if (chosen) return {Tone::danger, "xmark"};
    return {Tone::faint, ""};
  }
  return {Tone::accent, chosen ? "checkmark" : ""};
}

QString subtitle(const Poll& poll, bool closed, Date now) {
  QStringList parts;
  if (poll.is_quiz) parts << QStringLiteral("Викторина");
  parts << (poll.anonymous ? QStringLiteral("Анонимный опрос") : QStringLiteral("Открытый опрос"));
  // Closed wins over the time left; a closing time that does not parse adds no part at all.
  if (closed) {
    parts << QStringLiteral("завершён");
  } else if (const auto closesAt = SyncEngine::parseISO(poll.closes_at)) {
    parts << PollStore::timeLeft(closesAt->timeIntervalSince(now));
  }
  return parts.join(QStringLiteral(" · "));
}

QString votesText(std::int64_t count) {
  return QString::number(count) + QLatin1Char(' ') +
         Format::plural(count, QStringLiteral("голос"), QStringLiteral("голоса"), QStringLiteral("голосов"));
}

QString footer(const Poll& poll, bool closed, bool showResults) {
  if (showResults) return votesText(poll.voter_count);
  return closed ? QStringLiteral("Опрос завершён") : QStringLiteral("Голосуйте — узнаете результат");
}

// The clamp keeps the bar inside its row: 150 gives 1.0 and -5 gives 0.0.
double barFraction(std::int64_t percent) { return static_cast<double>(std::clamp<std::int64_t>(percent, 0, 100)) / 100.0; }

}  // namespace pollcard

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString toneName(pollcard::Tone tone) {
  switch (tone) {
    case pollcard::Tone::accent: return QStringLiteral("accent");
    case pollcard::Tone::online: return QStringLiteral("online");
    case pollcard::Tone::danger: return QStringLiteral("danger");
    case pollcard::Tone::faint: return QStringLiteral("faint");
  }
  return {};
}

}  // namespace

PollCardLogic::PollCardLogic(QObject* parent, PollStore* store, Clock* clock)
    : StateView(parent), store_(store ? store : &PollStore::shared()), clock_(clock) {
  // The store reports changes of other polls too, so the id is compared with this card's key,
  // which is lower-cased.
  connect(store_, &PollStore::pollChanged, this, [this](const QString& id) {
    if (key_ && id.toStdString() == *key_) emit changed();
  });
  connect(store_, &PollStore::busyChanged, this, &PollCardLogic::changed);
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      if (s == Qt::ApplicationActive) refresh();
    });
  }
}

// The client set by hand wins over the state's. With neither there is none, and refresh() then
// sends nothing.
std::shared_ptr<APIClient> PollCardLogic::api() const {
  if (client_) return client_;
  return state_ ? state_->api() : nullptr;
}

QVariantMap PollCardLogic::snapshotMap() const {
  QVariantList options;
  for (const auto& o : snapshot_.options) options.append(QVariantMap{{"id", qs(o.id)}, {"label", qs(o.label)}});
  return {{"pollId", qs(snapshot_.pollID)},
          {"question", qs(snapshot_.question)},
          {"mode", qs(snapshot_.mode)},
          {"options", options}};
}

// Missing keys read as empty strings and an empty option list, so an incomplete map still gives a
// snapshot.
void PollCardLogic::setSnapshotMap(const QVariantMap& map) {
  ChatPoll poll;
  poll.pollID = map.value("pollId").toString().toStdString();
  poll.question = map.value("question").toString().toStdString();
  poll.mode = map.value("mode").toString().toStdString();
  for (const QVariant& v : map.value("options").toList()) {
    const QVariantMap o = v.toMap();
    poll.options.push_back({o.value("id").toString().toStdString(), o.value("label").toString().toStdString()});
  }
  setSnapshot(std::move(poll));
}

void PollCardLogic::setSnapshot(ChatPoll snapshot) {
  // Setting an equal snapshot again must not lose the user's ticks or cause another request.
  if (snapshot == snapshot_) return;
  const auto previous = key_;
  snapshot_ = std::move(snapshot);
  // Lower-casing makes ids that differ only in case share one store entry. An id that fails the
  // check leaves no key, which keeps it out of every store call here.
  const std::string lowered = lowercased(snapshot_.pollID);
  key_ = PollStore::isPollID(lowered) ? std::optional(lowered) : std::nullopt;
  selected_.clear();
  emit changed();
  // A snapshot with new wording but the same id clears the ticks without asking the server again.
  if (key_ != previous) refresh();
}

Date PollCardLogic::now() const {
  const Clock& clock = clock_ ? *clock_ : appClock();
  return Date::fromUnixMilliseconds(clock.wallNow().toMSecsSinceEpoch());
}

bool PollCardLogic::loaded() const { return key_ && store_->poll(*key_); }

// Returns a copy, so a caller that reads several fields takes it once and works on one consistent
// poll.
Poll PollCardLogic::poll() const {
  if (key_) {
    if (const Poll* cached = store_->poll(*key_)) return *cached;
  }
  return Poll::fromSnapshot(snapshot_);
}

QString PollCardLogic::question() const { return qs(poll().question); }

QString PollCardLogic::subtitle() const { return loaded() ? pollcard::subtitle(poll(), closed(), now()) : QString(); }

bool PollCardLogic::multiple() const { return poll().isMultiple(); }
bool PollCardLogic::busy() const { return key_ && store_->isBusy(*key_); }
bool PollCardLogic::closed() const { return pollIsClosed(poll(), now()); }

// Having voted or being closed is not enough: the poll must also carry results. A closed poll
// without them keeps its plain option rows, and canVote() then refuses the taps.
bool PollCardLogic::showResults() const {
  const Poll p = poll();
  return p.results.has_value() && (closed() || p.hasVoted());
}

bool PollCardLogic::canVote() const { return !busy() && !closed() && !showResults(); }
// Busy is left out on purpose of this test: the button stays in place during a request and only
// its label changes.
bool PollCardLogic::showVoteButton() const { return !showResults() && multiple() && !closed(); }
QString PollCardLogic::voteLabel() const { return busy() ? QStringLiteral("Отправка…") : QStringLiteral("Голосовать"); }

QString PollCardLogic::explanation() const {
  const Poll p = poll();
  if (!showResults() || !p.is_quiz) return {};
  return qs(trimmed(p.explanation.value_or(""), TrimSet::whitespacesAndNewlines));
}

QString PollCardLogic::footer() const { return pollcard::footer(poll(), closed(), showResults()); }

// A quiz answer cannot be taken back, and neither can a vote in a closed poll.
bool PollCardLogic::showCancelVote() const {
  const Poll p = poll();
  return showResults() && p.hasVoted() && !p.is_quiz && !closed();
}

// The two kinds of row carry different keys: chosen, percentText, fraction, tone and mark exist
// only while results show, and ticks only appear before that.
QVariantList PollCardLogic::rows() const {
  const Poll p = poll();
  const bool results = showResults();
  const auto percents = results ? p.percents() : std::vector<std::int64_t>{};
  QVariantList out;
  for (std::size_t i = 0; i < p.options.size(); ++i) {
    const auto& option = p.options[i];
    QVariantMap row{{"id", qs(option.id)}, {"label", qs(option.label)}, {"result", results}};
    if (results) {
      // Shares are matched to options by position; with three options and two shares the third row
      // shows 0%.
      const std::int64_t percent = i < percents.size() ? percents[i] : 0;
      const auto look = pollcard::resultLook(p, option.id);
      const bool chosen =
          std::find(p.my_option_ids.begin(), p.my_option_ids.end(), option.id) != p.my_option_ids.end();
      row.insert("chosen", chosen);
      row.insert("percentText", QString::number(percent) + QLatin1Char('%'));
      row.insert("fraction", pollcard::barFraction(percent));
      row.insert("tone", toneName(look.tone));
      row.insert("mark", qs(look.mark));
      row.insert("tooltip", qs(option.label) + QStringLiteral(" — ") + pollcard::votesText(p.count(option.id)));
      row.insert("ticked", false);
    } else {
      row.insert("ticked", selected_.count(option.id) != 0);
      row.insert("tooltip", qs(option.label));
    }
    out.append(row);
  }
  return out;
}

void PollCardLogic::select(const QString& optionID) {
  if (!canVote()) return;
  const std::string id = optionID.toStdString();
  if (multiple()) {
    // erase() returns how many entries it removed, so 0 means the option was not ticked and it is
    // added instead.
    if (!selected_.erase(id)) selected_.insert(id);
    emit changed();
    return;
  }
  // With a single choice the tick and the vote are one step; the tick marks the row until the
  // outcome arrives.
  selected_ = {id};
  emit changed();
  vote(selected_);
}

void PollCardLogic::voteSelected() {
  if (busy() || selected_.empty()) return;
  vote(selected_);
}

// Withdrawing is a vote for no options, sent along the same path as any other vote.
void PollCardLogic::withdraw() {
  if (busy()) return;
  vote({});
}

void PollCardLogic::refresh() {
  if (!key_) return;
  const auto client = api();
  if (!client) return;
  spawn(this, [this, key = *key_, api = client](CancelToken) -> QCoro::Task<> {
    co_await store_->refresh(key, api);
  });
}

// Takes the ids by value, so clearing the ticks later cannot change what is being sent. The card
// and the state are held through weak pointers because either may be gone when the answer comes.
void PollCardLogic::vote(std::set<std::string> ids) {
  error_.clear();
  emit changed();
  QPointer<PollCardLogic> self(this);
  QPointer<AppState> state = state_;
  PollStore* store = store_;
  const auto key = key_;
  spawn(this, [self, state, store, key, client = api(), ids = std::move(ids)](CancelToken) -> QCoro::Task<> {
    // A poll id that is not one sends nothing and fails like a lost request.
    PollStore::VoteOutcome outcome = PollStore::VoteOutcome::failed;
    if (key) outcome = co_await store->vote(*key, ids, client);
    if (!self) co_return;
    // Only a failed request leaves an error line on the card; a closed poll and a locked quiz
    // answer are told in a toast, which needs a state.
    switch (outcome) {
      case PollStore::VoteOutcome::voted: break;
      case PollStore::VoteOutcome::failed: self->error_ = QStringLiteral("Не удалось проголосовать"); break;
      case PollStore::VoteOutcome::closed:
        if (state) state->navigation()->showToast(Toast{.title = "Опрос уже завершён", .problem = true});
        break;
      case PollStore::VoteOutcome::answerLocked:
        if (state) state->navigation()->showToast(Toast{.title = "Ответ в викторине изменить нельзя", .problem = true});
        break;
    }
    // The ticks go whatever the outcome, so after a failure the user picks again.
    self->selected_.clear();
    emit self->changed();
  });
}

}  // namespace plimo
