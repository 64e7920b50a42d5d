/*
 * Computes the main window's answers afresh from the application state on each read, instead of
 * keeping copies. The free functions hold the decisions and the members feed them from the state,
 * while the signals followed in watch tell the bindings when to read again. The one value
 * remembered is the last pane announced, which narrows the general change signal down to real pane
 * switches. Without a state, the getters fall back to the conversation pane, false, an empty
 * string or the base width.
 */
#include "PlimoMac/App/RootView.h"

#include "PlimoModels/RawValue.h"

namespace plimo {

namespace {

constexpr int kSidebarWidth = 300;
constexpr int kHairline = 1;
constexpr int kDetailMinWidth = 460;
constexpr int kInspectorWidth = 320;

}  // namespace

DetailPane detailPane(bool showingLibrary, bool showingRequests, const std::optional<ChatThread>& selected) {
  if (showingLibrary) return DetailPane::library;
  if (showingRequests) return DetailPane::requests;
  if (selected && selected->kind == ThreadKind::channel) return DetailPane::channel;
  return DetailPane::conversation;
}

bool playerBarVisible(const std::optional<PlaybackItem>& nowPlaying, const std::optional<ChatMessage>& chatAudio) {
  return nowPlaying.has_value() && (!chatAudio || chatAudio->kind != MessageKind::voice);
}

int minimumWindowWidth(bool inspectorVisible) {
  // 300 + 1 + 460 = 761, so without the inspector the fixed 1040 decides; with it, 761 + 1 + 320 =
  // 1082 exceeds 1040 and wins.
  const int columns = kSidebarWidth + kHairline + kDetailMinWidth;
  return inspectorVisible ? std::max(1040, columns + kHairline + kInspectorWidth) : 1040;
}

RootViewLogic::RootViewLogic(QObject* parent) : StateView(parent) {
  connect(this, &RootViewLogic::changed, this, [this] {
    if (const DetailPane now = pane(); now != shownPane_) {
      // Stored before the signal goes out, so a change raised while a handler builds the pane
      // compares against the new value and does not announce it again.
      shownPane_ = now;
      emit paneChanged();
    }
  });
}

// A getter that starts to read another part of the state needs that part's signal here, or its
// bindings keep the old value.
void RootViewLogic::watch(AppState& state) {
  follow(state.chatList(), &ChatListState::threadsChanged);
  follow(state.navigation(), &NavigationState::viewerMessageChanged);
  follow(state.callState(), &CallsState::callsChanged);
  follow(state.links(), &LinksState::inviteTargetChanged);
  follow(state.channels(), &ChannelsState::channelThreadsChanged);
  follow(state.stories(), &StoriesState::storiesViewerUserIDChanged);
  follow(state.sending(), &SendingState::sendErrorChanged);
  for (auto signal : {&NavigationState::selectedThreadIDChanged, &NavigationState::showingLibraryChanged,
                      &NavigationState::showingRequestsChanged, &NavigationState::inspectorVisibleChanged})
    follow(state.navigation(), signal);
  for (auto signal : {&PlayerState::nowPlayingChanged, &PlayerState::showingPlayerChanged})
    follow(state.player(), signal);
}

DetailPane RootViewLogic::pane() const {
  if (!state_) return DetailPane::conversation;
  return detailPane(state_->navigation()->showingLibrary(), state_->navigation()->showingRequests(),
                    state_->selectedThread());
}

QString RootViewLogic::detailPaneName() const {
  switch (pane()) {
    case DetailPane::library: return QStringLiteral("library");
    case DetailPane::requests: return QStringLiteral("requests");
    case DetailPane::channel: return QStringLiteral("channel");
    case DetailPane::conversation: return QStringLiteral("conversation");
  }
  return {};
}

QString RootViewLogic::channelID() const {
  // The channel pane is chosen only with a state and a selected thread, so the next line may
  // dereference both unchecked.
  if (pane() != DetailPane::channel) return {};
  return QString::fromStdString(state_->selectedThread()->id.rawValue());
}

bool RootViewLogic::playerBarVisible() const {
  // Qualified because this member's name hides the free function.
  return state_ && plimo::playerBarVisible(state_->player()->nowPlaying(), state_->player()->currentChatAudio());
}

// The player's own flag is not enough: while a chat's voice message plays, the flag may stay set
// and nothing shows.
bool RootViewLogic::nowPlayingShown() const { return state_ && state_->player()->showingPlayer() && playerBarVisible(); }

bool RootViewLogic::viewerShown() const { return state_ && state_->navigation()->viewerMessage().has_value(); }

QString RootViewLogic::storiesUserID() const {
  if (!state_) return QString();
  const auto& user = state_->stories()->storiesViewerUserID();
  return user ? QString::fromStdString(*user) : QString();
}

bool RootViewLogic::callsShown() const { return state_ && state_->callState()->calls() != nullptr; }

bool RootViewLogic::inviteShown() const { return state_ && state_->links()->inviteTarget().has_value(); }

bool RootViewLogic::sendErrorShown() const { return state_ && state_->sending()->sendError().has_value(); }

QString RootViewLogic::sendError() const { return state_ ? state_->sending()->sendErrorText() : QString(); }

int RootViewLogic::minimumWidth() const {
  return minimumWindowWidth(state_ && state_->navigation()->inspectorVisible());
}

void RootViewLogic::closeInvite() {
  // Clearing the target is also what turns inviteShown false.
  if (state_) state_->links()->setInviteTarget(std::nullopt);
}

void RootViewLogic::dismissSendError() {
  if (state_) state_->sending()->setSendError(std::nullopt);
}

}  // namespace plimo
