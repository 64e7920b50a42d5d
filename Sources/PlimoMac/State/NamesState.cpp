// The names that message rows show (senders, reply authors, member titles,
// verification), supplied to every thread's message list, and the refresh of
// those rows when the names behind them change; the verified marks the rows
// of people and groups show.

#include "PlimoMac/State/AppState.h"

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace plimo {

namespace {

class StateRowContext final : public MessageRowContext {
 public:
  explicit StateRowContext(const AppState& state) : state_(state) {}

  std::optional<std::string> displayName(const std::optional<UserID>& userID) const override {
    return state_.displayName(userID);
  }

  std::optional<std::string> memberTitle(const ThreadID& thread,
                                         const std::optional<std::string>& userID) const override {
    return state_.directory()->memberTitle(thread, userID);
  }

  bool isVerifiedUser(const UserID& userID) const override {
    return state_.verified().count("peer:" + lowercased(userID.rawValue())) != 0;
  }

  std::optional<std::string> threadTitle(const ThreadID& thread) const override {
    const ChatListModel& threads = *state_.chatList()->threadsModel();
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

void AppState::setUpRowContext() {
  rowContext_ = std::make_unique<StateRowContext>(*this);
  const auto refresh = [this] { messageState_->rowContextChanged(); };
  for (auto signal : {&AppState::knownNamesChanged, &AppState::contactAliasesChanged, &AppState::verifiedChanged})
    connect(this, signal, this, refresh);
  connect(directory_.get(), &DirectoryState::groupMembersChanged, this, refresh);
  connect(session_.get(), &SessionState::isPairedChanged, this, refresh);
}

// ---- verified marks ------------------------------------------------------------------------

bool AppState::isVerified(const ChatThread& thread) const {
  if (const auto channel = ChannelsState::channelID(thread)) {
    const auto& channelDetails = channels_->channelDetails();
    if (const auto details = channelDetails.find(*channel);
        details != channelDetails.end() && details->second.is_verified)
      return *details->second.is_verified;
    const auto& channelInfo = channels_->channelInfo();
    if (const auto info = channelInfo.find(*channel); info != channelInfo.end() && info->second.is_verified)
      return *info->second.is_verified;
    return false;
  }
  return verified_.count(lowercased(thread.id.rawValue())) != 0;
}

void AppState::noteVerified(const std::map<std::string, bool>& flags) {
  std::set<std::string> updated = verified_;
  for (const auto& [key, isVerified] : flags) {
    if (isVerified) updated.insert(lowercased(key));
    else updated.erase(lowercased(key));
  }
  if (updated == verified_) return;
  Json stored = Json::array();
  for (const std::string& key : updated) stored.push_back(key);
  env_.defaults->setString(QStringLiteral("plimo.verified"), QString::fromStdString(json::dump(stored)));
  publish(verified_, std::move(updated), &AppState::verifiedChanged);
}

QCoro::Task<> AppState::refreshPeerVerified(ChatThread thread) {
  const auto peer = chatIDs::peerID(thread);
  const std::shared_ptr<APIClient> api = api_;
  if (!peer || !api) co_return;
  QPointer<AppState> self(this);
  try {
    const UserProfileDTO profile = co_await api->userProfile(*peer);
    if (self && profile.is_verified) noteVerified({{"peer:" + *peer, *profile.is_verified}});
  } catch (const std::exception&) {
  }
}

}  // namespace plimo
