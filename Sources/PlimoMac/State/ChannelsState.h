#pragma once

// The channels slice of the application state: the user's broadcast
// channels as chat-list rows, each opened channel's details and feed, the
// post to bring into view, and the comments pane of one post. The
// operations are defined by topic:
//   ChannelsState.cpp          the channel list, feeds and paging, viewed
//                              marks, reactions, deletion, membership,
//                              muting, pinning, invites, live events
//   ChannelsStatePosts.cpp     publishing and editing a post
//   ChannelsStateComments.cpp  the comments pane of one post
// Channel, post and user ids are compared lower-cased; the maps of details
// and posts are keyed by the lower-cased id of the channel's thread.
// Published properties follow AppState's rule: a change signal after every
// write, also of an equal value. Main thread only.

#include "PlimoMac/State/AppStateTypes.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/Json.h"
#include "PlimoTransport/Async.h"
#include "PlimoTransport/ChannelsAPI.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo {

class APIClient;
class AppState;

class ChannelsState : public QObject {
  Q_OBJECT

 public:
  // Page size of a channel's feed; loads made at most in search of one post.
  static constexpr std::int64_t kChannelPage = 50;
  static constexpr int kPostSearchLoads = 40;
  // Comments are loaded in pages, at most this many; a burst of comment
  // events reloads once, this long after the last.
  static constexpr int kCommentPage = 100;
  static constexpr int kCommentPages = 30;
  static constexpr std::chrono::milliseconds kCommentsReloadDelay{300};

  // `app` owns the slice.
  explicit ChannelsState(AppState& app);

  // ======== published properties ========
  const std::vector<ChatThread>& channelThreads() const { return channelThreads_; }
  void setChannelThreads(std::vector<ChatThread> value);
  const std::map<std::string, ChannelDTO>& channelInfo() const { return channelInfo_; }
  void setChannelInfo(std::map<std::string, ChannelDTO> value);
  const std::map<std::string, ChannelDetailsDTO>& channelDetails() const { return channelDetails_; }
  void setChannelDetails(std::map<std::string, ChannelDetailsDTO> value);
  const std::map<std::string, std::vector<ChannelPostDTO>>& channelPosts() const { return channelPosts_; }
  void setChannelPosts(std::map<std::string, std::vector<ChannelPostDTO>> value);
  const std::optional<ChannelFocus>& focusPost() const { return focusPost_; }
  void setFocusPost(std::optional<ChannelFocus> value);
  const std::optional<CommentsPane>& commentsPane() const { return commentsPane_; }
  void setCommentsPane(std::optional<CommentsPane> value);

  // ======== plain (unpublished) state ========
  // The posts reported as viewed in this run (lower-cased ids).
  std::set<std::string>& viewedChannelPosts() { return viewedChannelPosts_; }
  // The pending delayed reload of the comments pane.
  Job& commentsReload() { return commentsReload_; }

  // ======== channels (ChannelsState.cpp) ========
  QCoro::Task<> refreshChannels();
  QCoro::Task<> loadChannel(std::string channelID, bool older);
  QCoro::Task<bool> loadUntilPost(std::string channelID, std::string postID);
  void markChannelPostViewed(const ChannelPostDTO& post);
  void reactChannelPost(const ChannelPostDTO& post, const std::string& emoji);
  // Takes its own copy: the post handed in may be one of the feed's, which
  // the deletion removes before the post's id is read for the server.
  void deleteChannelPost(ChannelPostDTO post);
  void replacePost(const ChannelPostDTO& post);
  void openChannel(const std::string& channelID);
  void setChannelMuted(const ThreadID& thread, bool muted);
  void setChannelPinned(const ThreadID& thread, bool pinned);
  // The channel's row counts no unread posts.
  void markChannelRead(const ThreadID& thread);
  void leaveChannel(const ChatThread& thread);
  void joinChannel(const std::string& channelID);
  void copyChannelInvite(const std::string& channelID);
  // A live event of a channel (the engine's channelEvent).
  void channelEvent(const std::string& type, const Json& payload);
  static std::optional<std::string> channelID(const std::optional<ChatThread>& thread);
  // The channel a thread id names ("channel:<id>"); nothing for a chat.
  static std::optional<std::string> channelOf(const ThreadID& thread);
  // Whether the user may publish posts in the channel these details are of.
  static bool mayPost(const ChannelDetailsDTO& details);
  static bool isVisual(const ChannelMediaDTO& media);
  static bool isVideo(const ChannelMediaDTO& media);
  static std::string channelPreview(const ChannelPostDTO& post);
  static std::optional<MediaRef> mediaRef(const ChannelMediaDTO& media);
  // "Канал · N подписчиков": the row text of a channel without posts.
  static std::string subscriberLine(std::int64_t count);

  // ======== posts (ChannelsStatePosts.cpp) ========
  // `finished` hears whether the post was published (the files are read
  // and may go) or not (they are the user's to try again with); it is not
  // called for a blank post that publishes nothing.
  void publishChannelPost(const std::string& channelID, const std::string& text, std::vector<std::string> files,
                          std::vector<ChatPoll> polls, std::function<void(bool published)> finished = {});
  void editChannelPost(const ChannelPostDTO& post, const std::string& body);

  // ======== comments (ChannelsStateComments.cpp) ========
  QCoro::Task<> loadComments();
  void sendComment(const std::string& text, const std::optional<ChannelCommentDTO>& replyTo = std::nullopt);
  // These two take their own copy: the comment handed in may be one of the
  // pane's items, which they replace before they are done with it.
  void deliverComment(ChannelCommentDTO comment);
  void discardComment(const ChannelCommentDTO& comment);
  void toggleCommentLike(ChannelCommentDTO comment);
  void deleteComment(const ChannelCommentDTO& comment);
  void setPostComments(const ChannelPostDTO& post, bool enabled);
  // A comment count changed (the engine's channelCommentsChanged).
  void channelCommentsChanged(const Json& payload);
  std::optional<std::string> avatarKey(const std::optional<std::string>& user) const;

 signals:
  void channelThreadsChanged();
  void channelInfoChanged();
  void channelDetailsChanged();
  void channelPostsChanged();
  void focusPostChanged();
  void commentsPaneChanged();

 private:
  template <class T, class V>
  void publish(T& field, V&& value, void (ChannelsState::*changed)()) {
    field = std::forward<V>(value);
    emit(this->*changed)();
  }

  // True once the server has stored the post.
  QCoro::Task<bool> publishPost(std::shared_ptr<APIClient> api, std::string channelID, std::string body,
                                std::vector<std::string> files, std::vector<ChatPoll> polls);
  QCoro::Task<> deliver(ChannelCommentDTO pending);

  AppState& app_;
  std::vector<ChatThread> channelThreads_;
  std::map<std::string, ChannelDTO> channelInfo_;
  std::map<std::string, ChannelDetailsDTO> channelDetails_;
  std::map<std::string, std::vector<ChannelPostDTO>> channelPosts_;
  std::optional<ChannelFocus> focusPost_;
  std::optional<CommentsPane> commentsPane_;
  Job commentsReload_;
  std::set<std::string> viewedChannelPosts_;
};

}  // namespace plimo
