// Group key distribution and group sending: the current key epoch of each
// group, sealed key shares per recipient device, which devices still lack the
// current key, the authoring rule of a new epoch's key, and the fan-out of
// group messages with the stale-epoch refusal.

#include "GroupAccess.h"
#include "Router.h"
#include "Routes.h"
#include "Text.h"
#include "World.h"
#include "WsHub.h"

#include <QRegularExpression>

#include <set>

namespace testserver {

namespace {

// The registered devices of every member, in member then sign-in order.
std::vector<Device*> memberDevices(World& world, const Group& group) {
  std::vector<Device*> out;
  for (const auto& m : group.members()) {
    for (Device* d : world.devicesOf(m.userId)) {
      // Devices without registered keys are skipped, and neededReply depends on that: it
      // dereferences `keys` without a check. Group messages use the same list, so such a device is
      // sent no copy of them.
      if (d->keys) out.push_back(d);
    }
  }
  return out;
}

// The caller's shares; handing them out is what makes the caller a holder.
Json keyReply(Group& group, const Device& caller) {
  Json shares = Json::array();
  // These are positions in group.shares(), so nothing in this loop may add or remove shares.
  // Recording a delivery changes a separate collection.
  for (const std::size_t i : group.sharesTo(caller.id)) {
    const KeyShare& s = group.shares()[i];
    shares.push_back(Json{{"epoch", s.epoch},
                          {"sender_user_id", s.senderUserId.toStdString()},
                          {"envelope", s.envelope.toStdString()}});
    // This makes a GET change the group. The record is kept per epoch and device, so fetching a
    // share of epoch 1 says nothing about epoch 2.
    group.delivered.insert({s.epoch, caller.id});
  }
  // The epoch and its open state are sent even when there are no shares, so a device without a key
  // can tell whether the epoch still waits for an author.
  return Json{{"key_epoch", group.keyEpoch},
              {"history_visible", group.historyVisible},
              {"epoch_open", group.epochOpen},
              {"shares", shares}};
}

// Each entry carries the device's public keys, so the caller can seal a share for it without a
// further request. Only the current epoch is considered; holding an older key does not take a
// device off the list.
Json neededReply(World& world, const Group& group, const Device& caller) {
  Json devices = Json::array();
  for (Device* d : memberDevices(world, group)) {
    // The caller is left out even when it lacks the key itself, because the upload route refuses a
    // share from a device to itself.
    if (d->id == caller.id || group.holds(d->id, group.keyEpoch)) continue;
    const DeviceKeys& k = *d->keys;
    Json entry{{"user_id", d->userId.toStdString()},
               {"device_id", d->id.toStdString()},
               {"identity_key_pub", k.identityKeyPub.toStdString()},
               {"signed_prekey_pub", k.signedPrekeyPub.toStdString()},
               {"signed_prekey_sig", k.signedPrekeySig.toStdString()},
               {"signed_prekey_id", k.signedPrekeyId}};
    // Only said when true: a device that holds no key of the group at all.
    if (!group.holdsAny(d->id)) entry["is_new"] = true;
    devices.push_back(std::move(entry));
  }
  return Json{{"key_epoch", group.keyEpoch}, {"devices", devices}};
}

}  // namespace

// The routes form a cycle: a device learns from "keys/needed" who lacks the current key, uploads
// sealed shares with PUT, and each recipient is nudged by a "group_key" frame to fetch its share
// with GET, which makes it a holder that can serve others.
void addGroupKeyRoutes(Router& api, Services& s) {
  World& world = s.world;
  WsHub& hub = s.hub;

  api.add({"GET", "groups/{groupId}/keys", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             std::optional<Reply> refusal;
             Group* group = memberGroup(world, call, refusal);
             if (!group) return *refusal;
             return Reply::json(200, keyReply(*group, *call.device));
           }});

