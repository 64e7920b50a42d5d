#include "PlimoTransport/GroupAPI.h"

#include "PlimoModels/Base64.h"
#include "PlimoTransport/APIClient.h"

#include <simdjson.h>

namespace plimo {

// ---- records --------------------------------------------------------------

GroupKeysDTO::Share GroupKeysDTO::Share::fromJson(const Json& j) {
  Share s;
  s.epoch = json::req<std::int64_t>(j, "epoch");
  s.sender_user_id = json::req<std::string>(j, "sender_user_id");
  s.envelope = json::req<std::string>(j, "envelope");
  return s;
}

GroupKeysDTO GroupKeysDTO::fromJson(const Json& j) {
  GroupKeysDTO k;
  k.key_epoch = json::req<std::int64_t>(j, "key_epoch");
  k.history_visible = json::req<bool>(j, "history_visible");
  k.epoch_open = json::opt<bool>(j, "epoch_open");
  k.shares = json::req<std::vector<Share>>(j, "shares");
  return k;
}

GroupKeysNeededDTO::Device GroupKeysNeededDTO::Device::fromJson(const Json& j) {
  Device d;
  d.user_id = json::req<std::string>(j, "user_id");
  d.device_id = json::req<std::string>(j, "device_id");
  d.identity_key_pub = json::req<std::string>(j, "identity_key_pub");
  d.signed_prekey_pub = json::req<std::string>(j, "signed_prekey_pub");
  d.signed_prekey_sig = json::req<std::string>(j, "signed_prekey_sig");
  d.signed_prekey_id = json::req<std::int64_t>(j, "signed_prekey_id");
  d.is_new = json::opt<bool>(j, "is_new");
  return d;
}

GroupKeysNeededDTO GroupKeysNeededDTO::fromJson(const Json& j) {
  GroupKeysNeededDTO n;
  n.key_epoch = json::req<std::int64_t>(j, "key_epoch");
  n.devices = json::req<std::vector<Device>>(j, "devices");
  return n;
}

Json GroupKeySharesDTO::Share::toJson() const {
  Json j = Json::object();
  json::put(j, "recipient_user_id", recipient_user_id);
  json::put(j, "recipient_device_id", recipient_device_id);
  json::put(j, "envelope", envelope);
  return j;
}

Json GroupKeySharesDTO::toJson() const {
  Json j = Json::object();
  json::put(j, "shares", shares);
  return j;
}

namespace {

// Text that JSON writes as it stands between quotes: printable ASCII without
// quotes or backslashes (base64, most identifiers). Anything else is written
// by the JSON writer itself, so the text is the one dump() gives.
bool plainAscii(std::string_view text) {
  unsigned char special = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    special |= (byte < 0x20) | (byte > 0x7e) | (byte == '"') | (byte == '\\');
  }
  return special == 0;
}

void appendJsonString(QByteArray& out, const std::string& text) {
  if (plainAscii(text)) {
    out.append('"');
    out.append(text.data(), static_cast<qsizetype>(text.size()));
    out.append('"');
  } else {
    const std::string written = json::dump(Json(text));
    out.append(written.data(), static_cast<qsizetype>(written.size()));
  }
}

// The same bytes as json::dump(json::value(shares)), written straight from
// the shares: a large group's upload is megabytes, which building the
// document first made three times over.
void writeSharesJson(const GroupKeySharesDTO& body, QByteArray& buffer) {
  // Members in the order dump() writes them (by name).
  static constexpr std::string_view kOpen = "{\"shares\":[";
  static constexpr std::string_view kEnvelope = "{\"envelope\":";
  static constexpr std::string_view kDevice = ",\"recipient_device_id\":";
  static constexpr std::string_view kUser = ",\"recipient_user_id\":";
  std::size_t size = kOpen.size() + 2;
  for (const auto& share : body.shares)
    size += kEnvelope.size() + kDevice.size() + kUser.size() + 8 + share.envelope.size() +
            share.recipient_device_id.size() + share.recipient_user_id.size();
  buffer.reserve(static_cast<qsizetype>(size));
  buffer.append(kOpen.data(), static_cast<qsizetype>(kOpen.size()));
  bool first = true;
  for (const auto& share : body.shares) {
    if (!first) buffer.append(',');
    first = false;
    buffer.append(kEnvelope.data(), static_cast<qsizetype>(kEnvelope.size()));
    appendJsonString(buffer, share.envelope);
    buffer.append(kDevice.data(), static_cast<qsizetype>(kDevice.size()));
    appendJsonString(buffer, share.recipient_device_id);
    buffer.append(kUser.data(), static_cast<qsizetype>(kUser.size()));
    appendJsonString(buffer, share.recipient_user_id);
    buffer.append('}');
  }
  buffer.append("]}");
}

}  // namespace

