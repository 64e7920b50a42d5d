// Handing group keys between member devices: picking up the shares sealed to
// this device, authoring the key of an open epoch nobody has made yet, and
// sealing the current key to every member device that still lacks it (on the
// worker threads: a large group's shares are a lot of work).
//
// A share is a sealed blob from this device's identity to one recipient
// device, whose plaintext is {"k": key text}; the label and the context (group
// and epoch) enter its key derivation, so a share made for one group and
// epoch never opens as another.

#include "PlimoCrypto/GroupCipher.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoMac/Engine/DeviceIdentity.h"
#include "PlimoMac/Engine/GroupMessenger.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"

#include <QCoro/QCoroFuture>
#include <QLoggingCategory>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcGroupKeys, "plimo.engine.groupkeys")

namespace plimo {

using Account = Keychain::Account;

namespace {

// A device as sealing and opening need it; nothing when one of its key texts
// does not decode.
std::optional<SealedBlob::Device> sealingDevice(const std::string& deviceId, const std::string& identityKeyPub,
                                                const std::string& signedPrekeyPub, const std::string& signedPrekeySig,
                                                std::int64_t signedPrekeyId) {
  auto identity = base64Any(identityKeyPub);
  auto spk = base64Any(signedPrekeyPub);
  auto sig = base64Any(signedPrekeySig);
  if (!identity || !spk || !sig) return std::nullopt;
  return SealedBlob::Device{deviceId, std::move(*identity), std::move(*spk), std::move(*sig), signedPrekeyId};
}

std::vector<SealedBlob::Device> sealingDevices(const std::vector<RemoteDeviceBundleDTO>& bundles) {
  std::vector<SealedBlob::Device> out;
  for (const auto& b : bundles) {
    if (auto d = sealingDevice(b.device_id, b.identity_key_pub, b.signed_prekey_pub, b.signed_prekey_sig,
                               b.signed_prekey_id))
      out.push_back(std::move(*d));
  }
  return out;
}

bool isConflict(const APIError& e) { return e.kind() == APIError::Kind::badStatus && e.status() == 409; }

}  // namespace

std::string GroupMessenger::deviceIdOrThrow() const {
  auto deviceId = secrets_.getString(Account::userDeviceID);
  if (!deviceId) throw Failure(Failure::Kind::notRegistered);
  return std::move(*deviceId);
}

std::chrono::milliseconds GroupMessenger::authorWait() const {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::int64_t> draw(kAuthorWaitMin.count(), kAuthorWaitMax.count());
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(draw(generator)));
}

GroupMessenger::ShareOpening GroupMessenger::shareOpening() const {
  return ShareOpening{deviceIdOrThrow(), DeviceIdentityManager::loadOrCreateIdentity(secrets_)};
}

QCoro::Task<bool> GroupMessenger::fetchSenderDevices(const std::string& userId, const std::string& shareLine) {
  const QPointer<GroupMessenger> self(this);
  try {
    const auto bundles = co_await api.fetchUserDevices(userId, false);
    checkAlive(self);
    senderDevices_[userId] = sealingDevices(bundles);
    co_return true;
  } catch (const APIError& e) {
    checkAlive(self);
    // Nothing is remembered: the sender's next share tries again.
    qCWarning(lcGroupKeys, "%s%s", shareLine.c_str(), e.what());
    co_return false;
  }
}

