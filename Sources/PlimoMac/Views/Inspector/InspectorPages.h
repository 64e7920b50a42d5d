#pragma once

// The view logic of the chat inspector: the pane's header and page switch
// (InspectorLogic) and its pages (chat info, participants, join requests,
// reports; media, files and music in ContentPages.h). Each page reads the
// application state, recomputes its values when what it reads changes, and
// turns clicks into state operations or writes of published properties. The
// block, leave and report dialogs belong to the moderation host: the pages
// only set blockConfirm, leaveConfirm and reportTarget.

#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace plimo {

// ---- the pane ----

class InspectorLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(InspectorLogic)
  // The mode's case name ("info", "joinRequests", ...): which page shows.
  Q_PROPERTY(QString page READ page NOTIFY changed)
  Q_PROPERTY(bool isSubpage READ isSubpage NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  // {page, title, selected} for the five tabs.
  Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)

 public:
  explicit InspectorLogic(QObject* parent = nullptr);

  QString page() const { return page_; }
  bool isSubpage() const { return subpage_; }
  QString title() const { return title_; }
  QVariantList tabs() const { return tabs_; }

  Q_INVOKABLE void selectTab(const QString& page);
  // "Назад" always returns to the info page.
  Q_INVOKABLE void back();
  // "Закрыть" hides the pane and keeps its page.
  Q_INVOKABLE void close();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  QString page_;
  bool subpage_ = false;
  QString title_;
  QVariantList tabs_;
};

// ---- chat info ----

class ChatInfoLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(ChatInfoLogic)
  Q_PROPERTY(bool hasChat READ hasChat NOTIFY changed)
  Q_PROPERTY(QString chatId READ chatID NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool online READ online NOTIFY changed)
  Q_PROPERTY(bool verified READ verified NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(bool typing READ typing NOTIFY changed)
  Q_PROPERTY(bool canCall READ canCall NOTIFY changed)
  Q_PROPERTY(bool muted READ muted NOTIFY changed)
  Q_PROPERTY(bool isGroup READ isGroup NOTIFY changed)
  Q_PROPERTY(bool isGroupAdmin READ isGroupAdmin NOTIFY changed)
  Q_PROPERTY(int memberCount READ memberCount NOTIFY changed)
  Q_PROPERTY(int joinRequestCount READ joinRequestCount NOTIFY changed)
  Q_PROPERTY(int reportCount READ reportCount NOTIFY changed)
  Q_PROPERTY(int photoCount READ photoCount NOTIFY changed)
  Q_PROPERTY(int fileCount READ fileCount NOTIFY changed)
  Q_PROPERTY(int musicCount READ musicCount NOTIFY changed)
  // "peer", "group" or "" (no moderation card).
  Q_PROPERTY(QString moderation READ moderation NOTIFY changed)
  Q_PROPERTY(bool blocked READ blocked NOTIFY changed)

 public:
  explicit ChatInfoLogic(QObject* parent = nullptr);

  bool hasChat() const { return chat_.has_value(); }
  QString chatID() const;
  QString title() const;
  bool online() const { return chat_ && chat_->isOnline; }
  bool verified() const { return verified_; }
  QString status() const { return status_; }
  bool typing() const { return typing_; }
  bool canCall() const { return canCall_; }
  bool muted() const { return chat_ && chat_->isMuted; }
  bool isGroup() const { return groupID_.has_value(); }
  bool isGroupAdmin() const { return admin_; }
  int memberCount() const { return members_; }
  int joinRequestCount() const { return joinRequests_; }
  int reportCount() const { return reports_; }
  int photoCount() const { return photos_; }
  int fileCount() const { return files_; }
  int musicCount() const { return music_; }
  QString moderation() const;
  bool blocked() const { return blocked_; }

  Q_INVOKABLE void call(bool video);
  Q_INVOKABLE void toggleSound();
  Q_INVOKABLE void setNotifications(bool on);
  Q_INVOKABLE void search();
  // Opens another page of the inspector by its case name.
  Q_INVOKABLE void openPage(const QString& page);
  Q_INVOKABLE void reportUser();
  Q_INVOKABLE void block();
  Q_INVOKABLE void unblock();
  Q_INVOKABLE void reportGroup();
  Q_INVOKABLE void leave();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  std::optional<ChatThread> chat_;
  std::optional<std::string> peerID_;
  std::optional<std::string> groupID_;
  bool verified_ = false;
  QString status_;
  bool typing_ = false;
  bool canCall_ = false;
  bool admin_ = false;
  bool blocked_ = false;
  int members_ = 0;
  int joinRequests_ = 0;
  int reports_ = 0;
  int photos_ = 0;
  int files_ = 0;
  int music_ = 0;
};

