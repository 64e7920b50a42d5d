#include "PlimoTransport/RelayAPI.h"

#include "PlimoTransport/APIClient.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <variant>

namespace plimo {

// ---- records --------------------------------------------------------------

Json DeviceCopyDTO::toJson() const {
  Json j = Json::object();
  json::put(j, "device_id", device_id);
  json::put(j, "ciphertext", ciphertext);
  json::put(j, "signal_message_type", signal_message_type);
  return j;
}

Json SendDeviceCopiesBodyDTO::toJson() const {
  Json j = Json::object();
  json::put(j, "recipient_id", recipient_id);
  json::put(j, "client_message_id", client_message_id);
  json::put(j, "device_copies", device_copies);
  json::put(j, "self_copies", self_copies);
  json::putOpt(j, "content_type", content_type);
  json::putOpt(j, "silent", silent);
  return j;
}

SendResultDTO SendResultDTO::fromJson(const Json& j) {
  SendResultDTO r;
  r.message_id = json::req<std::string>(j, "message_id");
  r.queued = json::opt<bool>(j, "queued");
  return r;
}

PendingMessageDTO PendingMessageDTO::fromJson(const Json& j) {
  PendingMessageDTO m;
  m.message_id = json::req<std::string>(j, "message_id");
  m.sender_id = json::req<std::string>(j, "sender_id");
  m.ciphertext = json::req<std::string>(j, "ciphertext");
  m.signal_message_type = json::req<std::int64_t>(j, "signal_message_type");
  m.sent_at = json::req<std::string>(j, "sent_at");
  m.group_id = json::opt<std::string>(j, "group_id");
  m.sender_device_id = json::opt<std::string>(j, "sender_device_id");
  m.recipient_device_id = json::opt<std::string>(j, "recipient_device_id");
  m.sender_display_name = json::opt<std::string>(j, "sender_display_name");
  m.sender_avatar_hash = json::opt<std::string>(j, "sender_avatar_hash");
  return m;
}

// ---- endpoints ------------------------------------------------------------

QCoro::Task<SendResultDTO> APIClient::sendDeviceCopies(std::string recipientId, std::string clientMessageId,
                                                       std::vector<DeviceCopyDTO> deviceCopies,
                                                       std::vector<DeviceCopyDTO> selfCopies,
                                                       std::optional<std::string> contentType, bool silent) {
  SendDeviceCopiesBodyDTO body{std::move(recipientId), std::move(clientMessageId), std::move(deviceCopies),
                               std::move(selfCopies),  std::move(contentType),     std::nullopt};
  if (silent) body.silent = true;
  co_return co_await post<SendResultDTO>("messages/send", std::move(body));
}

QCoro::Task<std::vector<PendingMessageDTO>> APIClient::drainPending() {
  using Pending = std::vector<PendingMessageDTO>;
  // A backlog of tens of thousands of messages is tens of megabytes of JSON:
  // reading it on the main thread would freeze the window for a good part of
  // a second, so a large list is read on a worker thread. The result and the
  // errors are those of reading it here.
  constexpr qsizetype kReadInPlaceUpTo = 256 * 1024;
  auto sending = sendJson("messages/pending", "GET", std::nullopt, true);
  const QByteArray reply = co_await std::move(sending);
  if (reply.size() <= kReadInPlaceUpTo) co_return decodeReply<Pending>(reply);
  // Handed back by pointer: a future gives out copies of its result.
  using Outcome = std::variant<std::shared_ptr<Pending>, std::exception_ptr>;
  QFuture<Outcome> reading = QtConcurrent::run([reply]() -> Outcome {
    try {
      return std::make_shared<Pending>(decodeReply<Pending>(reply));
    } catch (...) {
      return std::current_exception();
    }
  });
  Outcome outcome = co_await reading;
  if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
  co_return std::move(*std::get<std::shared_ptr<Pending>>(outcome));
}

QCoro::Task<> APIClient::ackMessage(std::string messageId) {
  std::string path = "messages/" + pathSegment(messageId) + "/ack";
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

}  // namespace plimo
