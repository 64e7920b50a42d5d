#pragma once

// Copies of what a message holds, made for the user: its picture to the
// clipboard under a readable file name, its attachment to a file the user
// picks; and a new invite link of a group to the clipboard (MediaCopies.cpp).
// Holds no state of its own: it reads the media cache, the server client and
// the desktop as they are when asked, and tells the user in a notice how it
// went. Main thread only.

#include "PlimoModels/ChatModels.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

namespace plimo {

class AppState;

class MediaCopies {
 public:
  // `app` owns it; its work ends with the state.
  explicit MediaCopies(AppState& app) : app_(app) {}

  // Downloads the attachment when needed, then asks where to save it,
  // offering its attachment name, or `offeredName` where the caller names
  // it otherwise.
  void saveMedia(const ChatMessage& message);
  QCoro::Task<> saveMediaTask(ChatMessage message, std::optional<std::string> offeredName = std::nullopt);
  // Puts the message's picture on the clipboard (PNG, the image and the URL
  // of its readable copy), saying that it copies until it says whether that
  // worked; nothing for a message without media, nor while a copy runs.
  void copyImage(const ChatMessage& message);
  // Puts a new invite link of the group on the clipboard.
  void copyGroupInvite(const std::string& groupID);

 private:
  AppState& app_;
  bool copying_ = false;
};

}  // namespace plimo