QCoro::Task<std::optional<std::string>> GroupMessenger::openShare(const std::string& groupId,
                                                                  const GroupKeysDTO::Share& share,
                                                                  const ShareOpening& me) {
  const QPointer<GroupMessenger> self(this);
  const std::string shareLine =
      "group-keys: share " + groupId + "@" + std::to_string(share.epoch) + " from " + share.sender_user_id + ": ";
  // A sender's devices are read once and kept across syncs; they are read
  // again when a share names a device that is not among them or whose
  // signature does not verify under the keys known (a new device, keys
  // registered again).
  bool readNow = false;
  if (!senderDevices_.count(share.sender_user_id)) {
    if (!co_await fetchSenderDevices(share.sender_user_id, shareLine)) co_return std::nullopt;
    readNow = true;
  }

  Bytes plaintext;
  for (;;) {
    try {
      plaintext = SealedBlob::open(GroupCipher::shareLabel, GroupCipher::shareContext(groupId, share.epoch),
                                   share.envelope, senderDevices_[share.sender_user_id], me.deviceId,
                                   [&me](std::int64_t id) -> std::optional<Bytes> {
                                     if (id == me.identity.spkId) return me.identity.spkPriv;
                                     return std::nullopt;
                                   });
      break;
    } catch (const SealedBlob::Failure& e) {
      const bool devicesMayBeOld = e.kind() == SealedBlob::Failure::Kind::unknownSender ||
                                   e.kind() == SealedBlob::Failure::Kind::badSignature;
      if (readNow || !devicesMayBeOld) {
        qCWarning(lcGroupKeys, "%s%s", shareLine.c_str(), e.what());
        co_return std::nullopt;
      }
    } catch (const std::exception& e) {
      qCWarning(lcGroupKeys, "%s%s", shareLine.c_str(), e.what());
      co_return std::nullopt;
    }
    if (!co_await fetchSenderDevices(share.sender_user_id, shareLine)) co_return std::nullopt;
    readNow = true;
  }
  const auto parsed = json::tryParse(toString(plaintext));
  if (!parsed) {
    qCWarning(lcGroupKeys, "%s%s", shareLine.c_str(), "the share's plaintext is not JSON");
    co_return std::nullopt;
  }
  // JSON of another shape is dropped quietly.
  if (!parsed->is_object()) co_return std::nullopt;
  const auto k = parsed->find("k");
  if (k == parsed->end() || !k->is_string()) co_return std::nullopt;
  std::string keyText = k->get<std::string>();
  if (!GroupCipher::decodeKey(keyText)) co_return std::nullopt;
  co_return keyText;
}

QCoro::Task<GroupKeysDTO> GroupMessenger::syncKeys(std::string groupId) {
  const QPointer<GroupMessenger> self(this);
  GroupKeysDTO reply = co_await api.fetchGroupKeys(groupId);
  checkAlive(self);
  // New shares may have come: keys offered for held epochs are read again.
  offered_.erase(groupId);
  const ShareOpening me = shareOpening();

  for (const auto& share : reply.shares) {
    // Read afresh: another operation may have brought this epoch meanwhile.
    if (share.epoch < 1 || epochs(groupId).count(share.epoch)) continue;
    const std::optional<std::string> keyText = co_await openShare(groupId, share, me);
    checkAlive(self);
    if (!keyText || epochs(groupId).count(share.epoch)) continue;
    remember(keyName(groupId, share.epoch), *keyText);
  }
  co_return reply;
}

QCoro::Task<std::vector<std::string>> GroupMessenger::offeredKeys(std::string groupId, std::int64_t epoch) {
  const QPointer<GroupMessenger> self(this);
  if (!offered_.count(groupId)) {
    const GroupKeysDTO reply = co_await api.fetchGroupKeys(groupId);
    checkAlive(self);
    const ShareOpening me = shareOpening();
    std::map<std::int64_t, std::vector<std::string>> found;
    for (const auto& share : reply.shares) {
      if (share.epoch < 1) continue;
      const std::optional<std::string> keyText = co_await openShare(groupId, share, me);
      checkAlive(self);
      if (keyText) found[share.epoch].push_back(*keyText);
    }
    offered_[groupId] = std::move(found);
  }
  const auto& group = offered_[groupId];
  const auto it = group.find(epoch);
  co_return it == group.end() ? std::vector<std::string>{} : it->second;
}

QCoro::Task<> GroupMessenger::maintain(std::string groupId) {
  const QPointer<GroupMessenger> self(this);
  try {
    const GroupKeysDTO first = co_await syncKeys(groupId);
    checkAlive(self);
    if (first.epoch_open.value_or(false) && !epochs(groupId).count(first.key_epoch)) {
      // Every member device hears of the open epoch at once: each waits its
      // own random time and authors only when the key is still missing then.
      // An interrupted wait counts as finished; a stopped messenger ends here.
      const CancelToken alive = alive_;
      co_await sleep(authorWait(), alive, clock_);
      checkAlive(self);
      const GroupKeysDTO second = co_await syncKeys(groupId);
      checkAlive(self);
      if (second.epoch_open.value_or(false) && !epochs(groupId).count(second.key_epoch)) {
        co_await author(groupId);
        checkAlive(self);
      }
    }
    // Whatever key of the current epoch is held here goes at once to the
    // devices still lacking it.
    co_await serve(groupId);
  } catch (const Stopped&) {
    // The session ended while this waited; nothing is left to maintain.
  } catch (const std::exception& e) {
    qCWarning(lcGroupKeys, "group-keys: maintain %s: %s", groupId.c_str(), e.what());
  }
}

