#pragma once

// The folders slice of the application state: the user's chat folders, the
// one selected above the chat list and the one open in the folder editor,
// with the record kept on this computer, the sync with the user's other
// devices and the rules that filter the chat list by folder
// (FoldersState.cpp). Published properties follow AppState's rule: a change
// signal after every write, also of an equal value. Main thread only.

#include "PlimoModels/ChatFolder.h"
#include "PlimoModels/ChatModels.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class APIClient;
class AppState;

class FoldersState : public QObject {
  Q_OBJECT

 public:
  // The user-defaults key of the folder record kept on this computer before
  // each account had one of its own, and the record's entry naming the
  // account it belongs to.
  static constexpr const char* kFoldersKey = "plimo.chatFolders.v1";
  static constexpr const char* kOwnerEntry = "userID";
  // The key of the record of the account `userID`: each account on this
  // computer keeps its own, so one account's save never touches another's
  // folders. The id goes in lower-cased and percent-encoded.
  static QString recordKey(const std::string& userID);

  // `app` owns the slice.
  explicit FoldersState(AppState& app);

  // ======== published properties ========
  const std::vector<ChatFolder>& folders() const { return folders_; }
  void setFolders(std::vector<ChatFolder> value);
  const std::optional<std::string>& selectedFolderID() const { return selectedFolderID_; }
  void setSelectedFolderID(std::optional<std::string> value);
  const std::optional<ChatFolder>& folderEditor() const { return folderEditor_; }
  void setFolderEditor(std::optional<ChatFolder> value);

  // ======== plain (unpublished) state ========
  // When the folder list last changed (milliseconds), as the record says.
  std::int64_t foldersUpdatedAt() const { return foldersUpdatedAt_; }
  void setFoldersUpdatedAt(std::int64_t value) { foldersUpdatedAt_ = value; }

  // ======== operations ========
  // Reads the record kept on this computer for the account `userID`, which
  // from now on owns what is stored. An account without a record of its own
  // yet takes the one written before each account had its own, when that
  // names it, or names nobody and `claimUnnamed` (the account was already
  // signed in when it was written, see SessionState); otherwise it starts
  // from the default folders. Either way its own record is written at once,
  // so what it was given is what it finds at its next sign-in.
  void loadLocalFolders(const std::string& userID, bool claimUnnamed);
  // Writes the signed-in account's record, named after it; nothing without
  // one. False when nothing was written.
  bool storeLocalFolders();
  // Sign-out: the folders leave memory, while their record stays on this
  // computer: folders kept only here (without the synced preferences key)
  // would otherwise be lost, and the account's next sign-in loads them again.
  void forgetFolders();
  void saveFolders(std::vector<ChatFolder> folders);
  // Fetches the sealed preferences and merges folders and aliases.
  QCoro::Task<> syncFolders();
  QCoro::Task<> pushFolders();
  ChatFolder::ChatKind folderKind(const ChatThread& thread) const;
  // The selected folder, when one is selected and exists.
  std::optional<ChatFolder> selectedFolder() const;
  // Whether the folder's rules take the chat, with its kind, muted flag and
  // unread count.
  bool folderTakes(const ChatFolder& folder, const ChatThread& thread) const;
  // The chats of the selected folder among `threads`, its own pins first;
  // all of them when no folder is selected.
  std::vector<const ChatThread*> inSelectedFolder(const std::vector<const ChatThread*>& threads) const;
  std::int64_t folderUnread(const std::optional<ChatFolder>& folder) const;
  void toggleChat(const ChatThread& thread, const std::string& folderID);
  void togglePinInSelectedFolder(const ChatThread& thread);
  bool foldersSynced() const;

 signals:
  void foldersChanged();
  void selectedFolderIDChanged();
  void folderEditorChanged();

 private:
  template <class T, class V>
  void publish(T& field, V&& value, void (FoldersState::*changed)()) {
    field = std::forward<V>(value);
    emit(this->*changed)();
  }

  // Whether a sync or push that awaited the server still speaks for the
  // session it started in: a sign-out or another sign-in meanwhile ends it.
  bool sameSession(const std::shared_ptr<APIClient>& api) const;

  AppState& app_;
  // The signed-in account whose folders these are; empty while signed out.
  std::string owner_;
  std::vector<ChatFolder> folders_;
  std::int64_t foldersUpdatedAt_ = 0;
  std::optional<std::string> selectedFolderID_;
  std::optional<ChatFolder> folderEditor_;
};

}  // namespace plimo
