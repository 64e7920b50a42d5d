// Channels as far as the chat list and links need them: opening one, muting
// and pinning its row. Loading channels and their posts, and the live channel
// events, come with the channels subsystem.

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"

namespace plimo {

namespace {

constexpr std::string_view kChannelPrefix = "channel:";

}  // namespace

QCoro::Task<> AppState::refreshChannels() {
  // The user's channels are loaded by the channels subsystem.
  co_return;
}

void AppState::openChannel(const std::string& channelID) {
  const ThreadID thread("channel:" + lowercased(channelID));
  setShowingLibrary(false);
  setShowingRequests(false);
  for (const ChatThread& channel : channelThreads_) {
    if (channel.id != thread) continue;
    setSelectedThreadID(thread);
    return;
  }
  if (!api_) {
    showToast(Toast{.title = "Канал недоступен"});
    return;
  }
  spawn(this, [this, api = api_, channelID, thread](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    try {
      ChannelDetailsDTO details = co_await api->channelDetails(channelID);
      if (!self) co_return;
      channelDetails_[lowercased(details.channel_id)] = std::move(details);
      emit channelDetailsChanged();
      setSelectedThreadID(thread);
    } catch (const std::exception&) {
      if (self) showToast(Toast{.title = "Канал недоступен"});
    }
  });
}

void AppState::setChannelMuted(const ThreadID& thread, bool muted) {
  for (ChatThread& channel : channelThreads_) {
    if (channel.id != thread) continue;
    channel.isMuted = muted;
    emit channelThreadsChanged();
    if (api_) {
      const std::string channelID = thread.rawValue().substr(kChannelPrefix.size());
      spawn(this, [api = api_, channelID, muted](CancelToken) -> QCoro::Task<> {
        try {
          co_await api->setChannelMuted(channelID, muted);
        } catch (const std::exception&) {
        }
      });
    }
    return;
  }
}

void AppState::setChannelPinned(const ThreadID& thread, bool pinned) {
  for (ChatThread& channel : channelThreads_) {
    if (channel.id != thread) continue;
    channel.isPinned = pinned;
    emit channelThreadsChanged();

    const QString key = QStringLiteral("plimo.channels.pinned");
    std::set<std::string> ids;
    if (const auto stored = env_.defaults->string(key)) {
      if (const auto list = json::tryParse(stored->toStdString()); list && list->is_array())
        for (const Json& item : *list)
          if (item.is_string()) ids.insert(item.get<std::string>());
    }
    const std::string channelID = thread.rawValue().substr(kChannelPrefix.size());
    if (pinned) ids.insert(channelID);
    else ids.erase(channelID);
    Json stored = Json::array();
    for (const std::string& id : ids) stored.push_back(id);
    env_.defaults->setString(key, QString::fromStdString(json::dump(stored)));
    return;
  }
}

void AppState::channelEvent(const std::string&, const Json&) {
  // Channel posts and updates are applied by the channels subsystem.
}

void AppState::channelCommentsChanged(const Json&) {
  // The comments pane is reloaded by the channels subsystem.
}

}  // namespace plimo
