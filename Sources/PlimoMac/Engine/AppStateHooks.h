#pragma once

// What the messaging engine relies on of the application state: the
// operations through which inbound changes reach the threads, and the send
// log. The application state implements this interface; the engine's tests
// use a recording double. Everything here runs on the main thread.

#include "PlimoModels/ChatModels.h"
#include "PlimoTransport/DevicesAPI.h"

#include <QDateTime>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class AppStateHooks {
 public:
  // One message to merge, with the title of its sender or of a thread that
  // has to be created.
  struct Incoming {
    ChatMessage message;
    std::optional<std::string> title{};
    std::optional<std::string> avatarHash{};
  };

  virtual ~AppStateHooks() = default;

  // Merges the messages into their threads (a message with the client message
  // id of one already held replaces it), creates missing threads, and writes
  // both to the store when `persist` is set.
  virtual void upsertLive(const std::vector<Incoming>& incoming, bool persist) = 0;

  // The message with this client message id in the thread, in memory or else
  // in the store.
  virtual std::optional<ChatMessage> findMessage(const ThreadID& thread, const std::string& cid) = 0;

  // With a body: sets it on the message with this client message id, marks it
  // edited and stores it; without one: removes the message. Nothing when no
  // such message is held. Changes that arrive inside encrypted messages go
  // through applyAuthorisedEdit (EditAuthority.h), which checks the author.
  virtual void applyEdit(const ThreadID& thread, const std::string& cid, const std::optional<std::string>& newBody) = 0;

  // Appends the text exactly as given to the send log; never fails. Callers
  // put the time in front and the line break at the end.
  virtual void appendLog(const std::string& text) { appendToSendLog(text); }

  // The send log: "send-errors.log" in the folder "Plimo" of the user's
  // caches folder ($XDG_CACHE_HOME, else ~/.cache). No folder is made: while
  // that folder does not exist a line is lost. The folder is made private
  // before each line, the file is the user's alone (0600). Every failure is
  // ignored.
  static std::filesystem::path sendLogPath();
  static void appendToSendLog(const std::string& text);
};

// The time at the start of a send-log line: "2026-09-29 13:00:00 +0000", in UTC.
std::string sendLogTime(const QDateTime& now);

// Writes both device lists of a failed send to the send log: a header line,
// then one line per device (the peer's first), with byte counts and the
// signed-prekey check, never the keys themselves; an empty list gives one
// empty line.
void logBundles(AppStateHooks& app, const QDateTime& now, const std::string& peer,
                const std::vector<RemoteDeviceBundleDTO>& peerDevices, const std::string& me,
                const std::vector<RemoteDeviceBundleDTO>& selfDevices, const std::string& myDevice);

}  // namespace plimo
