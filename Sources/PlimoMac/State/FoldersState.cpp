// Chat folders: the list kept on this computer, the rules that filter and
// order the chat list by folder, and the sync with the user's other devices
// through the sealed preferences blob, which also brings the contact aliases.
//
// The blob is one encrypted JSON object per account: "v" (1), "folders"
// ({"updatedAt": milliseconds, "folders": [...]}), "aliases" (user id to
// alias, written by the phone) and any keys of other devices, which a push
// keeps. The newer folder list wins whole.
//
// The record kept on this computer ({"updatedAt", "folders", "userID"}) is
// one account's, under a key of its own (recordKey). It outlives a sign-out,
// so that folders kept only here come back when that account signs in again;
// another account signing in on the same computer starts from its own record
// or the default folders, and its saves leave the first one's record alone.
// The single record of earlier versions (kFoldersKey) goes over to the
// account it belongs to at that account's first start with this version.

#include "PlimoMac/State/FoldersState.h"

#include "PlimoCrypto/SealedPrefs.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"

#include <QDebug>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <set>

namespace plimo {

namespace {

// A JSON number as a 64-bit integer with the fraction cut off; nothing for
// anything else and for numbers beyond the range.
std::optional<std::int64_t> wholeNumber(const Json& value) {
  if (value.is_number_integer()) return json::integerValue(value);
  if (!value.is_number_float()) return std::nullopt;
  const double number = value.get<double>();
  if (!std::isfinite(number) || number <= -9.2e18 || number >= 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(number);
}

std::vector<ChatFolder> decodeFolders(const Json& list) {
  std::vector<ChatFolder> folders;
  for (const Json& item : list)
    if (item.is_object())
      if (auto folder = ChatFolder::fromJson(item)) folders.push_back(std::move(*folder));
  return folders;
}

Json foldersRecord(std::int64_t updatedAt, const std::vector<ChatFolder>& folders) {
  Json list = Json::array();
  for (const ChatFolder& folder : folders) list.push_back(folder.json());
  return Json{{"updatedAt", updatedAt}, {"folders", list}};
}

void logPushFailure(const std::exception& error) { qInfo().noquote() << "folders push failed:" << error.what(); }

// The record is one account's: folders another account made on this
// computer never show in (nor reach the synced preferences of) the next
// one. A record without a name comes from before records named their
// account and belongs to nobody, unless the caller may claim it.
bool recordBelongsTo(const Json& record, const std::string& userID, bool claimUnnamed) {
  const auto owner = record.find(FoldersState::kOwnerEntry);
  if (owner == record.end()) return claimUnnamed;
  return owner->is_string() && !userID.empty() && lowercased(owner->get<std::string>()) == lowercased(userID);
}

}  // namespace

FoldersState::FoldersState(AppState& app) : QObject(&app), app_(app) {}

void FoldersState::setFolders(std::vector<ChatFolder> value) {
  publish(folders_, std::move(value), &FoldersState::foldersChanged);
}

void FoldersState::setSelectedFolderID(std::optional<std::string> value) {
  publish(selectedFolderID_, std::move(value), &FoldersState::selectedFolderIDChanged);
}

void FoldersState::setFolderEditor(std::optional<ChatFolder> value) {
  publish(folderEditor_, std::move(value), &FoldersState::folderEditorChanged);
}

// ---- the local record ----------------------------------------------------------------------

QString FoldersState::recordKey(const std::string& userID) {
  return QString::fromUtf8(kFoldersKey) + QLatin1Char('.') +
         QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(lowercased(userID))));
}

void FoldersState::loadLocalFolders(const std::string& userID, bool claimUnnamed) {
  UserDefaults& defaults = *app_.environment().defaults;
  owner_ = userID;
  foldersUpdatedAt_ = 0;
  std::optional<Json> record;
  bool adopted = false;
  if (const auto own = defaults.string(recordKey(userID))) {
    record = json::tryParse(own->toStdString());
    // Under the account's own key, a record without a name is the account's too.
    if (record && (!record->is_object() || !recordBelongsTo(*record, userID, true))) record.reset();
  } else if (const auto earlier = defaults.string(QString::fromUtf8(kFoldersKey))) {
    record = json::tryParse(earlier->toStdString());
    adopted = record && record->is_object() && recordBelongsTo(*record, userID, claimUnnamed);
    if (!adopted) record.reset();
  }
  if (!record) {
    setFolders(ChatFolder::defaults());
  } else {
    std::vector<ChatFolder> folders;
    if (const auto list = record->find("folders"); list != record->end() && list->is_array())
      folders = decodeFolders(*list);
    if (const auto updatedAt = record->find("updatedAt"); updatedAt != record->end())
      foldersUpdatedAt_ = wholeNumber(*updatedAt).value_or(0);
    setFolders(std::move(folders));
  }
  // Written at once, named after the account: folders taken over from the
  // earlier record would otherwise belong to it only until the next sign-out,
  // and an account that starts from the defaults would claim a nameless
  // record of someone else's at its next start.
  if (storeLocalFolders() && adopted) defaults.remove(QString::fromUtf8(kFoldersKey));
}

