#pragma once

// The desktop notifications of newly received messages: which the engine's
// arrivals call for and posting them (IncomingNotifications.cpp). Holds no
// state of its own: it reads the chat list, the selection and the names as
// they are when messages arrive. Main thread only.

#include "PlimoModels/ChatModels.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace plimo {

class AppState;
struct NotificationRequest;

class IncomingNotifications {
 public:
  // Chats for which notifications are posted one by one; from five on, one
  // summary stands for all.
  static constexpr std::size_t kSummaryFrom = 5;

  // `app` owns it.
  explicit IncomingNotifications(const AppState& app) : app_(app) {}

  // Posts notifications for newly received messages.
  void notifyIncoming(const std::vector<ChatMessage>& messages) const;
  // The chat the user is looking at: the one in view (AppState::chatInView)
  // while the application is in front, none otherwise.
  std::optional<ThreadID> chatOnScreen() const;
  // The notifications that notifyIncoming posts for these messages with
  // `onScreen` as the chat on screen.
  std::vector<NotificationRequest> notificationsFor(const std::vector<ChatMessage>& messages,
                                                    const std::optional<ThreadID>& onScreen) const;

 private:
  const AppState& app_;
};

}  // namespace plimo
