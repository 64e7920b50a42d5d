#include "LocalWorld/LocalWorld.h"

#include "Harness/QrScan.h"
#include "PhoneDouble/BackupWriter.h"
#include "PhoneDouble/PhonePairing.h"
#include "PlimoCrypto/BlobCipher.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoModels/Uuid.h"
#include "PlimoTransport/APIError.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>

#include <nlohmann/json.hpp>

namespace plimo::test {

using Json = nlohmann::json;

LocalWorld::LocalWorld(TestServer& server, LocalWorldPeople people)
    : server_(server), people_(std::move(people)), history_(people_.userId) {
  history_.nameChat(people_.contactId, people_.contactName);
}

LocalWorld::~LocalWorld() = default;

QCoro::Task<> LocalWorld::seed() {
  server_.createUser(people_.userId, people_.userName);
  server_.createUser(people_.contactId, people_.contactName);
  server_.hook("POST", QStringLiteral("/test/relations"),
               Json{{"user_id", people_.userId}, {"peer_user_id", people_.contactId}, {"kind", "contact"}});
  const TestDevice userPhone = server_.createDevice(people_.userId, Json{{"is_companion", false}});
  phone_ = std::make_unique<PhoneDouble>(server_, userPhone);
  const TestDevice contactPhone = server_.createDevice(people_.contactId, Json{{"is_companion", false}});
  contact_ = std::make_unique<PhoneDouble>(server_, contactPhone);
  co_await phone_->registerDevice();
  co_await contact_->registerDevice();
  // Her phone is open in her hand: its live connection tells the server,
  // and so the user, that she is online.
  contactToken_ = contactPhone.token;
  contactLive_ = std::make_unique<WebSocketClient>(ServerConfig(server_.apiBase(), server_.wsURL()));
  contactLive_->connect(contactToken_, false);
  phoneToken_ = userPhone.token;
  phoneLive_ = std::make_unique<WebSocketClient>(ServerConfig(server_.apiBase(), server_.wsURL()));
  phoneLive_->frames();  // frames that come before anyone asked would be dropped
  phoneLive_->connect(phoneToken_, true);
  contactCalls_ = std::make_unique<ContactCallAnswerer>(*contact_, people_.contactName, people_.contactMedia);
  contactCalls_->report = [this](const std::string& line) { report(line); };
  co_await contactCalls_->takeCalls();
}

bool LocalWorld::pairFrom(const QImage& picture) {
  const std::optional<std::string> offer = scanQr(picture);
  if (!offer) return false;
  try {
    return answerOffer(*offer);
  } catch (const std::exception& e) {
    // Read again at the next look, as a phone held to the screen would.
    report(std::string("Телефон не понял код на экране: ") + e.what());
    return false;
  }
}

bool LocalWorld::answerOffer(const std::string& offerText) {
  const Json parsed = Json::parse(offerText, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("pairingId") || !parsed["pairingId"].is_string())
    return false;  // some other code on the screen
  const std::string pairingId = parsed["pairingId"];
  if (answeredPairings_.count(pairingId)) return false;

  // Every sign-in is a new session of the computer, as the phone makes one.
  const TestDevice computer = server_.createDevice(people_.userId);
  deliverPairingAnswer(
      server_, answerPairingOffer(offerText, grantBytes(pairingGrant(computer, people_.userName, accountKeys_))));
  answeredPairings_.insert(pairingId);
  toGreet_ = computer.deviceId;
  report("Телефон прочитал код с экрана и подтвердил вход.");
  return true;
}

QCoro::Task<> LocalWorld::step() {
  // The events heard so far are taken before the messages are fetched: a
  // deletion or a reaction names a message the server already held, so the
  // fetch brings every message they name.
  std::vector<Json> events;
  while (phoneLive_->frames().size() > 0) {
    std::optional<Json> frame = co_await phoneLive_->frames().next();
    if (frame) events.push_back(std::move(*frame));
  }
  co_await phone_->receive();
  co_await lookUpPhoneGroups(events);
  backUpPhone(events);
  co_await contact_->receive();
  const auto& inbox = contact_->inbox();
  for (; handled_ < inbox.size(); ++handled_) {
    const PhoneDouble::Received& received = inbox[handled_];
    if (received.senderId != people_.userId || !received.payload) continue;
    const MessagePayload& payload = *received.payload;
    if (payload.kind != PayloadKind::text || payload.body.empty()) continue;
    // A message sent again after the app was stopped mid-send carries the
    // id of the copy she may already hold: like any client, she takes it as
    // that copy and answers once.
    if (payload.cid && !answeredMessages_.insert(*payload.cid).second) continue;
    report(people_.contactName + " получила: " + payload.body);
    // She reads the chat before she answers: the user's messages show read.
    co_await markChatRead();
    if (const auto video = callAsked(payload.body)) {
      co_await callUser(*video);
      continue;
    }
    co_await writeToUser(MessagePayload::text(answerTo(payload.body)));
  }
  // A connection the server dropped is opened again while the world runs.
  if (contactLive_ && contactLive_->state() == WSState::disconnected) contactLive_->connect(contactToken_, false);
  if (phoneLive_ && phoneLive_->state() == WSState::disconnected) phoneLive_->connect(phoneToken_, true);
  if (toGreet_) co_await greetNewComputer();
  co_await contactCalls_->step();
}

namespace {

// The frame of a reaction, as every client sends it. Built outside the
// coroutine: GCC 12 cannot compile brace-initialised JSON inside one.
Json reactionFrame(const std::string& messageId, const std::optional<std::string>& emoji,
                   const std::optional<std::string>& groupId, const std::string& peerUserId) {
  Json payload{{"message_id", messageId}, {"emoji", emoji ? Json(*emoji) : Json(nullptr)}};
  if (groupId)
    payload["group_id"] = *groupId;
  else
    payload["peer_user_id"] = peerUserId;
  return Json{{"type", "message_reaction"}, {"payload", payload}};
}

}  // namespace

QCoro::Task<> LocalWorld::sendContactReaction(std::string messageId, std::optional<std::string> emoji,
                                              std::optional<std::string> groupId) {
  if (!contactLive_) throw std::runtime_error("the world is not seeded");
  co_await contactLive_->send(reactionFrame(messageId, emoji, groupId, people_.userId));
}

QCoro::Task<> LocalWorld::lookUpPhoneGroups(const std::vector<Json>& events) {
  // A key shared with the phone is picked up as it is announced.
  std::set<std::string> keyed;
  for (const Json& event : events) {
    if (event.value("type", "") != "group_key" || !event.contains("payload") || !event["payload"].is_object()) continue;
    if (const auto group = event["payload"].find("group_id"); group != event["payload"].end() && group->is_string())
      keyed.insert(group->get<std::string>());
  }
  for (const std::string& groupId : keyed) {
    try {
      co_await phone_->syncGroupKeys(groupId);
    } catch (const APIError&) {
      // No longer a member: the list below drops the group.
    }
  }
  // The groups the user is in, each turn: the server tells no device of the
  // user when the user leaves one.
  try {
    phoneGroups_ = co_await phone_->api().myGroups();
  } catch (const APIError&) {
    // Looked up again next turn.
  }
}

void LocalWorld::backUpPhone(const std::vector<Json>& events) {
  bool changed = false;
  const auto& inbox = phone_->inbox();
  for (; historyTaken_ < inbox.size(); ++historyTaken_) changed = history_.take(inbox[historyTaken_]) || changed;
  if (phoneGroups_) changed = history_.takeGroups(*phoneGroups_) || changed;
  const auto& groupInbox = phone_->groupMessages();
  for (; groupHistoryTaken_ < groupInbox.size(); ++groupHistoryTaken_)
    changed = history_.take(groupInbox[groupHistoryTaken_]) || changed;
  for (const Json& event : events) changed = history_.takeEvent(event) || changed;
  changed = history_.takeGroupKeys(phone_->groupKeys()) || changed;
  if (!changed) return;

  Json chats = history_.snapshot();
  const phone::BackupWriter writer(accountKeys_.backupKey, people_.userId);
  const phone::PhoneBackup backup =
      writer.writeUniform(phone::BackupWriter::stream(phone::BackupWriter::header(people_.userId, chats)), 64 * 1024);
  Json chunks = Json::array();
  for (const Bytes& chunk : backup.chunks) chunks.push_back(base64Encode(chunk));
  const std::string id = Uuid::random().lowercased();
  server_.hook("POST", QStringLiteral("/test/backups"),
               Json{{"user_id", people_.userId},
                    {"backup_id", id},
                    {"includes_media", false},
                    {"manifest", base64Encode(backup.manifestBlob)},
                    {"chunks_b64", chunks}});
  if (!backupId_) report("Телефон сохраняет резервную копию переписки на сервере.");
  backupId_ = id;
  backedUp_ = history_.messageCount();
  backedUpChats_ = std::move(chats);
}

QCoro::Task<> LocalWorld::markChatRead() {
  const std::string body = Json{{"peer_user_id", people_.userId}}.dump();
  co_await contact_->api().postNoContent("messages/read", Bytes(body.begin(), body.end()), "POST");
}

QCoro::Task<> LocalWorld::greetNewComputer() {
  // A message reaches only the devices whose keys are published, so the
  // greeting waits for the computer to register.
  const auto devices = co_await contact_->api().fetchUserDevices(people_.userId, false);
  bool registered = false;
  for (const auto& device : devices) registered = registered || device.device_id == *toGreet_;
  if (!registered) co_return;
  toGreet_.reset();
  if (co_await writeToUser(MessagePayload::text(kGreeting))) report(people_.contactName + " написала приветствие.");
}

QCoro::Task<bool> LocalWorld::writeToUser(MessagePayload payload) {
  // The server refuses her messages while the user has her blocked; like
  // any client she lets it be, and the world goes on.
  try {
    co_await contact_->sendAsUser(people_.userId, std::move(payload));
    co_return true;
  } catch (const APIError& e) {
    if (e.kind() != APIError::Kind::badStatus || e.status() != 403) throw;
  }
  report(people_.contactName + " не может написать: вы её заблокировали.");
  co_return false;
}

std::optional<bool> LocalWorld::callAsked(const std::string& text) {
  const std::string said = lowercased(trimmed(text, TrimSet::whitespacesAndNewlines));
  if (!said.starts_with(lowercased("Позвони"))) return std::nullopt;
  return said.find(lowercased("видео")) != std::string::npos;
}

QCoro::Task<> LocalWorld::callUser(bool video) {
  if (contactCalls_->callId()) {
    co_await writeToUser(MessagePayload::text("Я сейчас в другом звонке."));
    co_return;
  }
  std::optional<std::string> failure;
  try {
    co_await contactCalls_->call(people_.userId, video);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure) co_return;
  report(people_.contactName + " не смогла позвонить: " + *failure);
  co_await writeToUser(MessagePayload::text("Не получается дозвониться."));
}

std::string LocalWorld::answerTo(const std::string& text) {
  // A sticker travels as its emoji and the address of its file on the
  // server: she answers a sticker with one of her own, on the same server.
  const std::string marker = "/v1/stickers/files/";
  if (const std::size_t at = text.find(marker); at != std::string::npos) {
    const std::size_t lineEnd = text.rfind('\n', at);
    const std::size_t from = lineEnd == std::string::npos ? 0 : lineEnd + 1;
    return StickerMessage::build(stickerIds()[1], std::string("😸"), kStickerPackId, false,
                                 text.substr(from, at - from));
  }
  return "Получила: «" + text + "». Спасибо!";
}

std::vector<std::string> LocalWorld::textsFromUser() const {
  std::vector<std::string> texts;
  for (const MessagePayload& payload : payloadsFromUser())
    if (payload.kind == PayloadKind::text) texts.push_back(payload.body);
  return texts;
}

std::vector<MessagePayload> LocalWorld::payloadsFromUser() const {
  if (!contact_) return {};
  return contact_->payloadsFrom(people_.userId);
}

QCoro::Task<Bytes> LocalWorld::attachmentContent(MediaPayload media) {
  if (!contact_) throw std::runtime_error("the world is not seeded");
  const Bytes blob = co_await contact_->api().download("attachments/" + APIClient::pathSegment(media.id));
  co_return BlobCipher::decryptAttachment(blob, media.keyB64(), media.ivB64());
}

namespace {

QByteArray pngOf(const QImage& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return bytes;
}

// A round cat face in one colour on a clear square.
QImage catSticker(const QColor& colour) {
  QImage picture(256, 256, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(QPolygonF({QPointF(40, 110), QPointF(60, 20), QPointF(110, 70)}));
  p.drawPolygon(QPolygonF({QPointF(216, 110), QPointF(196, 20), QPointF(146, 70)}));
  p.drawEllipse(QRectF(28, 48, 200, 184));
  p.setBrush(QColor("#1d1d1f"));
  p.drawEllipse(QRectF(80, 110, 26, 34));
  p.drawEllipse(QRectF(150, 110, 26, 34));
  p.setBrush(QColor("#ff8fab"));
  p.drawEllipse(QRectF(116, 160, 24, 16));
  return picture;
}

}  // namespace

std::vector<std::string> LocalWorld::stickerIds() {
  return {"a11ce000-0000-4000-8000-000000000001", "a11ce000-0000-4000-8000-000000000002",
          "a11ce000-0000-4000-8000-000000000003", "a11ce000-0000-4000-8000-000000000004"};
}

QCoro::Task<> LocalWorld::addStickerPackForUser() {
  if (!phone_) throw std::runtime_error("the world is not seeded");
  co_await phone_->api().addStickerPack(kStickerPackId);
}

void LocalWorld::addStickerPack() {
  const std::vector<std::string> ids = stickerIds();
  const char* emoji[] = {"😺", "😸", "😻", "🙀"};
  const char* colours[] = {"#f4a259", "#8ecae6", "#bdb2ff", "#ffd166"};
  Json stickers = Json::array();
  for (std::size_t i = 0; i < ids.size(); ++i)
    stickers.push_back({{"sticker_id", ids[i]},
                        {"emoji", emoji[i]},
                        {"width", 256},
                        {"height", 256},
                        {"mime", "image/png"},
                        {"file_b64", pngOf(catSticker(QColor(colours[i]))).toBase64().toStdString()}});
  server_.hook("POST", QStringLiteral("/test/sticker-packs"),
               Json{{"pack_id", kStickerPackId},
                    {"kind", "sticker"},
                    {"title", kStickerPackTitle},
                    {"author", people_.contactName},
                    {"cover_sticker_id", ids.front()},
                    {"stickers", stickers}});
}

QByteArray LocalWorld::storyPicture() {
  QImage picture(360, 640, QImage::Format_RGB32);
  QPainter p(&picture);
  QLinearGradient sky(0, 0, 0, 640);
  sky.setColorAt(0, QColor("#355c7d"));
  sky.setColorAt(0.6, QColor("#f67280"));
  sky.setColorAt(1, QColor("#f8b195"));
  p.fillRect(picture.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#ffe66d"));
  p.drawEllipse(QPointF(180, 400), 70, 70);
  p.setBrush(QColor("#2a363b"));
  p.drawRect(QRectF(0, 470, 360, 170));
  p.end();
  return pngOf(picture);
}

QCoro::Task<> LocalWorld::publishContactStory(QByteArray file, std::string mime, std::string fileName,
                                              std::string kind, std::optional<std::int64_t> durationMs,
                                              std::optional<std::string> caption) {
  if (!contact_) throw std::runtime_error("the world is not seeded");
  Bytes bytes(file.begin(), file.end());
  co_await contact_->api().publishStory(std::move(bytes), std::move(mime), std::move(fileName), std::move(kind),
                                        durationMs, std::move(caption));
  report(people_.contactName + " опубликовала историю.");
}

QCoro::Task<std::string> LocalWorld::sendContactAttachment(PayloadKind kind, QByteArray file, MediaPayload media,
                                                           std::string body) {
  if (!contact_) throw std::runtime_error("the world is not seeded");
  const Bytes plain(file.begin(), file.end());
  BlobCipher::EncryptedAttachment sealed = BlobCipher::encryptAttachment(plain);
  media.id = co_await contact_->api().uploadAttachment(std::move(sealed.blob));
  media.key = std::move(sealed.key);
  media.iv = std::move(sealed.iv);
  media.byteSize = static_cast<std::int64_t>(plain.size());
  // As the phone's text messages, with a client id of its own.
  MessagePayload payload = MessagePayload::text(std::move(body));
  payload.kind = kind;
  payload.media = media;
  co_await contact_->sendAsUser(people_.userId, std::move(payload));
  report(people_.contactName + " отправила вложение.");
  co_return media.id;
}

QCoro::Task<> LocalWorld::deleteContactStory(std::string itemId) {
  if (!contact_) throw std::runtime_error("the world is not seeded");
  co_await contact_->api().deleteStory(std::move(itemId));
}

}  // namespace plimo::test