void FoldersState::forgetFolders() {
  owner_.clear();
  foldersUpdatedAt_ = 0;
  setFolders({});
  setSelectedFolderID(std::nullopt);
  setFolderEditor(std::nullopt);
}

bool FoldersState::storeLocalFolders() {
  // Folders of nobody (the demonstration content) are not kept.
  if (owner_.empty()) return false;
  Json record = foldersRecord(foldersUpdatedAt_, folders_);
  record[kOwnerEntry] = owner_;
  try {
    app_.environment().defaults->setString(recordKey(owner_), QString::fromStdString(json::dump(record)));
    return true;
  } catch (const std::exception&) {
    // The old record stays.
    return false;
  }
}

void FoldersState::saveFolders(std::vector<ChatFolder> folders) {
  setFolders(std::move(folders));
  foldersUpdatedAt_ = app_.environment().clock->wallNow().toMSecsSinceEpoch();
  storeLocalFolders();
  if (selectedFolderID_ && !selectedFolder()) setSelectedFolderID(std::nullopt);
  spawn(this, [this](CancelToken) -> QCoro::Task<> { co_await pushFolders(); });
}

bool FoldersState::sameSession(const std::shared_ptr<APIClient>& api) const { return app_.api() == api; }

bool FoldersState::foldersSynced() const {
  return app_.environment().secrets.getData(Keychain::Account::sealedPrefsKey).has_value();
}

// ---- sync ----------------------------------------------------------------------------------

QCoro::Task<> FoldersState::syncFolders() {
  const std::shared_ptr<APIClient> api = app_.api();
  const auto key = app_.environment().secrets.getData(Keychain::Account::sealedPrefsKey);
  if (!api || !key) co_return;
  QPointer<FoldersState> self(this);
  std::optional<SealedPrefsDTO> blob;
  try {
    blob = co_await api->sealedPrefs();
  } catch (const std::exception&) {
    co_return;
  }
  if (!self || !sameSession(api)) co_return;
  if (!blob) {
    if (foldersUpdatedAt_ > 0) co_await pushFolders();
    co_return;
  }
  const auto nonce = base64Any(blob->nonce);
  const auto ciphertext = base64Any(blob->ciphertext);
  if (!nonce || !ciphertext) co_return;
  SealedPrefs::Preferences prefs;
  try {
    prefs = SealedPrefs::open(*nonce, *ciphertext, *key);
  } catch (const std::exception&) {
    co_return;
  }

  if (const auto aliases = prefs.find("aliases"); aliases != prefs.end() && aliases->second.is_object()) {
    const bool allTexts = std::all_of(aliases->second.begin(), aliases->second.end(),
                                      [](const Json& value) { return value.is_string(); });
    if (allTexts) {
      std::map<std::string, std::string> map;
      for (const auto& [user, alias] : aliases->second.items()) map[user] = alias.get<std::string>();
      app_.names()->setContactAliases(std::move(map));
    }
  }

  Json remote = Json::object();
  if (const auto it = prefs.find("folders"); it != prefs.end() && it->second.is_object()) remote = it->second;
  std::int64_t remoteVersion = -1;
  if (const auto updatedAt = remote.find("updatedAt"); updatedAt != remote.end())
    remoteVersion = wholeNumber(*updatedAt).value_or(-1);
  const auto remoteList = remote.find("folders");
  const bool remoteHasList = remoteList != remote.end() && remoteList->is_array();

  if (remoteVersion > foldersUpdatedAt_ && remoteHasList) {
    setFolders(decodeFolders(*remoteList));
    foldersUpdatedAt_ = remoteVersion;
    storeLocalFolders();
    if (selectedFolderID_ && !selectedFolder()) setSelectedFolderID(std::nullopt);
  } else if (foldersUpdatedAt_ > remoteVersion && foldersUpdatedAt_ > 0) {
    co_await pushFolders();
  }
}