QCoro::Task<std::int64_t> GroupMessenger::serve(std::string groupId) {
  const QPointer<GroupMessenger> self(this);
  GroupKeysNeededDTO needed = co_await api.fetchGroupKeysNeeded(groupId);
  checkAlive(self);
  if (needed.devices.empty()) co_return 0;
  // Only the current epoch's key is ever handed out.
  const auto held = keys.find(keyName(groupId, needed.key_epoch));
  if (held == keys.end()) co_return 0;
  std::string keyText = held->second;
  co_return co_await upload(std::move(groupId), needed.key_epoch, std::move(keyText), std::move(needed.devices));
}

QCoro::Task<> GroupMessenger::author(std::string groupId) {
  const QPointer<GroupMessenger> self(this);
  GroupKeysNeededDTO needed = co_await api.fetchGroupKeysNeeded(groupId);
  checkAlive(self);
  // Epoch 1 is made by the group's creator, never here.
  if (needed.key_epoch < 2) co_return;
  const std::int64_t epoch = needed.key_epoch;
  const std::string name = keyName(groupId, epoch);
  // Picked up meanwhile (a message asked for the keys): that is the key.
  if (keys.count(name)) co_return;
  const std::string keyText = GroupCipher::encodeKey(GroupCipher::newKey());

  if (needed.devices.empty()) {
    // Nobody listed: either another device authored the epoch and has served
    // every device already, this one included, or nobody else can receive a
    // key. Its share, when there is one, is the epoch's key; a closed epoch
    // whose share did not open here has a key elsewhere all the same, and a
    // key of this device's own would read none of its messages.
    const GroupKeysDTO now = co_await syncKeys(groupId);
    checkAlive(self);
    if (keys.count(name) || !now.epoch_open.value_or(false)) co_return;
  } else {
    bool refused = false;
    try {
      co_await upload(groupId, epoch, keyText, std::move(needed.devices));
    } catch (const APIError& e) {
      if (!isConflict(e)) throw;
      refused = true;
    }
    checkAlive(self);
    if (refused) {
      // Another device authored this epoch first: its share is the key.
      co_await syncKeys(groupId);
      checkAlive(self);
      co_return;
    }
  }
  remember(name, keyText);
}

namespace {

// One share to seal: the recipient, and whether its signed prekey was
// checked before.
struct ShareToSeal {
  std::size_t index = 0;  // in the list of devices to serve
  SealedBlob::Device recipient;
  bool prekeyChecked = false;
};

struct SealingWork {
  std::unique_ptr<const SealedBlob::Sealer> sealer;
  Bytes plaintext;
  std::vector<GroupKeysNeededDTO::Device> to;
  std::vector<ShareToSeal> shares;
};

// What sealing a slice of the shares gave: the shares made (a device whose
// keys are no keys, or whose signed prekey does not verify, gets none) and
// the prekeys checked on the way. Everything is made on the sealing thread,
// so that the window's thread only moves it.
struct SealedSlice {
  std::vector<GroupKeySharesDTO::Share> shares;
  CheckedSignedPrekeys checked;
};

// Sealing threads yield to the window's thread: on a busy machine it waited
// for a processor behind them, and its event loop stalled for tens of
// milliseconds. A niceness of their own (a per-thread value on Linux) lowers
// their share without starving them.
void lowerSealingThreadPriority() {
#ifdef __linux__
  thread_local const bool lowered = [] {
    constexpr int kNiceness = 10;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNiceness) == 0;
  }();
  (void)lowered;
#endif
}

SealedSlice sealSlice(const SealingWork& work, std::size_t begin, std::size_t end) {
  lowerSealingThreadPriority();
  SealedSlice out;
  out.shares.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const ShareToSeal& s = work.shares[i];
    try {
      if (!s.prekeyChecked) {
        const bool valid = SealedBlob::verifySignedPrekey(s.recipient);
        out.checked[s.recipient.deviceId] = CheckedSignedPrekey{s.recipient.identityKeyPub, s.recipient.signedPrekeyPub,
                                                                s.recipient.signedPrekeySig, valid};
        if (!valid) continue;
      }
      const auto ephemeral = crypto::X25519PrivateKey::generate();
      std::string envelope = work.sealer->seal(s.recipient, work.plaintext, ephemeral, true);
      const auto& d = work.to[s.index];
      out.shares.push_back({d.user_id, d.device_id, std::move(envelope)});
    } catch (const std::exception&) {
      // Keys that are no keys: the device is skipped.
    }
  }
  return out;
}

