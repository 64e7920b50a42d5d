/*
 * Keeps two maps in step, from service id to posted notice and from identifier to service id, so
 * that clicks, closings, replacements and clears find the right notification. An entry is made
 * only when the service's reply to post() brings the id; clears that happen before then are
 * noticed through counters. Separately, attachTo() ties the launcher badge to the application's
 * unread total, which recount() sends on when it changes.
 */
#include "PlimoMac/Platform/NotificationManager.h"

#include <QGuiApplication>
#include <QWindow>

namespace plimo {

namespace {

// The first top-level window that can be the main window comes to the front.
void activateFirstWindow() {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    // Dialogs, popups and tool windows carry other type bits and are passed over.
    if ((window->flags() & Qt::WindowType_Mask) != Qt::Window) continue;
    if (window->windowStates() & Qt::WindowMinimized) window->showNormal();
    else window->show();
    window->raise();
    window->requestActivate();
    return;
  }
}

}  // namespace

NotificationManager& NotificationManager::shared() {
  // Never deleted, so the returned reference stays valid until the process ends.
  static NotificationManager* manager =
      new NotificationManager(*new DesktopNotifications(QDBusConnection::sessionBus()));
  return *manager;
}

NotificationManager::NotificationManager(DesktopNotifications& desktop, QObject* parent)
    : QObject(parent), desktop_(desktop), activateWindow_(activateFirstWindow) {
  connect(&desktop_, &DesktopNotifications::actionInvoked, this, &NotificationManager::onActionInvoked);
  connect(&desktop_, &DesktopNotifications::notificationClosed, this, &NotificationManager::onNotificationClosed);
}

bool NotificationManager::isAvailable() {
  if (!available_) available_ = desktop_.serviceAvailable();
  return *available_;
}

void NotificationManager::requestAuthorization() {
  if (!isAvailable()) return;
  desktop_.subscribe();
}

void NotificationManager::attachTo(QObject* app, std::function<std::int64_t()> unreadTotal,
                                   std::function<void(const ThreadID&)> select,
                                   std::function<QMetaObject::Connection()> subscribe) {
  app_ = app;
  unreadTotal_ = std::move(unreadTotal);
  select_ = std::move(select);
  disconnect(badge_);
  badge_ = {};
  if (!isAvailable()) return;
  badge_ = subscribe();
  // Without this, a total equal to the one last sent would stop recount() from setting the badge.
  shownCount_.reset();  // a new subscription starts with the current list
  recount();
}

void NotificationManager::recount() {
  // The stored callbacks may hold a plain pointer to the application, so app_, which turns null
  // when it is destroyed, is checked before they are called.
  if (!app_ || !unreadTotal_) return;
  const std::int64_t count = unreadTotal_();
  if (shownCount_ == count) return;
  shownCount_ = count;
  desktop_.setLauncherCount(count);
}

void NotificationManager::clear(const ThreadID& thread) {
  if (!isAvailable()) return;
  const std::string& key = thread.rawValue();
  // Counted even when nothing is posted yet: a post() that noted 3 and gets its reply after this
  // made it 4 sees the difference and closes its notice.
  ++clearedCount_[key];
  for (auto it = posted_.begin(); it != posted_.end();) {
    if (it->second.thread == key) {
      desktop_.close(it->first);
      byIdentifier_.erase(it->second.identifier);
      it = posted_.erase(it);
    } else {
      ++it;
    }
  }
}

void NotificationManager::clearAll() {
  if (!isAvailable()) return;
  ++clearedAll_;
  for (const auto& [id, posted] : posted_) desktop_.close(id);
  posted_.clear();
  byIdentifier_.clear();
}

void NotificationManager::post(const NotificationRequest& request) {
  if (!isAvailable()) return;
  DesktopNotifications::Notice notice{request.title, request.body, 0};
  // A replacement needs the service's id, so it works only once the earlier post's reply has been
  // recorded; otherwise 0 asks for a new notice.
  if (const auto it = byIdentifier_.find(request.identifier); it != byIdentifier_.end()) notice.replacesId = it->second;

  std::optional<std::string> thread;
  if (request.thread) thread = request.thread->rawValue();
  const std::uint64_t clearsBefore = thread ? clearedCount_[*thread] : 0;
  const std::uint64_t allClearsBefore = clearedAll_;
  desktop_.notify(notice, [self = QPointer<NotificationManager>(this), identifier = request.identifier, thread,
                           clearsBefore, allClearsBefore](uint id) {
    // The reply can arrive after the manager is destroyed, hence the weak pointer.
    if (!self || id == 0) return;
    // The chat was read, or the user signed out, while the notice was on its
    // way: take it away again.
    if ((thread && self->clearedCount_[*thread] != clearsBefore) || self->clearedAll_ != allClearsBefore) {
      self->desktop_.close(id);
      return;
    }
    // If the service gives the replacement a new id, the identifier moves to it, while the old
    // id's entry stays until its closing is reported.
    self->posted_[id] = Posted{identifier, thread};
    self->byIdentifier_[identifier] = id;
  });
}

void NotificationManager::onActionInvoked(uint id, const QString&) {
  // The service tells every listener about every click; only ours count.
  const auto it = posted_.find(id);
  if (it == posted_.end()) return;
  // Copied first, because bringing the window forward or opening the chat may lead to clear(),
  // which would erase the entry.
  const std::optional<std::string> thread = it->second.thread;
  if (activateWindow_) activateWindow_();
  if (thread && app_ && select_) select_(ThreadID(*thread));
}

void NotificationManager::onNotificationClosed(uint id) {
  const auto it = posted_.find(id);
  if (it == posted_.end()) return;
  const auto byId = byIdentifier_.find(it->second.identifier);
  // The identifier may already belong to a newer notice: if "backlog" went from id 7 to 9, the
  // closing of 7 must leave the entry for 9.
  if (byId != byIdentifier_.end() && byId->second == id) byIdentifier_.erase(byId);
  posted_.erase(it);
}

}  // namespace plimo
