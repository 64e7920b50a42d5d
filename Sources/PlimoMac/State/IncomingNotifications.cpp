// Desktop notifications of newly received messages: one per chat with
// something new, or one summary when five or more chats received messages at
// once (typically the catch-up after a reconnect).

#include "PlimoMac/State/IncomingNotifications.h"

#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Platform/NotificationManager.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/ShownText.h"

#include <map>

namespace plimo {

void IncomingNotifications::notifyIncoming(const std::vector<ChatMessage>& messages) const {
  const auto requests = notificationsFor(messages, chatOnScreen());
  NotificationManager* notifications = app_.environment().notifications;
  if (!notifications) return;
  for (const NotificationRequest& request : requests) notifications->post(request);
}

std::optional<ThreadID> IncomingNotifications::chatOnScreen() const {
  return app_.environment().platform->isApplicationActive() ? app_.chatInView() : std::nullopt;
}

std::vector<NotificationRequest> IncomingNotifications::notificationsFor(const std::vector<ChatMessage>& messages,
                                                                    const std::optional<ThreadID>& onScreen) const {
  // New messages by chat, in the order the chats first appear.
  std::vector<std::pair<ThreadID, std::vector<const ChatMessage*>>> groups;
  std::map<ThreadID, std::size_t> groupOf;
  for (const ChatMessage& m : messages) {
    if (m.isMine || m.kind == MessageKind::system || m.threadID == onScreen) continue;
    const auto [it, added] = groupOf.try_emplace(m.threadID, groups.size());
    if (added) groups.emplace_back(m.threadID, std::vector<const ChatMessage*>{});
    groups[it->second].second.push_back(&m);
  }

  // Only chats of the chat list that are not muted notify.
  std::vector<std::pair<const ChatThread*, const std::vector<const ChatMessage*>*>> pairs;
  for (const auto& [thread, list] : groups) {
    const ChatListModel& threads = *app_.chatList()->threadsModel();
    const auto row = threads.indexOf(thread);
    if (!row || threads.at(*row).isMuted) continue;
    pairs.emplace_back(&threads.at(*row), &list);
  }
  if (pairs.empty()) return {};

  if (pairs.size() >= kSummaryFrom) {
    std::size_t total = 0;
    for (const auto& [chat, list] : pairs) total += list->size();
    NotificationRequest summary;
    summary.identifier = QStringLiteral("backlog");
    summary.title = QStringLiteral("Plimo");
    summary.body = QString::number(total) + QStringLiteral(" новых сообщений в ") + QString::number(pairs.size()) +
                   QStringLiteral(" чатах");
    return {summary};
  }

  std::vector<NotificationRequest> requests;
  for (const auto& [chat, list] : pairs) {
    const ChatMessage* latest = list->front();
    for (const ChatMessage* m : *list)
      if (m->sentAt > latest->sentAt) latest = m;

    // Names and texts are the senders': drawn as names and previews are, and
    // in "name: text" each one that holds right-to-left writing goes between
    // isolates, so neither can reorder the other.
    std::string body;
    if (list->size() > 1) {
      body = std::to_string(list->size()) + " новых сообщений";
    } else {
      body = texts::preview(*latest);
      if (chat->kind == ThreadKind::group) {
        if (const auto sender = app_.names()->displayName(latest->senderID))
          body = shown::isolated(shown::name(*sender)) + ": " + shown::isolated(body);
      }
    }
    NotificationRequest request;
    request.identifier = QString::fromStdString(latest->id.rawValue());
    request.title = QString::fromStdString(shown::name(chat->title));
    request.body = QString::fromStdString(body);
    request.thread = chat->id;
    requests.push_back(std::move(request));
  }
  return requests;
}

}  // namespace plimo
