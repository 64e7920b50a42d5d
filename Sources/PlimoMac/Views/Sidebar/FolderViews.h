#pragma once

// The view logic of the chat folders: the tab strip above the chat list
// (FolderTabsLogic), the searchable checklist of chats (ChatPickerLogic) and the sheet
// that creates, edits and deletes one folder (FolderEditorLogic). The sheets work
// on private copies; only their confirming actions reach the application
// state.

#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoModels/ChatFolder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo {

// The count badge of a tab: the number under 100, else "99+"; none below 1.
QString folderBadgeText(std::int64_t unread);

class FolderTabsLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(FolderTabsLogic)
  // {id ("" for all chats), label, unread, badge, selected}; the all-chats
  // pill first.
  Q_PROPERTY(QAbstractItemModel* pills READ pills CONSTANT)
  // The scroll identifier of the selected pill: "all" or the folder's id.
  Q_PROPERTY(QString selectedKey READ selectedKey NOTIFY changed)
  // The folder awaiting the delete confirmation; "" when none.
  Q_PROPERTY(QString deletingId READ deletingID NOTIFY deletingChanged)
  Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY deletingChanged)

 public:
  explicit FolderTabsLogic(QObject* parent = nullptr);

  KeyedListModel* pills() { return &pills_; }
  QString selectedKey() const;
  QString deletingID() const { return deleting_ ? QString::fromStdString(deleting_->id) : QString(); }
  QString deleteTitle() const;

  // "" selects all chats.
  Q_INVOKABLE void select(const QString& folderID);
  Q_INVOKABLE bool canMoveLeft(const QString& folderID) const;
  Q_INVOKABLE bool canMoveRight(const QString& folderID) const;
  Q_INVOKABLE void moveLeft(const QString& folderID);
  Q_INVOKABLE void moveRight(const QString& folderID);
  Q_INVOKABLE void edit(const QString& folderID);
  Q_INVOKABLE void add();
  Q_INVOKABLE void askDelete(const QString& folderID);
  Q_INVOKABLE void confirmDelete();
  // However the alert closes, after its button's action.
  Q_INVOKABLE void endDelete();

 signals:
  void deletingChanged();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  std::optional<std::size_t> indexOf(const QString& folderID) const;
  void move(const QString& folderID, int by);

  KeyedListModel pills_;
  std::optional<ChatFolder> deleting_;
};

class ChatPickerLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(ChatPickerLogic)
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  // {id, title, ticked}
  Q_PROPERTY(QAbstractItemModel* offered READ offered CONSTANT)
  Q_PROPERTY(int pickedCount READ pickedCount NOTIFY pickedChanged)
  // The sheet is up: only then are chats offered (begin() sets it).
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

 public:
  explicit ChatPickerLogic(QObject* parent = nullptr);

  QString title() const { return title_; }
  void setTitle(const QString& title);
  QString query() const { return query_; }
  void setQuery(const QString& query);
  KeyedListModel* offered() { return &offered_; }
  int pickedCount() const { return static_cast<int>(picked_.size()); }
  const std::set<std::string>& picked() const { return picked_; }
  bool active() const { return active_; }
  void setActive(bool active);

  // A new opening: the caller's set, an empty query.
  Q_INVOKABLE void begin(const QStringList& picked);
  Q_INVOKABLE void toggle(const QString& threadID);
  // "Готово": the whole picked set, also ids of chats not loaded.
  Q_INVOKABLE QStringList result() const;

 signals:
  void titleChanged();
  void queryChanged();
  void pickedChanged();
  void activeChanged();

 protected:
  void watch(AppState& state) override;
  // The chats offered: those whose title holds the query, ticked or not.
  void refresh() override;

 private:
  bool active_ = false;
  QString title_;
  QString query_;
  std::set<std::string> picked_;
  KeyedListModel offered_;
};

class FolderEditorLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(FolderEditorLogic)
  // The application state asks for the editor (its folder is set).
  Q_PROPERTY(bool requested READ requested NOTIFY requestedChanged)
  Q_PROPERTY(bool isNew READ isNew NOTIFY folderChanged)
  Q_PROPERTY(QString heading READ heading NOTIFY folderChanged)
  Q_PROPERTY(bool synced READ synced NOTIFY folderChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY folderChanged)
  // "" for no icon.
  Q_PROPERTY(QString emoji READ emoji NOTIFY folderChanged)
  Q_PROPERTY(bool hasEmoji READ hasEmoji NOTIFY folderChanged)
  Q_PROPERTY(bool contacts READ contacts WRITE setContacts NOTIFY folderChanged)
  Q_PROPERTY(bool nonContacts READ nonContacts WRITE setNonContacts NOTIFY folderChanged)
  Q_PROPERTY(bool groups READ groups WRITE setGroups NOTIFY folderChanged)
  Q_PROPERTY(bool channels READ channels WRITE setChannels NOTIFY folderChanged)
  Q_PROPERTY(bool excludeMuted READ excludeMuted WRITE setExcludeMuted NOTIFY folderChanged)
  Q_PROPERTY(bool excludeRead READ excludeRead WRITE setExcludeRead NOTIFY folderChanged)
  // {id, title} sorted by id.
  Q_PROPERTY(QAbstractItemModel* included READ included CONSTANT)
  Q_PROPERTY(QAbstractItemModel* excluded READ excluded CONSTANT)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  Q_PROPERTY(QStringList emojis READ emojis CONSTANT)

 public:
  // The icon choices, in grid order.
  static const std::vector<std::string>& iconChoices();

  explicit FolderEditorLogic(QObject* parent = nullptr);

  // Starts on a copy of `folder`.
  void begin(const ChatFolder& folder);
  // Starts on the folder the application state asks to edit.
  Q_INVOKABLE void beginFromState();
  const ChatFolder& folder() const { return folder_; }

  bool requested() const { return state_ && state_->folders()->folderEditor().has_value(); }
  bool isNew() const;
  QString heading() const { return isNew() ? QStringLiteral("Новая папка") : QStringLiteral("Папка"); }
  bool synced() const;
  QString name() const { return QString::fromStdString(folder_.name); }
  void setName(const QString& name);
  QString emoji() const { return QString::fromStdString(folder_.emoji.value_or("")); }
  bool hasEmoji() const { return folder_.emoji.has_value(); }
  bool contacts() const { return folder_.contacts; }
  void setContacts(bool on);
  bool nonContacts() const { return folder_.nonContacts; }
  void setNonContacts(bool on);
  bool groups() const { return folder_.groups; }
  void setGroups(bool on);
  bool channels() const { return folder_.channels; }
  void setChannels(bool on);
  bool excludeMuted() const { return folder_.excludeMuted; }
  void setExcludeMuted(bool on);
  bool excludeRead() const { return folder_.excludeRead; }
  void setExcludeRead(bool on);
  KeyedListModel* included() { return &included_; }
  KeyedListModel* excluded() { return &excluded_; }
  QString error() const { return error_.value_or(QString()); }
  QStringList emojis() const;

  // Sets the icon; an empty text clears it.
  Q_INVOKABLE void chooseEmoji(const QString& emoji);
  // Whether the grid cell of `emoji` ("" for the no-icon cell) is selected.
  Q_INVOKABLE bool isChosen(const QString& emoji, bool noIcon) const;
  Q_INVOKABLE void removeIncluded(const QString& threadID);
  Q_INVOKABLE void removeExcluded(const QString& threadID);
  // What the chat picker opens with for "include" or "exclude".
  Q_INVOKABLE QString pickerTitle(const QString& mode) const;
  Q_INVOKABLE QStringList pickerStart(const QString& mode) const;
  // The picker's "Готово" for that mode.
  Q_INVOKABLE void applyPick(const QString& mode, const QStringList& picked);
  // Validates and stores the folder; true when the sheet closes.
  Q_INVOKABLE bool save();
  // Removes the folder from the list (existing folders only); the sheet closes.
  Q_INVOKABLE void deleteFolder();
  // The sheet closed, however: the application state stops asking.
  Q_INVOKABLE void close();

 signals:
  void requestedChanged();
  void folderChanged();
  void errorChanged();

 protected:
  void watch(AppState& state) override;
  // A new state: the folder it asks to edit, if any. The one signal the
  // editor follows has a handler of its own.
  void refresh() override;

 private:
  // Each request opens on a fresh copy of the folder asked for.
  void requestMoved();
  // The chat lists follow the folder.
  void showFolder();
  QList<QVariantMap> chatRows(const std::set<std::string>& ids) const;

  ChatFolder folder_;
  std::optional<QString> error_;
  KeyedListModel included_;
  KeyedListModel excluded_;
};

}  // namespace plimo
