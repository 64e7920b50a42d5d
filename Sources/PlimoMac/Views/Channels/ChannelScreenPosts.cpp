// What a post of the channel feed does: its reactions, its menu items, its
// comments row and its attachments.

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Views/Channels/ChannelFiles.h"
#include "PlimoMac/Views/Channels/ChannelScreen.h"
#include "PlimoModels/UnicodeText.h"

#include <QFileInfo>

namespace plimo {

void ChannelScreenLogic::react(const QString& postId, const QString& emoji) {
  if (!state_ || !isMember()) return;
  if (const ChannelPostDTO* post = postById(postId)) state_->channels()->reactChannelPost(*post, emoji.toStdString());
}

// An unknown post gives an empty menu. The rights are read when the menu is built, and
// runPostAction reads them again when an item is chosen, because they may change while the menu is
// open.
QVariantList ChannelScreenLogic::postMenu(const QString& postId) const {
  QVariantList items;
  const ChannelPostDTO* post = postById(postId);
  if (!post) return items;
  const channelview::Rights r = rights();
  const channelview::PostMenuInput input{isMember(), channelview::reactionSet(details()), r.edit,
                                         r.canSwitchComments(), r.remove};
  for (const channelview::MenuItem& item : channelview::postMenu(*post, input))
    items.append(QVariantMap{{"action", QString::fromStdString(item.action)},
                             {"title", item.title},
                             {"destructive", item.destructive},
                             {"dividerBefore", item.dividerBefore}});
  return items;
}

void ChannelScreenLogic::runPostAction(const QString& postId, const QString& action, const QString& emoji) {
  if (!state_) return;
  const ChannelPostDTO* found = postById(postId);
  if (!found) return;
  // The copy keeps the post valid for the whole action, even if a call below changes the data that
  // found points to.
  const ChannelPostDTO post = *found;
  AppPlatform* platform = state_->environment().platform;
  if (action == QLatin1String("react")) {
    if (isMember()) state_->channels()->reactChannelPost(post, emoji.toStdString());
  } else if (action == QLatin1String("copyText")) {
    if (platform) platform->copyText(post.body.value_or(""));
  } else if (action == QLatin1String("copyLink")) {
    if (platform) platform->copyText(channelview::postLink(post));
  } else if (action == QLatin1String("edit")) {
    // Goes through setEditing, so the post's text replaces whatever draft was in the composer.
    if (rights().edit) setEditing(post, QString::fromStdString(post.body.value_or("")));
  } else if (action == QLatin1String("switchComments")) {
    // A missing flag counts as comments being on: absent reads as true, so the call passes false
    // and switches them off.
    if (rights().canSwitchComments()) state_->channels()->setPostComments(post, !post.comments_enabled.value_or(true));
  } else if (action == QLatin1String("delete")) {
    if (rights().remove) state_->channels()->deleteChannelPost(post);
  }
}

void ChannelScreenLogic::openComments(const QString& postId) {
  if (!state_) return;
  const ChannelPostDTO* post = postById(postId);
  if (!post) return;
  // The ids are lowercased because CommentsPaneLogic compares them directly, the channel id as a
  // map key and the post id with each post's id(). The pane starts without comments;
  // CommentsPaneLogic::appear loads them.
  CommentsPane pane{.postID = lowercased(post->post_id), .channelID = lowercased(post->channel_id)};
  pane.enabled = post->comments_enabled.value_or(true);
  pane.total = post->comment_count.value_or(0);
  state_->channels()->setCommentsPane(std::move(pane));
}

void ChannelScreenLogic::openAttachment(const QString& postId, bool visual, int index) {
  if (!state_ || index < 0) return;
  const ChannelPostDTO* post = postById(postId);
  if (!post) return;
  const channelview::PostParts parts = channelview::splitMedia(*post);
  // The index counts within the chosen list, not over all media of the post. With two visual items
  // and one other, the other one is index 0 with visual false, and index 1 there is rejected
  // below.
  const auto& list = visual ? parts.visual : parts.others;
  if (static_cast<std::size_t>(index) >= list.size()) return;
  const ChannelMediaDTO item = list[static_cast<std::size_t>(index)];
  const std::optional<MediaRef> media = ChannelsState::mediaRef(item);
  if (!media) return;
  // The viewer takes a chat message, so the attachment is wrapped in one that is never sent.
  // Reading item.id relies on an item that gave a MediaRef having an id.
  if (visual) {
    ChatMessage message;
    message.id = MessageID(*item.id);
    message.threadID = ThreadID("channel:" + lowercased(post->channel_id));
    message.kind = ChannelsState::isVideo(item) ? MessageKind::file : MessageKind::image;
    message.body = item.file_name.value_or("");
    message.media = media;
    // A date that does not parse falls back to the current time. The clock gives milliseconds and
    // Date takes seconds, so 1500 becomes 1.5.
    message.sentAt = SyncEngine::parseISO(post->created_at)
                         .value_or(Date::sinceUnixEpoch(appClock().wallNow().toMSecsSinceEpoch() / 1000.0));
    message.state = DeliveryState::sent;
    state_->navigation()->setViewerMessage(std::move(message));
    return;
  }
  // The media and the name are captured by value, because the task can outlive this call and its
  // local lists.
  spawn(this, [this, media = *media, name = item.file_name](CancelToken) -> QCoro::Task<> {
    co_await openFileTask(media, name);
  });
}

// Both parameters are taken by value so that the coroutine owns them across the wait for the
// loader. After that wait only these and the local path are used, no member of the screen. If the
// loader gives no path, nothing is opened.
QCoro::Task<> ChannelScreenLogic::openFileTask(MediaRef media, std::optional<std::string> fileName) {
  QPointer<AppState> state(state_);
  if (!state) co_return;
  const std::optional<QString> cached = co_await state->mediaLoader().localURL(media);
  if (!cached) co_return;
  // The copy is opened, never the cache itself, under a name reduced to one
  // safe segment (the name is the poster's).
  channelfiles::openCopy(*cached, channelfiles::openName(fileName, QFileInfo(*cached).fileName()));
}

}  // namespace plimo
