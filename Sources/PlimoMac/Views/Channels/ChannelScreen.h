#pragma once

// The view logic of one channel's screen in the detail pane: its header and
// dock, the feed of posts (day separators, paging back, the jump to a linked
// post), the post composer of members who may post (draft, staged files, the
// post being edited, polls, pasted and dropped files), and the posts' own
// actions (reactions, menu items, opening attachments and comments).
//
// The window makes a new screen for every channel (the thread id given once),
// so the draft, the staged files and the paging flags never pass from one
// channel to another. Everything shown is derived from the application state
// at the moment; every action is an operation of the state.
//
// Delayed steps (the paging switch 0.3 s after a scroll to the bottom, the
// highlight of a linked post) run on the app clock and carry a generation
// token: a step armed before a newer one does nothing.
//
// The operations are defined by topic:
//   ChannelScreen.cpp          state wiring, header, dock, feed rows, paging, focus
//   ChannelScreenComposer.cpp  the composer, paste and drop
//   ChannelScreenPosts.cpp     the posts' reactions, menus and attachments

#include "PlimoMac/Services/Media/Intake.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Channels/ChannelFeedModel.h"
#include "PlimoMac/Views/Channels/ChannelRules.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;
class QWindow;

namespace plimo {

// The channel's thread id ("channel:<id>") is set once by the window.
class ChannelScreenLogic : public plimo::ThreadView {
  Q_OBJECT
  QML_NAMED_ELEMENT(ChannelScreenLogic)

  // ---- header and dock ----
  Q_PROPERTY(QString channelId READ channelId NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subscribers READ subscribers NOTIFY changed)
  Q_PROPERTY(bool verified READ verified NOTIFY changed)
  Q_PROPERTY(bool muted READ muted NOTIFY changed)
  Q_PROPERTY(bool pinned READ pinned NOTIFY changed)
  Q_PROPERTY(bool isMember READ isMember NOTIFY changed)
  Q_PROPERTY(QString description READ description NOTIFY changed)
  Q_PROPERTY(bool leaveOffered READ leaveOffered NOTIFY changed)
  Q_PROPERTY(bool mayPost READ mayPost NOTIFY changed)

  // ---- feed ----
  Q_PROPERTY(plimo::ChannelFeedModel* posts READ posts CONSTANT)
  Q_PROPERTY(bool showsSentinel READ showsSentinel NOTIFY changed)
  Q_PROPERTY(bool showsDescriptionCard READ showsDescriptionCard NOTIFY changed)
  Q_PROPERTY(bool pagingReady READ pagingReady NOTIFY feedFlagsChanged)
  Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY feedFlagsChanged)
  Q_PROPERTY(QString scrollTarget READ scrollTarget NOTIFY focusChanged)
  Q_PROPERTY(QString highlighted READ highlighted NOTIFY focusChanged)
  Q_PROPERTY(bool commentsOpen READ commentsOpen NOTIFY changed)
  Q_PROPERTY(QString commentsPostId READ commentsPostId NOTIFY changed)
  Q_PROPERTY(bool dropTargeted READ dropTargeted WRITE setDropTargeted NOTIFY dropTargetedChanged)

