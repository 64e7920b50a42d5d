#pragma once

// The attachment tests' view of both ends: the user's window with the
// contact's chat open, the contact's turns until something arrived, the
// attachments she received, and their bytes next to the files on the
// user's disk.

#include "Harness/Await.h"
#include "LocalWorld/LocalWorld.h"
#include "WindowApp.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace plimo::test {

// Lets the contact take turns until `condition` holds or `limit` passed.
inline bool stepWorldUntil(LocalWorld& world, const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = std::chrono::seconds(40)) {
  const QDeadlineTimer deadline(limit);
  while (!deadline.hasExpired()) {
    if (condition()) return true;
    await(world.step());
    spin(150);
  }
  return condition();
}

inline QByteArray bytesOnDisk(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray asBytes(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The attachments the contact received from the user, oldest first.
inline std::vector<MessagePayload> attachmentsFromUser(const LocalWorld& world) {
  std::vector<MessagePayload> found;
  for (const MessagePayload& payload : world.payloadsFromUser())
    if (payload.media) found.push_back(payload);
  return found;
}

// What the contact reads when she opens the attachment.
inline QByteArray receivedContent(LocalWorld& world, const MessagePayload& payload) {
  return asBytes(await(world.attachmentContent(*payload.media)));
}

// Shows the window and opens the chat with the contact; false when the
// window or the chat did not come up.
inline bool openChatWithContact(WindowApp& app, const LocalWorld& world) {
  if (!app.window) return false;
  app.window->show();
  if (!waitUntil([&] { return app.window->isExposed() && app.state->api() != nullptr; }, 15000)) return false;
  if (!waitUntil([&] { return app.item("sidebar") != nullptr; }, 15000)) return false;
  app.state->openChat(
      RosterEntryDTO{.peer_user_id = world.people().contactId, .display_name = world.people().contactName});
  return app.state->navigation()->selectedThreadID() == ThreadID("peer:" + world.people().contactId);
}

// How many of the user's attachment messages in `thread` the server took.
inline std::size_t sentAttachments(AppState& state, const ThreadID& thread) {
  const auto messages = state.messageState()->messages(thread);
  return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [](const ChatMessage& m) {
    return m.isMine && m.media && m.state != DeliveryState::sending && m.state != DeliveryState::failed;
  }));
}

}  // namespace plimo::test
