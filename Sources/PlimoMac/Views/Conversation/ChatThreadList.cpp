// The message list of the conversation pane: which messages it shows, the
// in-chat search over them, paging of older messages and the scrolls its
// triggers ask for.

#include "PlimoMac/Views/Conversation/ChatThreadView.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Views/Conversation/InChatSearch.h"
#include "PlimoMac/Views/Conversation/MessageRuns.h"

#include <QDateTime>

namespace plimo {

// ---- the list's messages --------------------------------------------------------------------

void ChatThreadViewLogic::attachMessages() {
  const auto t = thread();
  MessageListModel* model = t && state_->messageState()->hasMessageList(t->id) ? state_->messageState()->messagesModel(t->id) : nullptr;
  if (model == rows_.messages() && model) return;
  for (const auto& c : listConnections_) disconnect(c);
  listConnections_.clear();
  rows_.setMessages(model);
  if (!model) return;
  // Anything that can change the newest message: arrivals, sends,
  // confirmations under a new id, deletions, reloads.
  const auto newest = [this] { newestMessageChanged(); };
  listConnections_ = {
      connect(model, &QAbstractItemModel::rowsInserted, this, newest),
      connect(model, &QAbstractItemModel::rowsRemoved, this, newest),
      connect(model, &QAbstractItemModel::rowsMoved, this, newest),
      connect(model, &QAbstractItemModel::layoutChanged, this, newest),
      connect(model, &QAbstractItemModel::dataChanged, this, newest),
      connect(model, &QAbstractItemModel::modelReset, this, newest),
  };
  // Another chat's messages (or the open chat's, come later) end in another
  // message.
  newestMessageChanged();
}

void ChatThreadViewLogic::messagesChanged() {
  attachMessages();
  if (searching()) updateSearch();
  emit changed();
}

void ChatThreadViewLogic::newestMessageChanged() {
  MessageListModel* model = rows_.messages();
  const std::optional<MessageID> newest =
      model && !model->empty() ? std::optional<MessageID>(model->rows().back().id) : std::nullopt;
  if (newest == newestMessage_) return;
  newestMessage_ = newest;
  // Whatever the scroll position: an arrival, a send or a confirmation at
  // the end of the chat brings the newest message into view. (The model is
  // still reporting its change: its id index may not know the row yet.)
  if (newest) emit scrollRequested(rows_.lastRow(), QStringLiteral("end"), 200, QStringLiteral("easeOut"));
  if (searching()) updateSearch();
}

void ChatThreadViewLogic::scrollToMessage(const MessageID& id, const QString& anchor, int durationMs,
                                     const QString& easing) {
  // A message no row holds scrolls nowhere.
  if (const auto row = rows_.headRowOf(id)) emit scrollRequested(*row, anchor, durationMs, easing);
}

int ChatThreadViewLogic::bubbleMaxWidth(double listWidth) const { return conversation::bubbleMaxWidth(listWidth); }

// ---- paging ---------------------------------------------------------------------------------

void ChatThreadViewLogic::listShown() {
  armPaging();
  const MessageListModel* model = rows_.messages();
  newestMessage_ = model && !model->empty() ? std::optional<MessageID>(model->rows().back().id) : std::nullopt;
  emit positionAtEnd();
}

void ChatThreadViewLogic::armPaging() {
  setPagingReady(false);
  ++listToken_;
  Clock& clock = appClock();
  if (pagingTimer_ && pagingClock_ == &clock) clock.cancelTimer(pagingTimer_);
  pagingClock_ = &clock;
  QPointer<ChatThreadViewLogic> self(this);
  const std::uint64_t token = listToken_;
  // A step armed for an earlier chat finds another token and does nothing.
  pagingTimer_ = clock.startTimer(kPagingDelay, [self, token] {
    if (!self || self->listToken_ != token) return;
    self->pagingTimer_ = 0;
    self->setPagingReady(true);
  });
}

void ChatThreadViewLogic::setPagingReady(bool ready) {
  if (ready == pagingReady_) return;
  pagingReady_ = ready;
  emit pagingReadyChanged();
}

bool ChatThreadViewLogic::pageOlder() {
  const auto t = thread();
  if (!pagingReady_ || !t || !state_->messageState()->hasMessageList(t->id) || state_->messageState()->messages(t->id).empty()) return false;
  return state_->history()->loadOlder(t->id);
}

void ChatThreadViewLogic::tapListBackground() {
  if (state_ && state_->player()->activeCircleID()) state_->player()->setCircleCollapsed(true);
}

void ChatThreadViewLogic::activeCircleChanged() {
  if (!state_) return;
  const std::optional<MessageID> active = state_->player()->activeCircleID();
  const bool started = active && active != activeCircle_;
  activeCircle_ = active;
  if (!started) return;
  QPointer<ChatThreadViewLogic> self(this);
  const std::uint64_t token = listToken_;
  appClock().startTimer(kCircleScrollDelay, [self, token, id = *active] {
    if (!self || self->listToken_ != token) return;
    self->scrollToMessage(id, QStringLiteral("center"), 300, QStringLiteral("easeInOut"));
  });
}

// ---- in-chat search -------------------------------------------------------------------------

void ChatThreadViewLogic::setSearchQuery(const QString& query) {
  if (query == searchQuery_) return;
  searchQuery_ = query;
  // A new query starts at the newest match.
  if (searching()) searchIndex_ = 0;
  updateSearch();
}

void ChatThreadViewLogic::setSearchIndex(int index) {
  if (index == searchIndex_) return;
  searchIndex_ = index;
  updateSearch();
}

void ChatThreadViewLogic::updateSearch() {
  const auto t = thread();
  static const std::vector<ChatMessage> none;
  const std::vector<ChatMessage>& messages = t && state_->messageState()->hasMessageList(t->id) ? state_->messageState()->messages(t->id) : none;
  matches_ = conversation::searchMatches(messages, searchQuery_.toStdString(), searching());
  std::optional<MessageID> target;
  if (const auto at = conversation::currentMatch(matches_.size(), searchIndex_)) target = messages[matches_[*at]].id;
  const bool moved = target != searchTarget_;
  searchTarget_ = target;
  rows_.setSearchTarget(target);
  if (moved && target) scrollToMessage(*target, QStringLiteral("center"), 250, QStringLiteral("easeInOut"));
  emit searchChanged();
}

QString ChatThreadViewLogic::searchCounter() const {
  return conversation::searchCounter(searchQuery_.toStdString(), matches_.size(), searchIndex_);
}

QString ChatThreadViewLogic::searchTarget() const {
  return searchTarget_ ? QString::fromStdString(searchTarget_->rawValue()) : QString();
}

std::optional<MessageID> ChatThreadViewLogic::searchTargetID() const { return searchTarget_; }

void ChatThreadViewLogic::searchReturn() { setSearchIndex(conversation::searchIndexAfterReturn(searchIndex_, matches_.size())); }

void ChatThreadViewLogic::searchEarlier() { setSearchIndex(conversation::searchIndexEarlier(searchIndex_, matches_.size())); }

void ChatThreadViewLogic::searchLater() { setSearchIndex(conversation::searchIndexLater(searchIndex_)); }

void ChatThreadViewLogic::closeSearch() {
  if (!state_) return;
  state_->navigation()->setSearchingInChat(false);
  searchQuery_.clear();
  updateSearch();
}

}  // namespace plimo
