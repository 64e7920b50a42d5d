/*
 * Tracks which message an attachment item shows and finds that message's media in the application
 * state. A setter that sees a real change goes through sourceSet, which notifies bindings at once
 * but queues a single reload for later. findMedia then takes one of two paths, by the prefix of
 * the thread id: channel posts, or the chat's message list.
 */
#include "PlimoMac/Views/Bubbles/MessageMediaItem.h"

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageListModel.h"

namespace plimo {

namespace {

// A post can hold several media items, so the post id alone does not settle which one is meant:
// the blob id does. An item without an id never matches.
std::optional<MediaRef> postMediaByBlob(const AppState& state, const std::string& channelID, const std::string& postID,
                                        const std::string& blobID) {
  const auto feed = state.channels()->channelPosts().find(channelID);
  if (feed == state.channels()->channelPosts().end()) return std::nullopt;
  for (const ChannelPostDTO& post : feed->second) {
    if (post.id() != postID) continue;
    for (const ChannelMediaDTO& item : post.media.value_or(std::vector<ChannelMediaDTO>{}))
      if (item.id && *item.id == blobID) return ChannelsState::mediaRef(item);
  }
  return std::nullopt;
}

}  // namespace

MessageMediaItem::MessageMediaItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

QObject* MessageMediaItem::stateObject() const { return state_; }

AppState* MessageMediaItem::appState() const { return state_; }

void MessageMediaItem::setStateObject(QObject* state) {
  // An object of another type casts to null, so it clears the state just as a null pointer does.
  auto* typed = qobject_cast<AppState*>(state);
  if (state_ == typed) return;
  state_ = typed;
  sourceSet();
}

void MessageMediaItem::setThreadId(const QString& id) {
  if (threadId_ == id) return;
  threadId_ = id;
  sourceSet();
}

void MessageMediaItem::setMessageId(const QString& id) {
  if (messageId_ == id) return;
  messageId_ = id;
  sourceSet();
}

void MessageMediaItem::setBlobId(const QString& id) {
  if (blobId_ == id) return;
  blobId_ = id;
  sourceSet();
}

void MessageMediaItem::componentComplete() {
  QQuickPaintedItem::componentComplete();
  reload();
}

void MessageMediaItem::sourceSet() {
  emit sourceChanged();
  // Several properties of one row change together: one lookup for all.
  if (reloadScheduled_) return;
  reloadScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before reload, so that a source change made during the reload queues another
        // lookup instead of being dropped.
        reloadScheduled_ = false;
        // The queued call can arrive before the item is complete; skipping it loses nothing, since
        // componentComplete reloads with the values set by then.
        if (isComponentComplete()) reload();
      },
      Qt::QueuedConnection);
}

std::optional<MediaRef> MessageMediaItem::findMedia() const {
  if (!state_ || threadId_.isEmpty() || messageId_.isEmpty()) return std::nullopt;
  // The prefix is 8 characters long, which is what mid(8) strips: "channel:42" looks up the posts
  // of channel "42".
  if (threadId_.startsWith(QLatin1String("channel:")))
    return postMediaByBlob(*state_, threadId_.mid(8).toStdString(), messageId_.toStdString(), blobId_.toStdString());
  if (const auto message = findMessage()) return message->media;
  return std::nullopt;
}

std::optional<ChatMessage> MessageMediaItem::findMessage() const {
  if (!state_ || threadId_.isEmpty() || messageId_.isEmpty() || threadId_.startsWith(QLatin1String("channel:")))
    return std::nullopt;
  const ThreadID thread(threadId_.toStdString());
  // Checked before messagesModel is called, so a thread without a list ends here.
  if (!state_->messageState()->hasMessageList(thread)) return std::nullopt;
  MessageListModel* list = state_->messageState()->messagesModel(thread);
  if (const auto at = list->indexOfId(MessageID(messageId_.toStdString()))) return list->at(*at);
  return std::nullopt;
}

}  // namespace plimo