Json GroupSendBodyDTO::toJson() const {
  Json j = Json::object();
  json::putOpt(j, "key_epoch", key_epoch);
  json::put(j, "ciphertext", ciphertext);
  json::put(j, "signal_message_type", signal_message_type);
  json::put(j, "client_message_id", client_message_id);
  json::putOpt(j, "content_type", content_type);
  json::putOpt(j, "content_kind", content_kind);
  return j;
}

namespace {

// Reply of the share upload.
struct Stored {
  std::int64_t stored = 0;
  static Stored fromJson(const Json& j) { return {json::req<std::int64_t>(j, "stored")}; }
};

}  // namespace

// The needed list of a large group is read for every epoch and every new
// device: thousands of devices, whose document built first as a value and
// then copied into the records cost the sealing threads' share of the work
// again. It is read straight into the records when it has exactly the
// expected shape; anything else (a missing or null member, another type, a
// number out of range, malformed or too deeply nested text) is left to the
// strict reader, which gives the same records or the error.
namespace {

bool readString(simdjson::dom::element value, std::string& out) {
  std::string_view text;
  if (value.get(text) != simdjson::SUCCESS) return false;
  out.assign(text);
  return true;
}

bool readInteger(simdjson::dom::element value, std::int64_t& out) {
  // A non-negative number above the int64 range reads as UINT64: refused.
  return value.type() == simdjson::dom::element_type::INT64 && value.get(out) == simdjson::SUCCESS;
}

bool readDevice(simdjson::dom::element value, GroupKeysNeededDTO::Device& device) {
  simdjson::dom::object object;
  if (value.get(object) != simdjson::SUCCESS) return false;
  // Later duplicates replace earlier ones, as in the strict reader.
  struct Member {
    std::string_view name;
    std::string* text;
  };
  const Member texts[] = {{"user_id", &device.user_id},
                          {"device_id", &device.device_id},
                          {"identity_key_pub", &device.identity_key_pub},
                          {"signed_prekey_pub", &device.signed_prekey_pub},
                          {"signed_prekey_sig", &device.signed_prekey_sig}};
  unsigned seen = 0;
  for (const auto field : object) {
    const std::string_view key = field.key;
    if (key == "signed_prekey_id") {
      if (!readInteger(field.value, device.signed_prekey_id)) return false;
      seen |= 1u << 5;
    } else if (key == "is_new") {
      bool isNew = false;
      if (field.value.is_null()) device.is_new.reset();
      else if (field.value.get(isNew) == simdjson::SUCCESS) device.is_new = isNew;
      else return false;
    } else {
      for (unsigned i = 0; i < std::size(texts); ++i) {
        if (key != texts[i].name) continue;
        if (!readString(field.value, *texts[i].text)) return false;
        seen |= 1u << i;
        break;
      }
    }
  }
  return seen == 63;
}

std::optional<GroupKeysNeededDTO> readNeededDirectly(std::string_view text) {
  if (text.empty()) return std::nullopt;
  thread_local simdjson::dom::parser parser;
  if (parser.max_depth() != static_cast<std::size_t>(json::kMaxDepth) || parser.capacity() < text.size()) {
    if (parser.allocate(std::max(text.size(), parser.capacity()), json::kMaxDepth) != simdjson::SUCCESS)
      return std::nullopt;
  }
  simdjson::dom::element root;
  simdjson::dom::object object;
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS ||
      root.get(object) != simdjson::SUCCESS)
    return std::nullopt;
  GroupKeysNeededDTO needed;
  bool haveEpoch = false;
  bool haveDevices = false;
  for (const auto field : object) {
    const std::string_view key = field.key;
    if (key == "key_epoch") {
      if (!readInteger(field.value, needed.key_epoch)) return std::nullopt;
      haveEpoch = true;
    } else if (key == "devices") {
      simdjson::dom::array devices;
      if (field.value.get(devices) != simdjson::SUCCESS) return std::nullopt;
      needed.devices.clear();
      needed.devices.reserve(devices.size());
      for (const auto value : devices) {
        if (!readDevice(value, needed.devices.emplace_back())) return std::nullopt;
      }
      haveDevices = true;
    }
  }
  if (!haveEpoch || !haveDevices) return std::nullopt;
  return needed;
}

}  // namespace

