#pragma once

// The view logic of the poll card: one poll or quiz inside a message bubble
// or a channel post, with its options (choices to tick, or results with
// shares and quiz marks), the vote button of a multiple-choice poll, the
// quiz explanation, the error line and the footer.
//
// The card starts from the snapshot its message carries and shows the poll
// store's state as soon as the store holds it; it refreshes that state when
// it gets its snapshot and whenever the application becomes active. A poll id
// that could name anything but one poll (the id comes from a peer) is never
// sent: the card then shows the snapshot and a vote fails.
//
// PollCard.qml lays it out; everything it shows is decided here.

#include "PlimoMac/Services/Polls/PollStore.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoModels/Dates.h"
#include "PlimoModels/Poll.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace plimo {

class APIClient;
class Clock;

namespace pollcard {

// How a result row is drawn: the colour of its mark and share bar, and its
// mark ("checkmark", "xmark" or none).
enum class Tone { accent, online, danger, faint };
struct ResultLook {
  Tone tone = Tone::accent;
  std::string mark;
};
ResultLook resultLook(const Poll& poll, const std::string& optionID);

// "Викторина · Анонимный опрос · ещё 2 дня", "Открытый опрос · завершён".
QString subtitle(const Poll& poll, bool closed, Date now);
// "Голосуйте — узнаете результат", "Опрос завершён", or "12 голосов".
QString footer(const Poll& poll, bool closed, bool showResults);
// "12 голосов": the count and its word.
QString votesText(std::int64_t count);
// The share bar's part of the row: the percentage held to [0, 100], over 100.
double barFraction(std::int64_t percent);

}  // namespace pollcard

class PollCardLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(PollCardLogic)
  // {pollId, question, mode, options: [{id, label}]}: the poll its message carries.
  Q_PROPERTY(QVariantMap snapshot READ snapshotMap WRITE setSnapshotMap NOTIFY changed)

  Q_PROPERTY(QString question READ question NOTIFY changed)
  // Empty until the store holds the poll.
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  // [{id, label, ticked, chosen, result, percentText, fraction, tone, mark, tooltip}]
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool multiple READ multiple NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool canVote READ canVote NOTIFY changed)
  Q_PROPERTY(bool showResults READ showResults NOTIFY changed)
  Q_PROPERTY(bool showVoteButton READ showVoteButton NOTIFY changed)
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
  Q_PROPERTY(QString voteLabel READ voteLabel NOTIFY changed)
  // The trimmed explanation while its box shows; empty otherwise.
  Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString footer READ footer NOTIFY changed)
  Q_PROPERTY(bool showCancelVote READ showCancelVote NOTIFY changed)

 public:
  // `store` and `clock` default to the shared store and the app clock.
  explicit PollCardLogic(QObject* parent = nullptr, PollStore* store = nullptr, Clock* clock = nullptr);

  // The server client to use instead of the state's (tests).
  void setClient(std::shared_ptr<APIClient> client) { client_ = std::move(client); }

  QVariantMap snapshotMap() const;
  void setSnapshotMap(const QVariantMap& map);
  void setSnapshot(ChatPoll snapshot);

  // The store key: the poll id lower-cased, or none when it is not a
  // plain poll id.
  const std::optional<std::string>& key() const { return key_; }
  bool loaded() const;
  // The store's state, else the snapshot's.
  Poll poll() const;

  QString question() const;
  QString subtitle() const;
  QVariantList rows() const;
  bool multiple() const;
  bool busy() const;
  bool closed() const;
  bool canVote() const;
  bool showResults() const;
  bool showVoteButton() const;
  bool hasSelection() const { return !selected_.empty(); }
  QString voteLabel() const;
  QString explanation() const;
  QString error() const { return error_; }
  QString footer() const;
  bool showCancelVote() const;

  // Ticks an option of a multiple-choice poll, or votes for it in any other.
  Q_INVOKABLE void select(const QString& optionID);
  // The vote button: sends the ticked options.
  Q_INVOKABLE void voteSelected();
  // "Отменить голос".
  Q_INVOKABLE void withdraw();
  // Asks the server for the poll again (also when a state is set).
  Q_INVOKABLE void refresh() override;

 private:
  void vote(std::set<std::string> ids);
  Date now() const;

  std::shared_ptr<APIClient> api() const;

  std::shared_ptr<APIClient> client_;
  PollStore* store_;
  Clock* clock_;
  ChatPoll snapshot_;
  std::optional<std::string> key_;
  std::set<std::string> selected_;
  QString error_;
};

}  // namespace plimo