  api.add({"GET", "groups/{groupId}/keys/needed", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             std::optional<Reply> refusal;
             const Group* group = memberGroup(world, call, refusal);
             if (!group) return *refusal;
             return Reply::json(200, neededReply(world, *group, *call.device));
           }});

  api.add({"PUT", "groups/{groupId}/keys/{epoch}", Route::Auth::device, Route::Body::json,
           Shape::object({req("shares", Shape::arrayOf(Shape::object({
                                            req("recipient_user_id", Shape::string()),
                                            req("recipient_device_id", Shape::string()),
                                            req("envelope", Shape::string()),
                                        })))}),
           {}, {}, [&world, &hub](Call& call) {
             std::optional<Reply> refusal;
             Group* group = memberGroup(world, call, refusal);
             if (!group) return *refusal;
             // Decimal as the client writes it: optional minus, no leading zeros.
             static const QRegularExpression decimal(QStringLiteral("^-?(0|[1-9][0-9]{0,17})$"));
             const QString epochText = call.param(QStringLiteral("epoch"));
             if (!decimal.match(epochText).hasMatch()) return Reply::error(400, "epoch is a plain decimal");
             // The pattern admits at most 18 digits, and the largest such number,
             // 999999999999999999, fits in 64 bits, so the conversion cannot overflow. "007" is
             // refused by the pattern, while "-1" passes it and is turned away by the epoch
             // comparison below.
             const std::int64_t epoch = epochText.toLongLong();
             const Device& uploader = *call.device;
             // Older and newer epochs get the same answer: with the group at 3, uploads for 2 and
             // for 4 are both refused with 409. The text names the current epoch.
             if (epoch != group->keyEpoch)
               return Reply::error(409, "key_epoch_stale: the current key epoch is " + std::to_string(group->keyEpoch));

             // Authoring: the first device to upload shares of an epoch it does
             // not hold becomes its author and closes the epoch. Once an author
             // exists, only a device that holds the key (its author, or one
             // handed a share of it) may upload; any other upload is a second
             // authoring and is refused, so exactly one key exists per epoch.
             const bool holder = group->mayServe(uploader.id, epoch);
             const auto author = group->authors.find(epoch);
             if (!holder && author != group->authors.end())
               return Reply::error(409, "key_epoch_authored: another device authored this epoch's key");

             // All shares are checked before any is stored. If the third of five is bad, the
             // upload is refused with nothing kept, no author recorded and the epoch still open.
             std::vector<KeyShare> incoming;
             std::set<QString> recipients;
             for (const auto& share : call.json["shares"]) {
               KeyShare k;
               k.epoch = epoch;
               k.senderUserId = uploader.userId;
               k.senderDeviceId = uploader.id;
               k.recipientUserId = QString::fromStdString(share["recipient_user_id"].get<std::string>());
               k.recipientDeviceId = QString::fromStdString(share["recipient_device_id"].get<std::string>());
               k.envelope = QString::fromStdString(share["envelope"].get<std::string>());
               const Device* target = world.device(k.recipientDeviceId);
               // The device has to exist, belong to the user named with it, and that user has to
               // be a member of the group; a mismatch in any of the three refuses the whole
               // upload.
               if (!target || target->userId != k.recipientUserId || !group->member(k.recipientUserId))
                 return Reply::error(400, "recipient is not a device of a group member");
               if (target->id == uploader.id) return Reply::error(400, "a device does not share to itself");
               // insert reports false for a device already seen, so a list for devices A, B, A is
               // refused at the third entry.
               if (!recipients.insert(target->id).second) return Reply::error(400, "one share per recipient device");
               incoming.push_back(std::move(k));
             }

             // A device that is not a holder gets this far only when the epoch has no author. An
             // empty share list also arrives here, so the only device of a group can author an
             // epoch with nobody to share it with.
             if (!holder) {
               group->authors[epoch] = uploader.id;
               group->epochOpen = false;
             }
             std::int64_t stored = 0;
             for (auto& k : incoming) {
               // Copied first, because the share is moved away on the next line and the push still
               // needs the recipient.
               const QString target = k.recipientDeviceId;
               // A share the group does not take is passed over without an error: it is not
               // counted and its device is not told. Of three shares with one not taken, the reply
               // says 2 and two frames go out.
               if (!group->storeShare(std::move(k))) continue;
               ++stored;
               hub.push(target, Json{{"type", "group_key"}, {"payload", {{"group_id", group->id.toStdString()}}}});
             }
             return Reply::json(200, Json{{"stored", stored}});
           }});

  api.add({"POST", "groups/{groupId}/message", Route::Auth::device, Route::Body::json,
           Shape::object({
               opt("key_epoch", Shape::integer()),
               req("ciphertext", Shape::string()),
               req("signal_message_type", Shape::literal(1)),
               req("client_message_id", Shape::string()),
               opt("content_type", Shape::string()),
               opt("content_kind", Shape::string()),
           }),
           {}, {}, [&world, &hub](Call& call) {
             std::optional<Reply> refusal;
             Group* group = memberGroup(world, call, refusal);
             if (!group) return *refusal;
             const Json& b = call.json;
             if (!isPaddedBase64(b["ciphertext"].get<std::string>()))
               return Reply::error(400, "ciphertext is standard base64 with padding");
             // The epoch is compared only when the client sends it. With the group at 3, a message
             // for 2 gets 409 so that the client can catch up, 3 passes, and 4 gets 400 because
             // that epoch has not begun.
             if (b.contains("key_epoch")) {
               const auto epoch = b["key_epoch"].get<std::int64_t>();
               if (epoch < group->keyEpoch)
                 return Reply::error(409, "key_epoch_stale: the current key epoch is " +
                                              std::to_string(group->keyEpoch));
               if (epoch > group->keyEpoch) return Reply::error(400, "no such key epoch yet");
             }

             const Device& sender = *call.device;
             const User* senderUser = world.user(sender.userId);
             // The id and the time are made once, outside the loop, so the copies for all devices
             // carry the same message_id and sent_at.
             const QString messageId = world.newId("m");
             const QString sentAt = World::timestamp();
             bool queued = false;
             for (Device* target : memberDevices(world, *group)) {
               // Only the sending device is skipped; the sender's other devices get their copy
               // like anyone else's.
               if (target->id == sender.id) continue;
               Json pending{
                   {"message_id", messageId.toStdString()},
                   {"sender_id", sender.userId.toStdString()},
                   {"ciphertext", b["ciphertext"]},
                   {"signal_message_type", 1},
                   {"sent_at", sentAt.toStdString()},
                   {"group_id", group->id.toStdString()},
                   {"sender_device_id", sender.id.toStdString()},
                   {"recipient_device_id", target->id.toStdString()},
               };
               if (senderUser && senderUser->displayName)
                 pending["sender_display_name"] = senderUser->displayName->toStdString();
               if (senderUser && senderUser->avatarHash)
                 pending["sender_avatar_hash"] = senderUser->avatarHash->toStdString();
               // Stored before the push and whatever its outcome, so a device that is not
               // connected can still find the message later. A successful push does not remove it
               // here.
               target->pending.push_back(pending);
               // A push that returns 0 reached nobody. One such device is enough to set the flag:
               // with two of three devices reached, "queued" is true. When there is no other
               // device to send to, it stays false.
               if (hub.push(target->id, Json{{"type", "new_message"}, {"payload", pending}}) == 0) queued = true;
             }
             return Reply::json(200, Json{{"message_id", messageId.toStdString()}, {"queued", queued}});
           }});
}

}  // namespace testserver
