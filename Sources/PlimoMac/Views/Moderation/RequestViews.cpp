/*
 * Feeds the request list and the strips of an open chat from the application state, and passes the
 * user's answers back to it. The list keeps its cards in two forms rebuilt together by refresh:
 * rows for QML and current_, where the actions look up the peer id they receive. The chat strips
 * store nothing of their own: they find the thread again at each call and derive the peer id from
 * it. Blocking and reporting set a target in the directory state and leave the confirmation to the
 * moderation host.
 */
#include "PlimoMac/Views/Moderation/RequestViews.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo {

namespace {

QString requestText(const std::string& text) { return QString::fromStdString(text); }

// Dividing by 1000.0 keeps the fraction of a second: 1500 ms becomes 1.5.
Date requestsNow() {
  return Date::sinceUnixEpoch(static_cast<double>(appClock().wallNow().toMSecsSinceEpoch()) / 1000.0);
}

}  // namespace

// ---- the list and the sidebar row -----------------------------------------------------------

RequestsListLogic::RequestsListLogic(QObject* parent)
    : StateView(parent),
      cards_({"id", "threadId", "name", "handle", "verified", "preview", "time"}, this) {}

void RequestsListLogic::watch(AppState& state) {
  follow(state.directory(), &DirectoryState::requestsChanged);
  follow(state.messageState(), &MessagesState::messagesByThreadChanged);
  follow(state.names(), &NamesState::verifiedChanged);
  // This one passes the changed signal as its target: showing() reads the navigation state
  // directly, and no card depends on it.
  follow(state.navigation(), &NavigationState::showingRequestsChanged, &RequestsListLogic::changed);
}

void RequestsListLogic::refresh() {
  // Clearing comes before the state check, so without a state both current_ and the model end up
  // empty.
  current_.clear();
  QList<QVariantMap> rows;
  if (state_) {
    // One clock reading serves the whole pass, so the row times are all measured from the same
    // moment.
    const Date now = requestsNow();
    for (const RosterEntryDTO& entry : state_->directory()->requests()) {
      // This must match the thread id that requestCard builds, or the preview would come from
      // another chat than the one the card opens.
      const ThreadID thread("peer:" + lowercased(entry.peer_user_id));
      const ChatMessage* newest = state_->messageState()->lastMessage(thread);
      const std::optional<ChatMessage> latest = newest ? std::optional<ChatMessage>(*newest) : std::nullopt;
      moderation::RequestCard card = moderation::requestCard(entry, latest, state_->names()->verified(), now);
      // A request listed twice is shown once.
      if (std::any_of(current_.begin(), current_.end(),
                      [&card](const moderation::RequestCard& c) { return c.peerID == card.peerID; }))
        continue;
      // The repeat check above compares lower-cased ids, so "AB" and "ab" are one person and the
      // earlier entry wins.
      rows.push_back({{QStringLiteral("id"), requestText(card.peerID)},
                      {QStringLiteral("threadId"), requestText(card.threadID)},
                      {QStringLiteral("name"), requestText(card.name)},
                      {QStringLiteral("handle"), card.handle ? requestText(*card.handle) : QString()},
                      {QStringLiteral("verified"), card.verified},
                      {QStringLiteral("preview"), card.preview},
                      {QStringLiteral("time"), card.time}});
      // The move comes last because the row above still reads the card's strings.
      current_.push_back(std::move(card));
    }
  }
  cards_.setRows(rows);
}

int RequestsListLogic::count() const { return state_ ? static_cast<int>(state_->directory()->requests().size()) : 0; }

QString RequestsListLogic::namesLine() const {
  return state_ ? moderation::requestsNamesLine(state_->directory()->requests()) : QString();
}

bool RequestsListLogic::showing() const { return state_ && state_->navigation()->showingRequests(); }

// Returns a copy, so an action can go on using the id and name even if its call to the state leads
// to a refresh that clears current_. An id with no card gives nothing, and the actions then do
// nothing.
std::optional<moderation::RequestCard> RequestsListLogic::card(const QString& peerID) const {
  const std::string id = peerID.toStdString();
  for (const moderation::RequestCard& c : current_)
    if (c.peerID == id) return c;
  return std::nullopt;
}

void RequestsListLogic::openList() {
  if (!state_) return;
  state_->navigation()->setShowingRequests(true);
  state_->navigation()->setShowingLibrary(false);
}

