/*
 * Sends the encrypted copies of a one-to-one message and fetches and acknowledges the messages
 * waiting for this device. A send gathers its copies into one body and posts them in a single
 * request. On the receiving side, draining only reads the backlog; each message is acknowledged by
 * its own call, with the message_id it arrived with.
 */
#include "PlimoTransport/RelayAPI.h"

#include "PlimoTransport/APIClient.h"

namespace plimo {

// ---- records --------------------------------------------------------------

Json DeviceCopyDTO::toJson() const {
  Json j = Json::object();
  json::put(j, "device_id", device_id);
  json::put(j, "ciphertext", ciphertext);
  json::put(j, "signal_message_type", signal_message_type);
  return j;
}

// Both copy lists are written unconditionally, so self_copies is a member of the body even when it
// is empty.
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

// The five members needed to identify, order and decrypt a message are required; those about
// group, devices and sender display may be missing and then stay unset.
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
  // Filled by position, so the arguments must follow the member order of the struct. Recipient and
  // client message id are both strings, and both copy lists share a type: a swap would still
  // compile.
  SendDeviceCopiesBodyDTO body{std::move(recipientId), std::move(clientMessageId), std::move(deviceCopies),
                               std::move(selfCopies),  std::move(contentType),     std::nullopt};
  // Left unset when false, which makes toJson() omit the member.
  if (silent) body.silent = true;
  co_return co_await post<SendResultDTO>("messages/send", std::move(body));
}

QCoro::Task<std::vector<PendingMessageDTO>> APIClient::drainPending() {
  // A backlog of tens of thousands of messages is tens of megabytes of JSON,
  // which request() reads on a worker thread.
  co_return co_await request<std::vector<PendingMessageDTO>>("messages/pending", "GET", std::nullopt, true);
}

// Acknowledges exactly one message and returns nothing; a failure surfaces as an exception from
// the awaited call.
QCoro::Task<> APIClient::ackMessage(std::string messageId) {
  std::string path = "messages/" + pathSegment(messageId) + "/ack";
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

}  // namespace plimo