  // ---- composer ----
  Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY composerChanged)
  // [{path, name, image}] of the staged files, in order.
  Q_PROPERTY(QVariantList fileTiles READ fileTiles NOTIFY composerChanged)
  Q_PROPERTY(bool editing READ editing NOTIFY composerChanged)
  Q_PROPERTY(QString editPreview READ editPreview NOTIFY composerChanged)
  Q_PROPERTY(QString placeholder READ placeholder NOTIFY composerChanged)
  Q_PROPERTY(QString focusToken READ focusToken NOTIFY composerChanged)
  Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY composerChanged)

 public:
  // The paging switch turns on this long after a scroll to the bottom.
  static constexpr std::chrono::milliseconds kPagingSettle{300};
  static constexpr std::chrono::milliseconds kFocusDelay{120};
  static constexpr std::chrono::milliseconds kHighlightShown{1400};
  // The sentinel shows from this many loaded posts.
  static constexpr std::size_t kSentinelPosts = 50;

  explicit ChannelScreenLogic(QObject* parent = nullptr);
  ~ChannelScreenLogic() override;

  QString channelId() const { return QString::fromStdString(channelID_); }
  std::optional<ChatThread> thread() const;
  std::optional<ChannelDetailsDTO> details() const;
  const std::vector<ChannelPostDTO>& feed() const;
  channelview::Rights rights() const { return channelview::rightsOf(details()); }

  QString title() const;
  QString subscribers() const;
  bool verified() const;
  bool muted() const;
  bool pinned() const;
  bool isMember() const;
  QString description() const;
  bool leaveOffered() const { return !rights().owner; }
  bool mayPost() const { return rights().post; }

  ChannelFeedModel* posts() { return &rows_; }
  bool showsSentinel() const { return feed().size() >= kSentinelPosts; }
  bool showsDescriptionCard() const;
  bool pagingReady() const { return pagingReady_; }
  bool loadingOlder() const { return loadingOlder_; }
  QString scrollTarget() const { return scrollTarget_; }
  QString highlighted() const { return highlighted_; }
  bool commentsOpen() const;
  QString commentsPostId() const;
  bool dropTargeted() const { return dropTargeted_; }
  void setDropTargeted(bool value);

  QString draft() const { return draft_; }
  void setDraft(const QString& draft);
  QVariantList fileTiles() const;
  const QStringList& files() const { return files_; }
  bool editing() const { return editing_.has_value(); }
  QString editPreview() const;
  QString placeholder() const;
  QString focusToken() const;
  bool sendEnabled() const { return channelview::composerButtonEnabled(draft_, static_cast<int>(files_.size())); }

  // ---- lifetime ----
  // The screen came on screen in `window`: the first page loads (then a
  // pending link is followed), the paste filter is installed.
  Q_INVOKABLE void appear(QObject* window = nullptr);
  // The screen went away: the filter is removed and this channel's comments
  // pane closes.
  Q_INVOKABLE void disappear();

  // ---- header and dock ----
  Q_INVOKABLE void toggleMuted();
  Q_INVOKABLE void copyInvite();
  Q_INVOKABLE void togglePinned();
  Q_INVOKABLE void leave();
  Q_INVOKABLE void join();

  // ---- feed ----
  // The feed jumped (or glided) to its bottom: paging waits until it settles.
  Q_INVOKABLE void scrolledToBottom();
  // The sentinel came into view: the next older page, once at a time.
  Q_INVOKABLE void loadOlder();
  // A post row came into view.
  Q_INVOKABLE void postShown(const QString& postId);
  // Escape: the comments pane closes; else the edit ends; else the channel.
  Q_INVOKABLE void escape();
  // Follows the state's linked post when it is one of this channel's.
  QCoro::Task<> focusLinkedPost();

  // ---- posts ----
  Q_INVOKABLE void react(const QString& postId, const QString& emoji);
  // [{action, title, destructive, dividerBefore}] of a post's menu.
  Q_INVOKABLE QVariantList postMenu(const QString& postId) const;
  Q_INVOKABLE void runPostAction(const QString& postId, const QString& action, const QString& emoji = {});
  Q_INVOKABLE void openComments(const QString& postId);
  // A tile (`visual` true) or a file row, by its place in its list.
  Q_INVOKABLE void openAttachment(const QString& postId, bool visual, int index);

  // ---- composer ----
  Q_INVOKABLE void send();
  Q_INVOKABLE void cancelEdit();
  // Escape in the composer's text field.
  Q_INVOKABLE void composerEscape();
  Q_INVOKABLE void removeFile(const QString& path);
  // Picks any number of files with the desktop's panel and adds as many as
  // fit.
  Q_INVOKABLE void pick();
  Q_INVOKABLE void attachPoll();
  // Appends files (local paths or file URLs) with the limit of 10.
  Q_INVOKABLE void addFiles(const QStringList& paths);
  // What was dropped on the screen (FileDropTarget's items: files, or a
  // picture or a movie given as data): taken only with the right to post
  // and the comments pane closed, with no limit. Each item is copied into a
  // private folder off the main thread and joins the files once its copy
  // is made; one that cannot be copied is left out. False when refused.
  Q_INVOKABLE bool dropItems(const QVariantList& items);
  bool drop(std::vector<IntakeItem> items);
  Q_INVOKABLE bool dropAccepted() const;
  // The paste key as the application-wide filter sees it; true when the
  // event was taken.
  bool handlePaste(int key, quint32 nativeScanCode, Qt::KeyboardModifiers modifiers, bool windowActive,
                   const QMimeData* clipboard);
  // Whether a popup (a menu, a sheet) is open over the window.
  Q_INVOKABLE void setPopupOpen(bool open) { popupOpen_ = open; }

  // The post the composer edits.
  const std::optional<ChannelPostDTO>& editingPost() const { return editing_; }
  // The row of one post as QML reads it.
  QVariantMap rowOf(const ChannelPostDTO& post, const ChannelPostDTO* previous) const;

 signals:
  void feedFlagsChanged();
  void focusChanged();
  void composerChanged();
  void dropTargetedChanged();
  // The newest post changed: the feed goes to its bottom.
  void bottomWanted(bool animated);
  // An older page arrived: the post that was on top stays on top.
  void anchorWanted(const QString& postId);

 protected:
  void watch(AppState& state) override;
  // The channel named by the thread, its rows, the feed's bottom; another
  // thread announces its composer.
  void refresh() override;

 private:
  void rebuildRows();
  void onFocusPostChanged();
  void onConnectionChanged();
  const ChannelPostDTO* postById(const QString& postId) const;
  void setFocus(const QString& scrollTarget, const QString& highlighted);
  void setEditing(std::optional<ChannelPostDTO> post, const QString& draft);
  // Hands the draft, the files and `polls` to the state as one post.
  void publish(std::vector<ChatPoll> polls);
  // Puts an unpublished post back into an empty composer; false when the
  // composer holds something else by now.
  bool takeBack(const QString& draft, const QStringList& files);
  void installPasteFilter();
  void removePasteFilter();
  // Starts decoding the 160-pixel thumbnail of each staged picture not yet
  // tried; a tile shows a picture unless that failed.
  void checkThumbnails();
  QCoro::Task<> loadOlderTask(std::string anchor);
  QCoro::Task<> openFileTask(MediaRef media, std::optional<std::string> fileName);

  // The thread the composer was last announced for.
  QString composerThread_;
  std::string channelID_;
  ChannelFeedModel rows_;
  std::string lastPostID_;
  bool hadPosts_ = false;
  bool pagingReady_ = false;
  bool loadingOlder_ = false;
  std::uint64_t pagingGeneration_ = 0;
  QString scrollTarget_;
  QString highlighted_;
  bool dropTargeted_ = false;
  bool appeared_ = false;
  bool popupOpen_ = false;
  QObject* pasteFilter_ = nullptr;

  QString draft_;
  QStringList files_;
  // Whether each staged picture's thumbnail decoded, once known; a path
  // being decoded maps to nothing yet.
  QHash<QString, std::optional<bool>> thumbnails_;
  std::optional<ChannelPostDTO> editing_;
};

}  // namespace plimo