// ---- participants ----

class ParticipantsLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(ParticipantsLogic)
  // "none" (no chat), "group" or "single".
  Q_PROPERTY(QString form READ form NOTIFY changed)
  Q_PROPERTY(QString caption READ caption NOTIFY changed)
  Q_PROPERTY(bool canInvite READ canInvite NOTIFY changed)
  // {id, name, subtitle, highlight, avatarKey, verified}
  Q_PROPERTY(QAbstractItemModel* members READ members CONSTANT)
  // The single entry of a chat that is not a group.
  Q_PROPERTY(QString chatId READ chatID NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool online READ online NOTIFY changed)
  Q_PROPERTY(bool verified READ verified NOTIFY changed)

 public:
  explicit ParticipantsLogic(QObject* parent = nullptr);

  QString form() const { return form_; }
  QString caption() const { return caption_; }
  bool canInvite() const { return canInvite_; }
  KeyedListModel* members() { return &members_; }
  QString chatID() const { return chat_ ? QString::fromStdString(chat_->id.rawValue()) : QString(); }
  QString title() const { return chat_ ? QString::fromStdString(chat_->title) : QString(); }
  bool online() const { return chat_ && chat_->isOnline; }
  bool verified() const { return verified_; }

  // Asks the server for a new invite link each time.
  Q_INVOKABLE void invite();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  std::optional<std::string> ownID() const;

  QString form_;
  QString caption_;
  bool canInvite_ = false;
  KeyedListModel members_;
  std::optional<ChatThread> chat_;
  std::optional<std::string> groupID_;
  bool verified_ = false;
};

// ---- join requests ----

class JoinRequestsLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(JoinRequestsLogic)
  // The banner's group; empty: the page's, the selected group chat.
  Q_PROPERTY(QString groupId READ groupID WRITE setGroupID NOTIFY changed)
  // {id, name, avatarKey, time, message}
  Q_PROPERTY(QAbstractItemModel* requests READ requests CONSTANT)
  // The banner's text; empty when nothing waits or the user does not
  // administer the group.
  Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)

 public:
  explicit JoinRequestsLogic(QObject* parent = nullptr);

  QString groupID() const { return QString::fromStdString(fixedGroup_); }
  void setGroupID(const QString& id);
  KeyedListModel* requests() { return &requests_; }
  QString bannerText() const { return bannerText_; }

  // "Посмотреть": the join-request page in the inspector.
  Q_INVOKABLE void showAll();
  Q_INVOKABLE void decide(const QString& userID, bool approve);
  Q_INVOKABLE void decideAll(bool approve);

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  std::string group() const;

  std::string fixedGroup_;
  KeyedListModel requests_;
  QString bannerText_;
};

// ---- reports ----

class GroupReportsLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(GroupReportsLogic)
  // {id, title, time, reporter, hasCard, cardName, cardPreview, target, comment}
  Q_PROPERTY(QAbstractItemModel* reports READ reports CONSTANT)

 public:
  explicit GroupReportsLogic(QObject* parent = nullptr);

  KeyedListModel* reports() { return &reports_; }
  Q_INVOKABLE void resolve(const QString& reportID);

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  KeyedListModel reports_;
};

}  // namespace plimo
