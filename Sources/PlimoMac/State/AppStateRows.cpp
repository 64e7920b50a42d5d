// The names that message rows show (senders, reply authors, member titles,
// verification), supplied to every thread's message list, and the refresh of
// those rows when the names behind them change.

#include "PlimoMac/State/AppState.h"

#include "PlimoModels/UnicodeText.h"

namespace plimo {

namespace {

// Answers the name, title and verification questions of message rows by reading the app state at
// each call, and has the rows refreshed when those answers may have changed. The adapter keeps no
// copies, so a refresh only has to make the rows ask again.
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
    // The set holds lowercased keys with a "peer:" prefix, so an id "AB1" is looked up as
    // "peer:ab1"; without the lowercasing a mixed-case id would miss its entry.
    return state_.verified().count("peer:" + lowercased(userID.rawValue())) != 0;
  }

  std::optional<std::string> threadTitle(const ThreadID& thread) const override {
    const ChatListModel& threads = *state_.chatList()->threadsModel();
    // The chat list wins; channels are searched only when it has no row for the thread.
    if (const auto row = threads.indexOf(thread)) return threads.at(*row).title;
    for (const ChatThread& channel : state_.channels()->channelThreads())
      if (channel.id == thread) return channel.title;
    return std::nullopt;
  }

  std::optional<std::string> viewerID() const override { return state_.messageState()->viewerID(); }

 private:
  // Not owned: the state must outlive this object, which it holds in rowContext_.
  const AppState& state_;
};

}  // namespace

void AppState::setUpRowContext() {
  rowContext_ = std::make_unique<StateRowContext>(*this);
  const auto refresh = [this] { messageState_->rowContextChanged(); };
  // Call this setup once: Qt does not merge lambda connections, so a second call would double
  // every refresh.
  for (auto signal : {&AppState::knownNamesChanged, &AppState::contactAliasesChanged, &AppState::verifiedChanged})
    connect(this, signal, this, refresh);
  connect(directory_.get(), &DirectoryState::groupMembersChanged, this, refresh);
  connect(session_.get(), &SessionState::isPairedChanged, this, refresh);
}

}  // namespace plimo