// ---- endpoints ------------------------------------------------------------

QCoro::Task<GroupKeysDTO> APIClient::fetchGroupKeys(std::string groupId) {
  std::string path = "groups/" + pathSegment(groupId) + "/keys";
  co_return co_await request<GroupKeysDTO>(std::move(path), "GET", std::nullopt);
}

QCoro::Task<GroupKeysNeededDTO> APIClient::fetchGroupKeysNeeded(std::string groupId) {
  std::string path = "groups/" + pathSegment(groupId) + "/keys/needed";
  auto pending = sendJson(std::move(path), "GET", std::nullopt, true);
  QByteArray reply = co_await std::move(pending);
  const auto read = [](const QByteArray& body) {
    std::optional<GroupKeysNeededDTO> needed =
        readNeededDirectly(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    return needed ? std::move(*needed) : decodeReply<GroupKeysNeededDTO>(body);
  };
  if (reply.size() <= kDecodeInPlaceUpTo) co_return read(reply);
  // A large group's list is read on a worker thread, as other large replies.
  auto decoded = std::make_shared<std::optional<GroupKeysNeededDTO>>();
  // Named: GCC 12 destroys a temporary argument of co_await twice.
  auto reading = onWorker([reply = std::move(reply), decoded, read] { decoded->emplace(read(reply)); });
  co_await std::move(reading);
  co_return std::move(**decoded);
}

QCoro::Task<std::int64_t> APIClient::uploadGroupKeyShares(std::string groupId, std::int64_t epoch,
                                                          GroupKeySharesDTO shares) {
  std::string path = "groups/" + pathSegment(groupId) + "/keys/" + std::to_string(epoch);
  auto body = std::make_shared<QByteArray>();
  // The shares for a large group are hundreds of kilobytes of JSON: they are
  // written on a worker thread, straight into the buffer that is sent (and
  // freed there with the shares).
  constexpr std::size_t kWriteInPlaceUpTo = 64;
  if (shares.shares.size() <= kWriteInPlaceUpTo) {
    writeSharesJson(shares, *body);
  } else {
    // Named: GCC 12 destroys a temporary argument of co_await twice.
    auto writing = onWorker([shares = std::move(shares), body] { writeSharesJson(shares, *body); });
    co_await std::move(writing);
  }
  auto sending = sendJsonBody(std::move(path), "PUT", std::move(*body), true);
  const QByteArray reply = co_await std::move(sending);
  co_return decodeReply<Stored>(reply).stored;
}

QCoro::Task<SendResultDTO> APIClient::sendGroupMessage(std::string groupId, Bytes ciphertext,
                                                       std::string clientMessageId,
                                                       std::optional<std::int64_t> keyEpoch,
                                                       std::optional<std::string> contentType,
                                                       std::optional<std::string> contentKind) {
  GroupSendBodyDTO body;
  body.key_epoch = keyEpoch;
  body.ciphertext = base64Encode(ciphertext);
  body.client_message_id = std::move(clientMessageId);
  body.content_type = std::move(contentType);
  body.content_kind = std::move(contentKind);
  std::string path = "groups/" + pathSegment(groupId) + "/message";
  co_return co_await post<SendResultDTO>(std::move(path), std::move(body));
}

}  // namespace plimo
