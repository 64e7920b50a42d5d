#pragma once

// Connects the application to the desktop's notifications and the launcher
// badge: posts the notifications the application state asks for, opens a
// chat when its notification is clicked, takes a chat's notifications away
// once it is read, and keeps the badge at the number of unread messages in
// unmuted chats.
//
// It works only where a session bus and the notification service are
// present; elsewhere every operation returns at once (attach() still
// remembers the application state).
//
// The desktop reports no "delivered notifications", so the manager keeps the
// ids the service gave out, per chat, until the service says they closed.
// Main thread only.

#include "PlimoMac/Platform/DesktopNotifications.h"
#include "PlimoModels/ChatModels.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

namespace plimo {

// One notification to post.
struct NotificationRequest {
  // A later post with the same identifier replaces this one ("backlog").
  QString identifier;
  QString title;
  QString body;  // plain text
  // The chat it belongs to: the grouping key and what a click opens.
  std::optional<ThreadID> thread;
};

class NotificationManager : public QObject {
  Q_OBJECT
 public:
  // The shared manager of the process, on the session bus, made on first use.
  static NotificationManager& shared();
  explicit NotificationManager(DesktopNotifications& desktop, QObject* parent = nullptr);

  // The session bus and the notification service are present; decided once,
  // on first use, for the life of the process.
  bool isAvailable();

  // Makes the manager the receiver of the service's clicks (there is no
  // permission to ask on this desktop). Nothing without a service.
  void requestAuthorization();

  // Follows `app`'s chat list for the badge and lets clicks select its chats.
  // App is a QObject with `threads()` (a range of ChatThread) and
  // `chatList()` with the signal `threadsChanged()` and `showChat(ThreadID)`,
  // which opens the chat as a click on its row does. The app is held weakly;
  // a later attach replaces the subscription.
  template <class App>
  void attach(App* app) {
    attachTo(
        app,
        [app] {
          std::int64_t total = 0;
          for (const ChatThread& thread : app->threads())
            if (!thread.isMuted) total += thread.unreadCount;
          return total;
        },
        [app](const ThreadID& id) { app->chatList()->showChat(id); },
        [this, app] {
          using ChatList = std::remove_pointer_t<decltype(app->chatList())>;
          return connect(app->chatList(), &ChatList::threadsChanged, this, &NotificationManager::recount);
        });
  }

  // Removes the chat's notifications from the desktop, also those still on
  // their way to the service.
  void clear(const ThreadID& thread);

  // Removes every notification of the application from the desktop, also
  // those still on their way (sign-out: they quote the account's messages).
  void clearAll();

  // Posts a notification (the application state decides whether to).
  void post(const NotificationRequest& request);

  // What brings the main window to the front on a click; by default the first
  // top-level window is shown, raised and activated.
  void setWindowActivator(std::function<void()> activate) { activateWindow_ = std::move(activate); }

 private slots:
  void recount();
  void onActionInvoked(uint id, const QString& actionKey);
  void onNotificationClosed(uint id);

 private:
  struct Posted {
    QString identifier;
    std::optional<std::string> thread;
  };

  void attachTo(QObject* app, std::function<std::int64_t()> unreadTotal,
                std::function<void(const ThreadID&)> select, std::function<QMetaObject::Connection()> subscribe);

  DesktopNotifications& desktop_;
  std::optional<bool> available_;
  std::function<void()> activateWindow_;

  QPointer<QObject> app_;
  std::function<std::int64_t()> unreadTotal_;
  std::function<void(const ThreadID&)> select_;
  QMetaObject::Connection badge_;
  std::optional<std::int64_t> shownCount_;

  std::map<uint, Posted> posted_;                      // service id -> what it shows
  std::map<QString, uint> byIdentifier_;               // identifier -> service id
  std::map<std::string, std::uint64_t> clearedCount_;  // thread -> clear() calls so far
  std::uint64_t clearedAll_ = 0;                       // clearAll() calls so far
};

}  // namespace plimo
