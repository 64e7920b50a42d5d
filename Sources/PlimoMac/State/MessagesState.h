#pragma once

// The messages slice of the application state: what the window does with
// messages — the user's reactions on them (MessagesStateReactions.cpp) and
// the desktop notifications of incoming ones (MessagesStateNotifications.cpp).
// Main thread only.

#include "PlimoModels/ChatModels.h"

#include <QObject>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class AppState;
struct NotificationRequest;

class MessagesState : public QObject {
  Q_OBJECT

 public:
  // Chats for which notifications are posted one by one; from five on, one
  // summary stands for all.
  static constexpr std::size_t kNotificationSummaryFrom = 5;

  // `app` owns the slice.
  explicit MessagesState(AppState& app);

  // ======== reactions (MessagesStateReactions.cpp) ========
  // The user whose reactions rows mark as their own: the session's user,
  // "me" for the demonstration content while paired, else none.
  std::optional<std::string> viewerID() const;
  // Switches the user's reaction on a confirmed message: the same emoji
  // again takes it back, another replaces it. The message changes here at
  // once, then the change goes out; failures are not reported. Nothing
  // without a session or for a message the server has not confirmed.
  // `album` holds the messages of an album row (its head first): a reaction
  // is taken back from the picture that carries it, a new one goes on the
  // head.
  void react(const ChatMessage& message, const std::string& emoji, const std::vector<ChatMessage>& album = {});

  // ======== notifications (MessagesStateNotifications.cpp) ========
  // Posts notifications for newly received messages.
  void notifyIncoming(const std::vector<ChatMessage>& messages);
  // The chat the user is looking at: the selected one while the application
  // is in front, none otherwise.
  std::optional<ThreadID> chatOnScreen() const;
  // The notifications that notifyIncoming posts for these messages with
  // `onScreen` as the chat on screen.
  std::vector<NotificationRequest> notificationsFor(const std::vector<ChatMessage>& messages,
                                                    const std::optional<ThreadID>& onScreen) const;

 private:
  AppState& app_;
};

}  // namespace plimo