// The threads that seal shares: one processor fewer than the machine has,
// so that sealing for a large group leaves one to the window's thread.
QThreadPool& sealingThreads() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    return p;
  }();
  return *pool;
}

// Seals every share on the sealing threads, in slices, so that the window's
// thread only waits; the slices come back in the order of the shares. A
// slice comes back behind a pointer: a future hands out copies of its
// result, and copying a large group's envelopes on the window's thread (and
// freeing the originals there later) cost it more than the rest of the
// upload.
QCoro::Task<std::vector<std::shared_ptr<SealedSlice>>> sealOnWorkers(std::shared_ptr<const SealingWork> work) {
  const std::size_t count = work->shares.size();
  // A few slices per thread even out slices that take longer; a slice is
  // large enough that handing it over costs little beside sealing it.
  const std::size_t threads = static_cast<std::size_t>(sealingThreads().maxThreadCount());
  const std::size_t slice = std::max<std::size_t>(8, (count + threads * 4 - 1) / (threads * 4));
  // The slices are handed to the sealing threads from another thread: a pool
  // starts its threads in the caller's thread, and starting them took the
  // window's thread several milliseconds.
  using Running = std::vector<QFuture<std::shared_ptr<SealedSlice>>>;
  QFuture<Running> handing = QtConcurrent::run([work, count, slice] {
    Running running;
    for (std::size_t begin = 0; begin < count; begin += slice) {
      const std::size_t end = std::min(count, begin + slice);
      running.push_back(QtConcurrent::run(&sealingThreads(), [work, begin, end] {
        return std::make_shared<SealedSlice>(sealSlice(*work, begin, end));
      }));
    }
    return running;
  });
  Running running = co_await handing;
  std::vector<std::shared_ptr<SealedSlice>> out;
  out.reserve(running.size());
  for (auto& part : running) out.push_back(co_await part);
  co_return out;
}

}  // namespace

QCoro::Task<std::int64_t> GroupMessenger::upload(std::string groupId, std::int64_t epoch, std::string keyText,
                                                 std::vector<GroupKeysNeededDTO::Device> to) {
  const QPointer<GroupMessenger> self(this);
  const std::string myDevice = deviceIdOrThrow();
  const MacDeviceIdentity me = DeviceIdentityManager::loadOrCreateIdentity(secrets_);
  Json share = Json::object();
  share["k"] = keyText;

  auto work = std::make_shared<SealingWork>();
  work->plaintext = toBytes(json::dump(share));
  // The sender's signing key is made once for all the shares.
  work->sealer = std::make_unique<const SealedBlob::Sealer>(GroupCipher::shareLabel,
                                                            GroupCipher::shareContext(groupId, epoch), myDevice,
                                                            me.identitySeed);
  work->to = std::move(to);
  work->shares.reserve(work->to.size());
  for (std::size_t i = 0; i < work->to.size(); ++i) {
    const auto& d = work->to[i];
    auto recipient =
        sealingDevice(d.device_id, d.identity_key_pub, d.signed_prekey_pub, d.signed_prekey_sig, d.signed_prekey_id);
    if (!recipient) continue;
    bool checked = false;
    if (const auto it = checkedPrekeys_.find(d.device_id); it != checkedPrekeys_.end() && it->second.covers(*recipient)) {
      if (!it->second.valid) continue;
      checked = true;
    }
    work->shares.push_back({i, std::move(*recipient), checked});
  }
  if (work->shares.empty()) co_return 0;

  std::vector<std::shared_ptr<SealedSlice>> sealed = co_await sealOnWorkers(work);
  checkAlive(self);
  GroupKeySharesDTO body;
  std::size_t made = 0;
  for (const auto& slice : sealed) made += slice->shares.size();
  body.shares.reserve(made);
  for (auto& slice : sealed) {
    std::move(slice->shares.begin(), slice->shares.end(), std::back_inserter(body.shares));
    // The entries move over whole, without being made again here.
    while (!slice->checked.empty()) {
      auto entry = slice->checked.extract(slice->checked.begin());
      checkedPrekeys_.erase(entry.key());
      checkedPrekeys_.insert(std::move(entry));
    }
  }
  if (body.shares.empty()) co_return 0;
  co_return co_await api.uploadGroupKeyShares(std::move(groupId), epoch, std::move(body));
}

}  // namespace plimo
