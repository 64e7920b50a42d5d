#pragma once

// The navigation slice of the application state: the open chat with what
// belongs to it (the search in it, the message the composer replies to or
// edits), the panes that cover it (the music library, the message requests),
// the photo viewer's message, the linked-devices and new-chat sheets, the
// question before signing out, which page of the chat inspector shows and
// whether it is open, the transient notice over the window, and whether a
// file panel the app asked for is up.
// Published properties follow AppState's rule: a change signal after every
// write, also of an equal value. Main thread only.

#include "PlimoMac/State/AppStateTypes.h"
#include "PlimoModels/ChatModels.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

namespace plimo {

class AppState;

class NavigationState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool showingLibrary READ showingLibrary WRITE setShowingLibrary NOTIFY showingLibraryChanged)
  Q_PROPERTY(bool showingDevices READ showingDevices WRITE setShowingDevices NOTIFY showingDevicesChanged)
  Q_PROPERTY(bool showingNewChat READ showingNewChat WRITE setShowingNewChat NOTIFY showingNewChatChanged)
  Q_PROPERTY(bool inspectorVisible READ inspectorVisible WRITE setInspectorVisible NOTIFY inspectorVisibleChanged)

 public:
  // Notices stay 3 s.
  static constexpr std::chrono::milliseconds kToastShown{3000};

  // `app` owns the slice.
  explicit NavigationState(AppState& app);

  // ======== published properties ========
  // The open chat: a chat of the list or a channel. Its newest page is read
  // from the store before anyone hears of the selection.
  const std::optional<ThreadID>& selectedThreadID() const { return selectedThreadID_; }
  void setSelectedThreadID(std::optional<ThreadID> value);
  bool searchingInChat() const { return searchingInChat_; }
  void setSearchingInChat(bool value);
  // The message the composer answers, and the one it edits.
  const std::optional<ChatMessage>& replyTarget() const { return replyTarget_; }
  void setReplyTarget(std::optional<ChatMessage> value);
  const std::optional<ChatMessage>& editTarget() const { return editTarget_; }
  void setEditTarget(std::optional<ChatMessage> value);
  // The message the photo viewer shows over the window; none while closed.
  const std::optional<ChatMessage>& viewerMessage() const { return viewerMessage_; }
  void setViewerMessage(std::optional<ChatMessage> value);
  bool showingLibrary() const { return showingLibrary_; }
  void setShowingLibrary(bool value);
  bool showingDevices() const { return showingDevices_; }
  void setShowingDevices(bool value);
  bool showingRequests() const { return showingRequests_; }
  void setShowingRequests(bool value);
  bool showingNewChat() const { return showingNewChat_; }
  void setShowingNewChat(bool value);
  // The user asked to sign out while messages still wait to be sent: the
  // window asks whether to stay.
  bool askingSignOut() const { return askingSignOut_; }
  void setAskingSignOut(bool value);
  bool inspectorVisible() const { return inspectorVisible_; }
  void setInspectorVisible(bool value);
  InspectorMode inspectorMode() const { return inspectorMode_; }
  void setInspectorMode(InspectorMode value);
  // Only showToast() and its timer write the notice.
  const std::optional<Toast>& toast() const { return toast_; }
  // A file panel the app asked the desktop for is up: from the asking until
  // its answer (the desktop's own panel lies in a window of its own, where
  // the app sees nothing of it). Only PanelUp writes it.
  bool panelUp() const { return panelsUp_ > 0; }

  // Counts a file panel as up for as long as it lives: made before the app
  // asks for the panel, gone once the answer is in.
  class PanelUp {
   public:
    explicit PanelUp(NavigationState& navigation);
    ~PanelUp();
    PanelUp(const PanelUp&) = delete;
    PanelUp& operator=(const PanelUp&) = delete;

   private:
    QPointer<NavigationState> navigation_;
  };

  // Asks for a file panel through `ask` (a call of the platform's that
  // returns the panel's answer as a task) with the panel counted as up from
  // before the asking until the answer is in.
  template <class Ask>
  auto whilePanelUp(Ask ask) -> decltype(ask()) {
    PanelUp up(*this);
    co_return co_await ask();
  }

  // ======== operations ========
  // Shows a page of the inspector, or hides it when that page is shown.
  void toggleInspector(InspectorMode mode);
  // Shows a notice; it hides itself after kToastShown unless a newer one
  // took its place (a notice of work under way waits for the next one).
  void showToast(Toast toast);

 signals:
  void selectedThreadIDChanged();
  void searchingInChatChanged();
  void replyTargetChanged();
  void editTargetChanged();
  void viewerMessageChanged();
  void showingLibraryChanged();
  void showingDevicesChanged();
  void showingRequestsChanged();
  void showingNewChatChanged();
  void askingSignOutChanged();
  void inspectorVisibleChanged();
  void inspectorModeChanged();
  void toastChanged();
  void panelUpChanged();

 private:
  template <class T, class V>
  void publish(T& field, V&& value, void (NavigationState::*changed)()) {
    field = std::forward<V>(value);
    emit(this->*changed)();
  }

  AppState& app_;
  std::optional<ThreadID> selectedThreadID_;
  bool searchingInChat_ = false;
  std::optional<ChatMessage> replyTarget_;
  std::optional<ChatMessage> editTarget_;
  std::optional<ChatMessage> viewerMessage_;
  bool showingLibrary_ = false;
  bool showingDevices_ = false;
  bool showingRequests_ = false;
  bool showingNewChat_ = false;
  bool askingSignOut_ = false;
  bool inspectorVisible_ = false;
  InspectorMode inspectorMode_ = InspectorMode::info;
  std::optional<Toast> toast_;
  int panelsUp_ = 0;
};

}  // namespace plimo
