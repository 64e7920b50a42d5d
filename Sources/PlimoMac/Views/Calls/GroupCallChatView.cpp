/*
 * Feeds a group chat with its call bar, the cards of live and past calls among the messages, and
 * the service lines. refresh() derives the group from the thread id and subscribes to the state's
 * call manager, whose changes lead back to an update. The getters then look up the group's entries
 * on the state's call board at each read, and answer with empty values when the thread is no
 * group. Message times from the attached rows decide where a card stands. The join actions go to
 * the manager, with a name for the group.
 */
#include "PlimoMac/Views/Calls/GroupCallChatView.h"

#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Calls/CallText.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Conversation/MessageRows.h"

namespace plimo {

namespace {

QString chatText(const std::string& value) { return QString::fromStdString(value); }

// Seconds from the reference date, the same base clockSince() subtracts from; a missing date
// becomes a null variant, which the clock shows as "0:00".
QVariant secondsOrNull(const std::optional<Date>& date) {
  return date ? QVariant(date->timeIntervalSinceReferenceDate()) : QVariant();
}

QVariantList peopleList(const std::vector<CallPerson>& people) {
  QVariantList list;
  for (const CallPerson& p : people) list.push_back(QVariantMap{{QStringLiteral("id"), chatText(p.id)}, {QStringLiteral("name"), chatText(p.name)}});
  return list;
}

const char* kindName(GroupCallMarks::CallCard::Kind kind) {
  switch (kind) {
    case GroupCallMarks::CallCard::Kind::live: return "live";
    case GroupCallMarks::CallCard::Kind::missed: return "missed";
    case GroupCallMarks::CallCard::Kind::ended: break;
  }
  return "ended";
}

}  // namespace

void GroupCallChatView::watch(AppState& state) {
  // Names of members and chat titles show on the cards.
  for (auto signal : {&CallsState::callsChanged, &CallsState::groupCallsChanged}) follow(state.callState(), signal);
  follow(state.chatList(), &ChatListState::threadsChanged);
}

QObject* GroupCallChatView::rowsObject() const { return rows_; }

// An object of another type casts to null and so counts as taking the rows away. The cards depend
// on the rows' message times, hence the update after the signal.
void GroupCallChatView::setRowsObject(QObject* rows) {
  auto* typed = qobject_cast<MessageRows*>(rows);
  if (rows_ == typed) return;
  rows_ = typed;
  emit rowsChanged();
  update();
}

// Used as the call's name when joining from the bar; joinFromCard() looks the name up in the
// thread list instead.
void GroupCallChatView::setTitle(const QString& title) {
  if (title_ == title) return;
  title_ = title;
  update();
}

void GroupCallChatView::refresh() {
  const ThreadID thread(threadId().toStdString());
  // Board entries are keyed by the bare group id, so the prefix is cut: "group:42" becomes "42".
  // Other threads get no id, which makes the getters below come back empty.
  groupID_ = thread.isGroup() ? std::optional(thread.rawValue().substr(std::string_view("group:").size()))
                              : std::nullopt;
  CallManager* now = state_ ? state_->callState()->calls() : nullptr;
  // The subscription is renewed only when the manager is a different one; connecting on every
  // refresh would pile up updates for a single change.
  if (calls_ != now) {
    disconnect(callsConnection_);
    calls_ = now;
    if (calls_) callsConnection_ = connect(calls_, &CallManager::changed, this, &GroupCallChatView::update);
  }
  // Raised on every refresh, even if group and manager stayed the same, because the board's
  // content may have changed behind them.
  ++revision_;
}

CallManager* GroupCallChatView::calls() const { return calls_; }

// Points straight into the board's map, so use the result at once and do not keep it across a
// change of state. Null stands for no state, no group or no running call.
const LiveGroupCall* GroupCallChatView::live() const {
  if (!state_ || !groupID_) return nullptr;
  const auto& board = state_->callState()->groupCalls().live;
  const auto found = board.find(*groupID_);
  return found == board.end() ? nullptr : &found->second;
}

QString GroupCallChatView::barLayout() const {
  if (!state_) return QStringLiteral("none");
  return QString::fromLatin1(
      GroupCallMarks::barLayoutName(GroupCallMarks::barLayout(calls(), groupID_, state_->callState()->groupCalls())));
}

QString GroupCallChatView::callTitle() const { return calls() ? chatText(calls()->title()) : QString(); }

QVariant GroupCallChatView::callStartedAt() const {
  return calls() ? secondsOrNull(calls()->startedAt()) : QVariant();
}

bool GroupCallChatView::liveVideo() const { return live() && live()->video; }

QVariant GroupCallChatView::liveStartedAt() const { return live() ? secondsOrNull(live()->startedAt) : QVariant(); }

QString GroupCallChatView::livePeopleLine() const {
  return live() ? chatText(GroupCallMarks::barPeopleLine(*live())) : QString();
}

QVariantList GroupCallChatView::livePeople() const { return live() ? peopleList(live()->people) : QVariantList(); }

QVariantMap GroupCallChatView::cardMap(const GroupCallMarks::CallCard& card) const {
  CallManager* manager = calls();
  std::optional<std::string> known;
  // The manager is asked for a name only when the card carries none; without a manager the name
  // stays unknown and cardText() has to do without it.
  if (!card.starterName && manager) known = manager->memberName(card.starterID.value_or(""), groupID_);
  const auto text = GroupCallMarks::cardText(card, manager ? std::optional(manager->selfUserID()) : std::nullopt, known);
  QVariantMap map{{QStringLiteral("key"), chatText(card.key)},
                  {QStringLiteral("kind"), QString::fromLatin1(kindName(card.kind))},
                  {QStringLiteral("own"), text.own},
                  {QStringLiteral("name"), chatText(text.name)},
                  {QStringLiteral("avatarKey"), card.starterID ? chatText("peer:" + *card.starterID) : QString()},
                  {QStringLiteral("title"), chatText(text.title)},
                  {QStringLiteral("subtitle"), chatText(text.subtitle)},
                  {QStringLiteral("symbol"), chatText(text.symbol)},
                  {QStringLiteral("peopleLine"), chatText(text.peopleLine)}};
  // These keys exist only on the card of a running call, so a view has to check for them before
  // reading.
  if (card.live) {
    // The same test as in joinFromCard(), so the label tells what the press will do: return to
    // this call or join it.
    const bool inThisCall = manager && manager->inGroupCall() && manager->callID() == card.live->callID;
    map.insert(QStringLiteral("callId"), chatText(card.live->callID));
    map.insert(QStringLiteral("startedAt"), secondsOrNull(card.live->startedAt));
    map.insert(QStringLiteral("count"), QString::number(card.live->count));
    map.insert(QStringLiteral("people"), peopleList(card.live->people));
    map.insert(QStringLiteral("hasButton"), manager != nullptr);
    map.insert(QStringLiteral("buttonLabel"),
               inThisCall ? QStringLiteral("Вернуться в звонок") : QStringLiteral("Присоединиться"));
  }
  return map;
}

QVariantList GroupCallChatView::cardList(const std::vector<GroupCallMarks::CallCard>& cards) const {
  QVariantList list;
  for (const auto& card : cards) list.push_back(cardMap(card));
  return list;
}

// Gives the past calls that belong between the previous message and this one. With messages sent
// at 10:00 and 10:05, asking for the second one searches from 10:00 to 10:05. Calls later than the
// last message are left to timelineCards().
QVariantList GroupCallChatView::cardsBefore(const QString& messageId) const {
  if (!state_ || !groupID_ || !rows_ || !rows_->messages()) return {};
  // A cheap way out before the message is looked up, as this is asked per message and a group may
  // have no calls at all.
  if (!state_->callState()->groupCalls().history.contains(*groupID_)) return {};
  const MessageListModel& model = *rows_->messages();
  const auto at = model.indexOfId(MessageID(messageId.toStdString()));
  // An id not in the model and a folded row both get no cards.
  if (!at || rows_->placeAt(*at).folded) return {};
  const auto& messages = model.rows();
  // The first message has no predecessor, so its search is open towards the past.
  const std::optional<Date> from = *at > 0 ? std::optional(messages[*at - 1].sentAt) : std::nullopt;
  return cardList(
      GroupCallMarks::historyBetween(state_->callState()->groupCalls(), *groupID_, from, messages[*at].sentAt));
}

QVariantList GroupCallChatView::timelineCards() const {
  if (!state_ || !groupID_) return {};
  // Time of the newest message, from which the closing cards start. Without rows, or with none
  // loaded, it stays empty and no message time limits the cards.
  std::optional<Date> after;
  if (rows_ && rows_->messages() && !rows_->messages()->rows().empty())
    after = rows_->messages()->rows().back().sentAt;
  return cardList(GroupCallMarks::timeline(state_->callState()->groupCalls(), *groupID_, after).cards);
}

// Each line is split into spans so that its highlighted parts can be coloured apart; spansText()
// puts them together again as rich text.
QVariantList GroupCallChatView::timelineLines() const {
  QVariantList list;
  if (!state_ || !groupID_) return list;
  const auto& lines = state_->callState()->groupCalls().lines;
  const auto found = lines.find(*groupID_);
  if (found == lines.end()) return list;
  for (const CallServiceLine& line : found->second) {
    QVariantList spans;
    for (const auto& span : GroupCallMarks::serviceLineSpans(line))
      spans.push_back(QVariantMap{{QStringLiteral("text"), chatText(span.text)}, {QStringLiteral("item"), span.item}});
    list.push_back(QVariantMap{{QStringLiteral("id"), chatText(line.id)}, {QStringLiteral("spans"), spans}});
  }
  return list;
}

QString GroupCallChatView::spansText(const QVariantList& spans, const QColor& lead, const QColor& item) const {
  QString html;
  for (const QVariant& value : spans) {
    const QVariantMap span = value.toMap();
    const bool isItem = span.value(QStringLiteral("item")).toBool();
    // Names come from peers: escaped, never markup.
    const QString text = span.value(QStringLiteral("text")).toString().toHtmlEscaped();
    // All three values go into one arg() call, which fills the places in a single pass. Chained
    // calls would also replace a "%1" that happens to stand in a person's name.
    html += QStringLiteral("<span style=\"color:%1;%2\">%3</span>")
                .arg((isItem ? item : lead).name(QColor::HexArgb), isItem ? QStringLiteral("font-weight:600") : QString(), text);
  }
  return html;
}

// Expects a value made by secondsOrNull(). The manager's clock is preferred, the system's serves
// when there is no manager. A start at 1000 and a present of 1065 give the formatter 65 seconds.
QString GroupCallChatView::clockSince(const QVariant& since) const {
  if (!since.isValid() || since.isNull()) return QStringLiteral("0:00");
  const Date now = calls() ? calls()->currentTime() : Date::now();
  return chatText(CallText::clock(now.timeIntervalSinceReferenceDate() - since.toDouble()));
}

void GroupCallChatView::returnToCall() {
  if (calls()) calls()->setMinimized(false);
}

void GroupCallChatView::joinFromBar() {
  if (calls() && groupID_) calls()->enterGroupCall(*groupID_, title_.toStdString());
}

void GroupCallChatView::joinFromCard(const QString& callID) {
  CallManager* manager = calls();
  if (!manager || !groupID_) return;
  // The user is already in this call, so it is only brought back to full size, not entered a
  // second time.
  if (manager->inGroupCall() && manager->callID() == callID.toStdString()) {
    manager->setMinimized(false);
    return;
  }
  // Stays the name if the chat is not in the thread list.
  std::string name = "Группа";
  // Restores the prefix that refresh() cut off, since threads are compared by their full id.
  const ThreadID chat("group:" + *groupID_);
  for (const ChatThread& thread : state_->threads())
    if (thread.id == chat) {
      name = thread.title;
      break;
    }
  manager->enterGroupCall(*groupID_, name);
}

}  // namespace plimo
