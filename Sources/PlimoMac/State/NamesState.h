#pragma once

// The names slice of the application state: what the window calls people
// and whom it shows verified. The names the server told (knownNames), the
// user's own names for contacts (contactAliases) and the verified people and
// groups (verified, kept on this computer between runs, read when the state
// is made), with the name shown for a user and the verified mark of a chat;
// the names, titles and marks message rows ask for, and telling the message
// lists when they change. Defined in NamesState.cpp.
// Published properties follow AppState's rule: a change signal after every
// write, also of an equal value. Main thread only.

#include "PlimoMac/State/MessageListModel.h"
#include "PlimoModels/ChatModels.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace plimo {

class AppState;

class NamesState : public QObject {
  Q_OBJECT

 public:
  // `app` owns the slice; the verified marks kept on this computer are read
  // at once.
  explicit NamesState(AppState& app);
  ~NamesState() override;

  // ======== published properties ========
  // The names the server gave people, by lowercased user id.
  const std::map<std::string, std::string>& knownNames() const { return knownNames_; }
  void setKnownNames(std::map<std::string, std::string> value);
  // The user's own names for contacts, by lowercased user id.
  const std::map<std::string, std::string>& contactAliases() const { return contactAliases_; }
  void setContactAliases(std::map<std::string, std::string> value);
  // The verified chats and people; setting them stores nothing (noteVerified
  // keeps what the server says).
  const std::set<std::string>& verified() const { return verified_; }
  void setVerified(std::set<std::string> value);

  // ======== names ========
  // The name the window shows for a user: alias, known name, else the title
  // of the one-to-one chat with exactly that id.
  std::optional<std::string> displayName(const std::optional<UserID>& userID) const;

  // ======== verified marks ========
  // A channel's mark is the channel's own; anyone else's is in `verified`.
  bool isVerified(const ChatThread& thread) const;
  // Takes in what the server says of whom (keys like "peer:…", "group:…",
  // any case) and keeps the result on this computer when it changed.
  void noteVerified(const std::map<std::string, bool>& flags);
  // Asks the server whether the chat's person is verified.
  QCoro::Task<> refreshPeerVerified(ChatThread thread);

  // ======== message rows ========
  // What message rows ask for names and titles.
  const MessageRowContext* rowContext() const { return rowContext_.get(); }
  // Gives every message list the names it shows and tells the lists when
  // names, titles or verification change; once every slice is made.
  void setUpRowContext();

  // Forgets the names and marks of the account signed out, also on this
  // computer; each signal once.
  void forget();

 signals:
  void knownNamesChanged();
  void verifiedChanged();
  void contactAliasesChanged();

 private:
  // Assigns a published property and announces it, also when equal.
  template <class T, class V>
  void publish(T& field, V&& value, void (NamesState::*changed)()) {
    field = std::forward<V>(value);
    emit(this->*changed)();
  }

  AppState& app_;
  std::map<std::string, std::string> knownNames_;
  std::set<std::string> verified_;
  std::map<std::string, std::string> contactAliases_;
  std::unique_ptr<MessageRowContext> rowContext_;
};

}  // namespace plimo
