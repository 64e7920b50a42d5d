// The names and verified marks the window shows: the names the server gave,
// the user's aliases, the verified people and groups kept on this computer;
// the names message rows ask for, supplied to every chat's message list, and
// the refresh of those rows when the names behind them change.

#include "PlimoMac/State/NamesState.h"

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace plimo {

namespace {

// The set of texts stored as a JSON array of strings; empty for anything else.
std::set<std::string> storedTextSet(const UserDefaults& defaults, const QString& key) {
  const auto stored = defaults.string(key);
  if (!stored) return {};
  const auto parsed = json::tryParse(stored->toStdString());
  if (!parsed || !parsed->is_array()) return {};
  std::set<std::string> texts;
  for (const Json& item : *parsed) {
    // One entry that is not a string discards the whole set, not just that entry: ["peer:a", 5]
    // gives an empty set, the same as a missing key or text that is not an array.
    if (!item.is_string()) return {};
    texts.insert(item.get<std::string>());
  }
  return texts;
}

// Answers the rows' questions by reading the state's slices at the moment of each call. It keeps
// no copy of a name or mark, so after a change the rows only need to ask again. It holds the state
// by reference, so the state must outlive it.
class StateRowContext final : public MessageRowContext {
 public:
  explicit StateRowContext(const AppState& state) : state_(state) {}

  std::optional<std::string> displayName(const std::optional<UserID>& userID) const override {
    return state_.names()->displayName(userID);
  }

  std::optional<std::string> memberTitle(const ThreadID& thread,
                                         const std::optional<std::string>& userID) const override {
    return state_.directory()->memberTitle(thread, userID);
  }

  bool isVerifiedUser(const UserID& userID) const override {
    // Marks are looked up in lower case, the form noteVerified stores: the user id "AB12" is
    // sought as "peer:ab12".
    return state_.names()->verified().count("peer:" + lowercased(userID.rawValue())) != 0;
  }

  std::optional<std::string> threadTitle(const ThreadID& thread) const override {
    const ChatListModel& threads = *state_.chatList()->threadsModel();
    // The chat list is asked first; a channel's own title is used only when the thread has no row
    // there.
    if (const auto row = threads.indexOf(thread)) return threads.at(*row).title;
    for (const ChatThread& channel : state_.channels()->channelThreads())
      if (channel.id == thread) return channel.title;
    return std::nullopt;
  }

  std::optional<std::string> viewerID() const override { return state_.messageState()->viewerID(); }

 private:
  const AppState& state_;
};

}  // namespace

// The stored marks are read while the members are initialised, so the environment's defaults must
// be ready before this slice is made.
NamesState::NamesState(AppState& app)
    : app_(app), verified_(storedTextSet(*app.environment().defaults, QStringLiteral("plimo.verified"))) {}

NamesState::~NamesState() = default;

// ---- published properties -------------------------------------------------------------

void NamesState::setKnownNames(std::map<std::string, std::string> value) {
  publish(knownNames_, std::move(value), &NamesState::knownNamesChanged);
}
void NamesState::setContactAliases(std::map<std::string, std::string> value) {
  publish(contactAliases_, std::move(value), &NamesState::contactAliasesChanged);
}
void NamesState::setVerified(std::set<std::string> value) {
  publish(verified_, std::move(value), &NamesState::verifiedChanged);
}

void NamesState::forget() {
  setKnownNames({});
  setContactAliases({});
  // The marks are cleared here and in the defaults before the signal, so a listener finds neither
  // copy left. setVerified would announce the change before the stored copy was gone.
  verified_.clear();
  app_.environment().defaults->remove(QStringLiteral("plimo.verified"));
  emit verifiedChanged();
}

// ---- names ----------------------------------------------------------------------------

std::optional<std::string> NamesState::displayName(const std::optional<UserID>& userID) const {
  if (!userID) return std::nullopt;
  const std::string key = lowercased(userID->rawValue());
  // Both maps are searched by the lowercased id, and the setters do not convert keys, so an entry
  // stored under "AB12" would never be found.
  if (const auto alias = contactAliases_.find(key); alias != contactAliases_.end()) return alias->second;
  if (const auto known = knownNames_.find(key); known != knownNames_.end()) return known->second;
  // The chat is found only under the id exactly as given.
  const ChatListModel& threads = *app_.chatList()->threadsModel();
  if (const auto row = threads.indexOf(ThreadID("peer:" + userID->rawValue()))) return threads.at(*row).title;
  return std::nullopt;
}

// ---- what message rows show -----------------------------------------------------------

void NamesState::setUpRowContext() {
  // rowContext() is null until this has run. Call it once: a second call would connect every
  // signal again and refresh the lists twice per change.
  rowContext_ = std::make_unique<StateRowContext>(app_);
  const auto refresh = [this] { app_.messageState()->rowContextChanged(); };
  for (auto signal : {&NamesState::knownNamesChanged, &NamesState::contactAliasesChanged, &NamesState::verifiedChanged})
    connect(this, signal, this, refresh);
  // Member titles come from the directory slice, so a change there reaches the rows through this
  // connection.
  connect(app_.directory(), &DirectoryState::groupMembersChanged, this, refresh);
  // Without a sync, viewerID() depends on pairing, and with it which reactions rows mark as the
  // user's own.
  connect(app_.session(), &SessionState::isPairedChanged, this, refresh);
}

// ---- verified marks -------------------------------------------------------------------

bool NamesState::isVerified(const ChatThread& thread) const {
  if (const auto channel = ChannelsState::channelID(thread)) {
    const auto& channelDetails = app_.channels()->channelDetails();
    // The details win over the info whenever they carry a flag, even a false one: false in the
    // details and true in the info gives false. With neither, the channel is unverified, and
    // `verified_` is not consulted.
    if (const auto details = channelDetails.find(*channel);
        details != channelDetails.end() && details->second.is_verified)
      return *details->second.is_verified;
    const auto& channelInfo = app_.channels()->channelInfo();
    if (const auto info = channelInfo.find(*channel); info != channelInfo.end() && info->second.is_verified)
      return *info->second.is_verified;
    return false;
  }
  return verified_.count(lowercased(thread.id.rawValue())) != 0;
}

// Merges the flags into the current marks; chats not named in them keep theirs. With {"peer:a"}
// held, {"peer:A": false, "group:B": true} leaves {"group:b"}.
void NamesState::noteVerified(const std::map<std::string, bool>& flags) {
  std::set<std::string> updated = verified_;
  for (const auto& [key, isVerified] : flags) {
    if (isVerified) updated.insert(lowercased(key));
    else updated.erase(lowercased(key));
  }
  // Unlike the setters, an unchanged result neither writes nor signals, so repeated answers from
  // the server do not redraw the lists.
  if (updated == verified_) return;
  Json stored = Json::array();
  for (const std::string& key : updated) stored.push_back(key);
  app_.environment().defaults->setString(QStringLiteral("plimo.verified"), QString::fromStdString(json::dump(stored)));
  publish(verified_, std::move(updated), &NamesState::verifiedChanged);
}

// The chat is taken by value because the coroutine outlives the caller's expression while it waits
// for the server.
QCoro::Task<> NamesState::refreshPeerVerified(ChatThread thread) {
  const auto peer = chatIDs::peerID(thread);
  const std::shared_ptr<APIClient> api = app_.api();
  if (!peer || !api) co_return;
  // The slice may be destroyed during the wait; the pointer then turns null and the answer is
  // dropped.
  QPointer<NamesState> self(this);
  try {
    const UserProfileDTO profile = co_await api->userProfile(*peer);
    // A profile without the flag leaves the mark as it was, as does a failed request.
    if (self && profile.is_verified) noteVerified({{"peer:" + *peer, *profile.is_verified}});
  } catch (const std::exception&) {
  }
}

}  // namespace plimo
