#pragma once

// The view logic of the comments pane of one channel post: the header, the
// preview of the post, the list of comments with their rows' states, menus
// and likes, and the composer with its reply target. The pane shows the
// state's open comments pane while it belongs to the channel of `channelId`;
// the draft and the reply target are the pane's own and go when it closes.
//
// Texts written by other people (names, badges, comments, quotes) are handed
// to QML as plain text; the rows never render markup.

#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Channels/ChannelRules.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace plimo {

class CommentsPaneLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(CommentsPaneLogic)
  Q_PROPERTY(QString channelName READ channelName WRITE setChannelName NOTIFY changed)

  Q_PROPERTY(bool open READ open NOTIFY changed)
  Q_PROPERTY(QString postId READ postId NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
  Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY changed)
  Q_PROPERTY(QString previewSubtitle READ previewSubtitle NOTIFY changed)
  // "spinner", "failed", "empty" or "list".
  Q_PROPERTY(QString listState READ listState NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(plimo::KeyedListModel* comments READ comments CONSTANT)
  Q_PROPERTY(QString lastCommentId READ lastCommentId NOTIFY changed)

  Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY composerChanged)
  Q_PROPERTY(bool canSend READ canSend NOTIFY composerChanged)
  Q_PROPERTY(QString counter READ counter NOTIFY composerChanged)
  Q_PROPERTY(bool replying READ replying NOTIFY composerChanged)
  Q_PROPERTY(QString replyTitle READ replyTitle NOTIFY composerChanged)
  Q_PROPERTY(QString replyText READ replyText NOTIFY composerChanged)
  Q_PROPERTY(QString focusToken READ focusToken NOTIFY composerChanged)

 public:
  explicit CommentsPaneLogic(QObject* parent = nullptr);

  QString channelName() const { return channelName_; }
  void setChannelName(const QString& name);

  const CommentsPane* pane() const;
  bool open() const { return pane() != nullptr; }
  QString postId() const;
  QString title() const;
  // The commented post, when the channel's feed holds it.
  std::optional<ChannelPostDTO> post() const;
  bool hasPreview() const { return post().has_value(); }
  QString previewTitle() const;
  QString previewSubtitle() const;
  QString listState() const;
  bool enabled() const;
  KeyedListModel* comments() { return &rows_; }
  QString lastCommentId() const;
  // Whether the user may delete other people's comments.
  bool canModerate() const;
  // The row of one comment as QML reads it.
  QVariantMap rowOf(const ChannelCommentDTO& comment) const;

  QString draft() const { return draft_; }
  void setDraft(const QString& draft);
  bool canSend() const { return channelview::canSendComment(draft_); }
  QString counter() const { return channelview::commentCounter(draft_); }
  bool replying() const { return replyTo_.has_value(); }
  QString replyTitle() const;
  QString replyText() const;
  QString focusToken() const;

  // The pane came on screen, or shows another post: its comments load.
  Q_INVOKABLE void appear();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void close();
  Q_INVOKABLE void send();
  // Escape in the text field: the reply goes first, then the pane.
  Q_INVOKABLE void escape();
  Q_INVOKABLE void cancelReply();
  // Whether the newest comment is the user's own one being sent, so the list
  // follows it to the end.
  Q_INVOKABLE bool followsLast() const;

  // [{action, title, destructive, dividerBefore}] of a comment's menu.
  Q_INVOKABLE QVariantList commentMenu(const QString& commentId) const;
  Q_INVOKABLE void runCommentAction(const QString& commentId, const QString& action);
  // The like button and the double click.
  Q_INVOKABLE void toggleLike(const QString& commentId);

 signals:
  void composerChanged();

 protected:
  void watch(AppState& state) override;
  // The rows of the pane's comments; another post starts an empty composer.
  void refresh() override;

 private:
  // Back online with the pane open: its comments load again.
  void connectionMoved();
  const ChannelCommentDTO* commentById(const QString& id) const;
  bool mine(const ChannelCommentDTO& comment) const;
  std::optional<std::string> errorOf(const ChannelCommentDTO& comment) const;

  QString channelName_;
  KeyedListModel rows_;
  std::string shownPost_;
  QString draft_;
  std::optional<ChannelCommentDTO> replyTo_;
};

}  // namespace plimo