QCoro::Task<> FoldersState::pushFolders() {
  const std::shared_ptr<APIClient> api = app_.api();
  const auto key = app_.environment().secrets.getData(Keychain::Account::sealedPrefsKey);
  if (!api || !key) co_return;
  QPointer<FoldersState> self(this);
  std::optional<SealedPrefsDTO> blob;
  try {
    blob = co_await api->sealedPrefs();
  } catch (const std::exception& error) {
    logPushFailure(error);
    co_return;
  }
  if (!self || !sameSession(api)) co_return;
  // Start from what the server holds, so the other devices' keys survive; a
  // blob this computer cannot read is never overwritten.
  SealedPrefs::Preferences prefs;
  if (blob) {
    const auto nonce = base64Any(blob->nonce);
    const auto ciphertext = base64Any(blob->ciphertext);
    if (!nonce || !ciphertext) co_return;
    try {
      prefs = SealedPrefs::open(*nonce, *ciphertext, *key);
    } catch (const std::exception& error) {
      logPushFailure(error);
      co_return;
    }
  }
  prefs["v"] = 1;
  prefs["folders"] = foldersRecord(foldersUpdatedAt_, folders_);
  SealedPrefs::Sealed sealed;
  try {
    sealed = SealedPrefs::seal(prefs, *key);
  } catch (const std::exception& error) {
    logPushFailure(error);
    co_return;
  }
  try {
    co_await api->putSealedPrefs(sealed.nonce, sealed.ciphertext);
  } catch (const std::exception& error) {
    logPushFailure(error);
  }
}

// ---- folder rules --------------------------------------------------------------------------

ChatFolder::ChatKind FoldersState::folderKind(const ChatThread& thread) const {
  if (thread.id.isNotes()) return ChatFolder::ChatKind::notes;
  if (thread.kind == ThreadKind::group) return ChatFolder::ChatKind::group;
  if (thread.kind == ThreadKind::channel) return ChatFolder::ChatKind::channel;
  if (app_.directory()->rosterLoaded()) {
    if (const auto peer = chatIDs::peerID(thread))
      return app_.directory()->contactIDs().count(*peer) ? ChatFolder::ChatKind::contact
                                                         : ChatFolder::ChatKind::nonContact;
  }
  return ChatFolder::ChatKind::contact;
}

std::optional<ChatFolder> FoldersState::selectedFolder() const {
  if (!selectedFolderID_) return std::nullopt;
  const auto folder = std::find_if(folders_.begin(), folders_.end(),
                                   [this](const ChatFolder& f) { return f.id == *selectedFolderID_; });
  if (folder == folders_.end()) return std::nullopt;
  return *folder;
}

bool FoldersState::folderTakes(const ChatFolder& folder, const ChatThread& thread) const {
  return folder.matches(thread.id.rawValue(), folderKind(thread), thread.isMuted, thread.unreadCount);
}

std::vector<const ChatThread*> FoldersState::inSelectedFolder(const std::vector<const ChatThread*>& threads) const {
  const auto folder = selectedFolder();
  if (!folder) return threads;
  std::vector<const ChatThread*> kept;
  for (const ChatThread* t : threads)
    if (folderTakes(*folder, *t)) kept.push_back(t);
  std::vector<const ChatThread*> ordered;
  ordered.reserve(kept.size());
  std::set<std::string> placed;
  for (const std::string& pinned : folder->pinned) {
    // A pin that another device wrote twice still shows its chat once.
    if (!placed.insert(pinned).second) continue;
    const auto it =
        std::find_if(kept.begin(), kept.end(), [&pinned](const ChatThread* t) { return t->id.rawValue() == pinned; });
    if (it != kept.end()) ordered.push_back(*it);
  }
  for (const ChatThread* t : kept)
    if (std::find(folder->pinned.begin(), folder->pinned.end(), t->id.rawValue()) == folder->pinned.end())
      ordered.push_back(t);
  return ordered;
}

std::int64_t FoldersState::folderUnread(const std::optional<ChatFolder>& folder) const {
  std::int64_t count = 0;
  // Read in place: every folder pill counts over every chat on each change.
  for (const ChatThread* listed : app_.chatList()->listedThreadRows()) {
    const ChatThread& t = *listed;
    if (t.unreadCount <= 0 || t.isMuted) continue;
    if (folder && !folder->matches(t.id.rawValue(), folderKind(t), false, t.unreadCount)) continue;
    ++count;
  }
  return count;
}

void FoldersState::toggleChat(const ChatThread& thread, const std::string& folderID) {
  std::vector<ChatFolder> updated = folders_;
  const auto folder =
      std::find_if(updated.begin(), updated.end(), [&folderID](const ChatFolder& f) { return f.id == folderID; });
  if (folder == updated.end()) return;
  const std::string& id = thread.id.rawValue();
  if (folderTakes(*folder, thread))
    *folder = folder->without(id, folderKind(thread), thread.isMuted, thread.unreadCount);
  else
    *folder = folder->with(id);
  saveFolders(std::move(updated));
}

void FoldersState::togglePinInSelectedFolder(const ChatThread& thread) {
  if (!selectedFolderID_) return;
  std::vector<ChatFolder> updated = folders_;
  const auto folder = std::find_if(updated.begin(), updated.end(),
                                   [this](const ChatFolder& f) { return f.id == *selectedFolderID_; });
  if (folder == updated.end()) return;
  *folder = folder->togglingPin(thread.id.rawValue());
  saveFolders(std::move(updated));
}

}  // namespace plimo