void RequestsListLogic::accept(const QString& peerID) {
  if (const auto c = card(peerID); c && state_) state_->directory()->acceptRequest(c->peerID);
}

void RequestsListLogic::decline(const QString& peerID) {
  if (const auto c = card(peerID); c && state_) state_->directory()->declineRequest(c->peerID);
}

void RequestsListLogic::block(const QString& peerID) {
  if (const auto c = card(peerID); c && state_)
    state_->directory()->setBlockConfirm(ReportTarget::person(c->peerID, c->name));
}

void RequestsListLogic::report(const QString& peerID) {
  if (const auto c = card(peerID); c && state_)
    state_->directory()->setReportTarget(ReportTarget::person(c->peerID, c->name));
}

// Both checks come before the first write, so an unknown id leaves the list on screen.
void RequestsListLogic::openChat(const QString& peerID) {
  const auto c = card(peerID);
  if (!c || !state_) return;
  state_->navigation()->setShowingRequests(false);
  state_->navigation()->setSelectedThreadID(ThreadID(c->threadID));
}

// ---- one chat's strips ----------------------------------------------------------------------

void RequestChatLogic::watch(AppState& state) {
  // The loop deduces one type for the whole list, so a signal with a different signature has to be
  // followed separately.
  for (auto signal : {&DirectoryState::requestsChanged, &DirectoryState::outgoingIDsChanged,
                      &DirectoryState::blockedIDsChanged, &DirectoryState::contactsChanged})
    follow(state.directory(), signal);
  follow(state.chatList(), &ChatListState::threadsChanged);
}

// A result implies that state_ is set, which is why isRequest, isOutgoingRequest and isBlocked use
// state_ without testing it.
std::optional<ChatThread> RequestChatLogic::thread() const {
  if (!state_ || threadId().isEmpty()) return std::nullopt;
  const ThreadID id(threadId().toStdString());
  for (const ChatThread& row : state_->chatList()->threadRows())
    if (row.id == id) return row;
  return std::nullopt;
}

// The actions below take a non-empty id as proof that thread() found a row and that state_ is set.
std::string RequestChatLogic::peer() const { return chatIDs::peerID(thread()).value_or(""); }

bool RequestChatLogic::isRequest() const {
  const auto t = thread();
  return t && state_->directory()->isRequest(*t);
}

bool RequestChatLogic::isOutgoingRequest() const {
  const auto t = thread();
  return t && state_->directory()->isOutgoingRequest(*t);
}

bool RequestChatLogic::isBlocked() const {
  const auto t = thread();
  return t && state_->directory()->isBlocked(*t);
}

QString RequestChatLogic::title() const {
  const auto t = thread();
  return t ? requestText(t->title) : QString();
}

// The handle comes from the incoming requests, so a chat with anyone else gets the line without
// one. Just the entry's id is lower-cased here, so a match needs peer() to be in that form
// already.
QString RequestChatLogic::introLine() const {
  const std::string id = peer();
  std::optional<std::string> handle;
  if (state_ && !id.empty())
    for (const RosterEntryDTO& entry : state_->directory()->requests())
      if (lowercased(entry.peer_user_id) == id) {
        handle = entry.handle;
        break;
      }
  return moderation::introLine(handle);
}

void RequestChatLogic::accept() {
  if (const std::string id = peer(); !id.empty()) state_->directory()->acceptRequest(id);
}

void RequestChatLogic::decline() {
  if (const std::string id = peer(); !id.empty()) state_->directory()->declineRequest(id);
}

void RequestChatLogic::block() {
  // The title needs a second lookup of the thread. Nothing changes the state between the two, so
  // the row found by peer() is still there.
  if (const std::string id = peer(); !id.empty())
    state_->directory()->setBlockConfirm(ReportTarget::person(id, thread()->title));
}

void RequestChatLogic::report() {
  if (const std::string id = peer(); !id.empty())
    state_->directory()->setReportTarget(ReportTarget::person(id, thread()->title));
}

void RequestChatLogic::cancelRequest() {
  if (const std::string id = peer(); !id.empty()) state_->directory()->cancelOutgoingRequest(id);
}

void RequestChatLogic::unblock() {
  if (const std::string id = peer(); !id.empty()) state_->directory()->unblock(id);
}

}  // namespace plimo
