#pragma once

// The view logic of the conversation pane: the detail pane of the selected
// direct or group chat (and the empty state when nothing is selected). It
// owns the pane's interface state (the composer's draft, the in-chat search
// query and position, the paging switch of the message list, the swipe-away
// offset, the sticker-panel flag) and turns every control into a call on the
// application state. ChatThreadView.qml and its parts lay it out.
//
// The pane stays when the selection moves from one chat to another: it
// reacts to the change itself and keeps its draft and search position.
//
// Delayed steps (the paging switch 0.6 s after a chat is shown, the swipe's
// close 0.16 s after release, the scroll to a round video 0.25 s after it
// starts) run on the app clock and carry a token of the chat they were
// armed for; a step whose chat is no longer shown does nothing, so a late
// step never acts on a newer chat.
//
// The operations are defined by topic:
//   ChatThreadView.cpp          state wiring, selection changes, header,
//                               calls, Escape
//   ChatThreadComposer.cpp      draft, reply and edit bar, send, stickers
//   ChatThreadList.cpp          search, paging and scroll triggers
//   ChatThreadSwipe.cpp         the swipe-away gesture
//   ChatThreadAttachments.cpp   the file picker, drops and pastes
//   ComposerRecording           the recording controls (their own object)

#include "PlimoMac/Services/Media/Intake.h"
#include "PlimoMac/Shell/ComposerTextView.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Bubbles/HoverMachine.h"
#include "PlimoMac/Views/Conversation/ComposerRecording.h"
#include "PlimoMac/Views/Conversation/MessageRows.h"
#include "PlimoMac/Views/Conversation/SwipeAway.h"
#include "PlimoTransport/StickersAPI.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plimo {

class ChatThreadViewLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(ChatThreadViewLogic)

  // ---- the chat shown ----
  Q_PROPERTY(bool selected READ selected NOTIFY changed)
  Q_PROPERTY(QString threadId READ threadID NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool online READ online NOTIFY changed)
  Q_PROPERTY(bool isGroup READ isGroup NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(bool statusTyping READ statusTyping NOTIFY changed)
  // The verified badge stands before a group's title, after anyone else's.
  Q_PROPERTY(bool verifiedBefore READ verifiedBefore NOTIFY changed)
  Q_PROPERTY(bool verifiedAfter READ verifiedAfter NOTIFY changed)
  Q_PROPERTY(bool callsEnabled READ callsEnabled NOTIFY changed)
  Q_PROPERTY(bool liveCall READ liveCall NOTIFY changed)
  Q_PROPERTY(bool isRequest READ isRequest NOTIFY changed)
  Q_PROPERTY(bool isBlocked READ isBlocked NOTIFY changed)
  // A chat is shown and may be written into (see writableThread()).
  Q_PROPERTY(bool writable READ writable NOTIFY changed)
  Q_PROPERTY(bool isOutgoingRequest READ isOutgoingRequest NOTIFY changed)
  // The message list shows (the chat has messages or is a request);
  // otherwise the empty-chat card.
  Q_PROPERTY(bool showsList READ showsList NOTIFY changed)
  // [{icon, text, tone, progress, retry, fraction}] of the status slot.
  Q_PROPERTY(bool searching READ searching NOTIFY changed)
  Q_PROPERTY(bool inspectorVisible READ inspectorVisible NOTIFY changed)
  // Escape reaches the pane (a chat is shown and no player screen covers it).
  Q_PROPERTY(bool escapeRouted READ escapeRouted NOTIFY changed)
  // The find shortcut as the platform writes it, for the empty state.
  Q_PROPERTY(QString findHint READ findHint CONSTANT)

  // ---- in-chat search ----
  Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchChanged)
  Q_PROPERTY(int searchIndex READ searchIndex NOTIFY searchChanged)
  Q_PROPERTY(QString searchCounter READ searchCounter NOTIFY searchChanged)
  Q_PROPERTY(bool searchHasMatches READ searchHasMatches NOTIFY searchChanged)
  Q_PROPERTY(QString searchTarget READ searchTarget NOTIFY searchChanged)

  // ---- the message list ----
  Q_PROPERTY(plimo::MessageRows* rows READ rows CONSTANT)
  Q_PROPERTY(bool pagingReady READ pagingReady NOTIFY pagingReadyChanged)

  // ---- the composer ----
  Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
  Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
  Q_PROPERTY(QString focusToken READ focusToken NOTIFY changed)
  Q_PROPERTY(bool contextShown READ contextShown NOTIFY changed)
  Q_PROPERTY(bool editing READ editing NOTIFY changed)
  Q_PROPERTY(QString contextTitle READ contextTitle NOTIFY changed)
  Q_PROPERTY(QString contextPreview READ contextPreview NOTIFY changed)
  // The symbol of the answered message's kind before its preview, as its
  // quote in a bubble will show it; empty while editing or for plain text.
  Q_PROPERTY(QString contextIcon READ contextIcon NOTIFY changed)
  // The send button instead of the record button.
  Q_PROPERTY(bool sendShown READ sendShown NOTIFY draftChanged)
  // Why the draft cannot be sent (it is too long); empty when it can.
  Q_PROPERTY(QString draftNotice READ draftNotice NOTIFY draftChanged)
  Q_PROPERTY(bool pollOffered READ pollOffered NOTIFY changed)
  Q_PROPERTY(bool stickersOpen READ stickersOpen WRITE setStickersOpen NOTIFY stickersOpenChanged)
  // The record button, the voice bar and the round video panel.
  Q_PROPERTY(plimo::ComposerRecording* recording READ recording CONSTANT)
  Q_PROPERTY(plimo::ComposerInserter* inserter READ inserter CONSTANT)

  // ---- swipe-away ----
  Q_PROPERTY(double swipeOffset READ swipeOffset NOTIFY swipeChanged)
  // How the offset moves to its value: "follow" (at once), "out" (ease-in
  // 0.16 s), "back" (a spring).
  Q_PROPERTY(QString swipeMotion READ swipeMotion NOTIFY swipeChanged)

 public:
  // The list's paging switch turns on this long after a chat is shown.
  static constexpr std::chrono::milliseconds kPagingDelay{600};
  static constexpr std::chrono::milliseconds kCircleScrollDelay{250};
  static constexpr std::chrono::milliseconds kSwipeCloseDelay{160};

  explicit ChatThreadViewLogic(QObject* parent = nullptr);
  ~ChatThreadViewLogic() override;

  // The chat shown: the selected chat of the chat list; none for nothing
  // selected.
  std::optional<ChatThread> thread() const;
  // The chat shown when the user may write into it: none while its peer is
  // blocked (the blocked bar stands in for the composer, and nothing typed,
  // pasted, dropped or picked may reach that person).
  std::optional<ChatThread> writableThread() const;

  bool selected() const { return thread().has_value(); }
  QString threadID() const;
  QString title() const;
  bool online() const;
  bool isGroup() const;
  QString status() const;
  bool statusTyping() const;
  bool verifiedBefore() const;
  bool verifiedAfter() const;
  bool callsEnabled() const;
  bool liveCall() const;
  bool isRequest() const;
  bool isBlocked() const;
  bool writable() const { return writableThread().has_value(); }
  bool isOutgoingRequest() const;
  bool showsList() const;
  bool searching() const;
  bool inspectorVisible() const;
  bool escapeRouted() const;
  QString findHint() const;

  QString searchQuery() const { return searchQuery_; }
  void setSearchQuery(const QString& query);
  int searchIndex() const { return searchIndex_; }
  QString searchCounter() const;
  bool searchHasMatches() const { return !matches_.empty(); }
  QString searchTarget() const;
  std::optional<MessageID> searchTargetID() const;

  MessageRows* rows() { return &rows_; }
  bool pagingReady() const { return pagingReady_; }

  QString draft() const { return draft_; }
  void setDraft(const QString& draft);
  QString placeholder() const;
  QString focusToken() const;
  bool contextShown() const;
  bool editing() const;
  QString contextTitle() const;
  QString contextPreview() const;
  QString contextIcon() const;
  bool sendShown() const;
  QString draftNotice() const;
  bool pollOffered() const;
  bool stickersOpen() const { return stickersOpen_; }
  void setStickersOpen(bool open);
  ComposerRecording* recording() { return &recording_; }
  ComposerInserter* inserter() { return &inserter_; }

  double swipeOffset() const { return swipeOffset_; }
  QString swipeMotion() const { return swipeMotion_; }

  // ---- the pane's lifetime ----
  // The pane came on screen in `window`: its monitors are installed and the
  // chat shown (if any) is marked read and refreshed.
  Q_INVOKABLE void appear(QObject* window, QQuickItem* pane);
  // The pane's window monitors, the paste monitor first, then the swipe
  // monitor; each only when it is not installed yet (the pane may be in no
  // window when it first appears).
  Q_INVOKABLE void installMonitors(QObject* window, QQuickItem* pane);
  // The pane left the screen: its monitors are removed, the paste monitor
  // first.
  Q_INVOKABLE void disappear();
  // The monitors installed now, in the order they were installed: "paste"
  // and "swipe".
  const QStringList& monitors() const { return monitors_; }

  // ---- header ----
  Q_INVOKABLE void toggleSearch();
  Q_INVOKABLE void toggleInspector();
  Q_INVOKABLE void startCall(bool video);

  // ---- Escape ----
  // The window's one Escape key: the search bar closes while it is shown,
  // otherwise the pane's chain runs; nothing while escapeRouted is false.
  Q_INVOKABLE void routeEscape();
  // The pane's chain, also run by Escape in the composer: an open
  // quick-reaction picker closes; else the sticker panel closes; else the
  // search closes; else the reply or edit ends (an edit also empties the
  // draft); else the chat closes.
  Q_INVOKABLE void escape();
  // Qt Quick leaves the keyboard with an item that is hidden: when it is
  // inside `hidden` (the chat just closed), `keeper` takes it, so the keys
  // typed next reach no hidden draft and the window's shortcuts.
  Q_INVOKABLE void letKeyboardGo(QQuickItem* hidden, QQuickItem* keeper) const;
  // A message row's quick-reaction picker opened or closed; `machine` is
  // the row's HoverMachine. One picker at a time takes Escape: the last
  // opened.
  Q_INVOKABLE void pickerChanged(QObject* machine, bool open);

  // ---- in-chat search ----
  Q_INVOKABLE void searchReturn();
  Q_INVOKABLE void searchEarlier();
  Q_INVOKABLE void searchLater();
  // "xmark" in the bar: the search ends and its query empties.
  Q_INVOKABLE void closeSearch();

  // ---- the message list ----
  // The list came on screen (first display, or after the empty-chat card):
  // it is positioned at the newest message and paging is armed anew.
  Q_INVOKABLE void listShown();
  // The list's top came into view: loads older messages when paging is
  // armed and the chat has messages; true when some were put in front.
  Q_INVOKABLE bool pageOlder();
  // The token of the chat shown now; a delayed step compares the token it
  // was armed with.
  Q_INVOKABLE int listToken() const { return static_cast<int>(listToken_); }
  Q_INVOKABLE bool isCurrentList(int token) const { return token == static_cast<int>(listToken_); }
  // A click on the list's empty background.
  Q_INVOKABLE void tapListBackground();
  // The widest a bubble may be in a list this wide.
  Q_INVOKABLE int bubbleMaxWidth(double listWidth) const;

  // ---- composer ----
  // Return in the composer, or the send button.
  Q_INVOKABLE void send();
  // The cross of the reply or edit bar.
  Q_INVOKABLE void cancelContext();
  Q_INVOKABLE void toggleStickers();
  // "Опрос" of the attach menu (group chats).
  Q_INVOKABLE void openPollComposer();
  // "Музыка…" of the attach menu: the music picker for this chat.
  Q_INVOKABLE void openMusicPicker();
  // A sticker or a pack emoji chosen in the sticker panel.
  void pick(const StickerDTO& sticker, const StickerPackDTO& pack);

  // ---- attachments ----
  // "Файл или фото…": the desktop's file panel, then the chosen files go to
  // the chat that was open when it was asked for, answering the reply
  // target of the moment (which is then cleared).
  Q_INVOKABLE void pickFiles();
  // A drop on the pane (FileDropTarget's items): the reply target is taken
  // and cleared at once; the items are copied off the main thread and sent
  // in drop order with one sendFiles. Items that cannot be read are named in
  // a notice; the others still go.
  Q_INVOKABLE void dropItems(const QVariantList& items);
  void drop(std::vector<IntakeItem> items);
  // Ctrl+V with this clipboard content: true when the pane took it (files or
  // a picture go to the chat), false to let the focused field paste.
  bool paste(const QMimeData& data);
  // The window's Ctrl+V reaches paste() while the keyboard focus is in
  // `pane` (not in a sheet over it).
  void installPasteMonitor(QObject* window, QQuickItem* pane);
  void removePasteMonitor();

  // ---- swipe-away ----
  // One wheel event of the window, as the monitor describes it; true when the
  // swipe takes it.
  bool swipeEvent(SwipeEvent event);
  void installSwipeMonitor(QObject* window);
  void removeSwipeMonitor();

 signals:
  void searchChanged();
  // A monitor was installed or removed.
  void monitorsChanged();
  void pagingReadyChanged();
  void draftChanged();
  void stickersOpenChanged();
  void swipeChanged();
  // The list scrolls to `row`: anchor "end", "center" or "beginning";
  // duration 0 is at once; easing "easeOut" or "easeInOut".
  void scrollRequested(int row, const QString& anchor, int durationMs, const QString& easing);
  // The list is shown: it starts at its newest message, at once.
  void positionAtEnd();

 protected:
  void watch(AppState& state) override;
  // The pane takes the state as it stands: the chat shown, the edit, the
  // demonstration's draft, the rows and the search. Every signal the pane
  // follows has a handler of its own, so this runs only when a state is set.
  void refresh() override;

 private:
  QPointer<HoverMachine> openPicker_;

  void searchMoved();
  void circleCollapseMoved();
  void selectionChanged();
  void editTargetChanged();
  void messagesChanged();
  // Runs for a newly shown chat: read marks and refreshes.
  void refreshShown(const ThreadID& thread);
  // A screen over the pane came or went: a chat that comes back into view
  // with messages that arrived meanwhile is read now.
  void coverMoved();
  void refreshGroupCall(const ThreadID& thread);
  void loadMembers(const ThreadID& thread);

  void attachMessages();
  void updateSearch();
  void setSearchIndex(int index);
  void armPaging();
  void setPagingReady(bool ready);
  void newestMessageChanged();
  void scrollToMessage(const MessageID& id, const QString& anchor, int durationMs, const QString& easing);
  void activeCircleChanged();

  void setSwipe(double offset, const QString& motion);
  QCoro::Task<> sendStaged(std::vector<IntakeItem> items, ThreadID thread, std::optional<ChatMessage> reply);

  // The chat the pane last reacted to.
  std::optional<ThreadID> shownThread_;
  // Whether that chat was in view (not covered) when last looked at.
  bool inView_ = false;
  // The edit target last seen, to load only a new one into the draft.
  std::optional<ChatMessage> lastEditTarget_;

  QString draft_;
  // The notice for draft_, once asked for; reset with every new draft.
  mutable std::optional<QString> draftNotice_;
  bool stickersOpen_ = false;
  ComposerRecording recording_;
  // Whether a recording held the composer when last looked at.
  bool recordingActive_ = false;
  ComposerInserter inserter_;

  QString searchQuery_;
  int searchIndex_ = 0;
  std::vector<std::size_t> matches_;
  std::optional<MessageID> searchTarget_;

  MessageRows rows_;
  std::vector<QMetaObject::Connection> listConnections_;
  bool pagingReady_ = false;
  // Advances whenever another chat is shown or the list is shown anew.
  std::uint64_t listToken_ = 0;
  Clock* pagingClock_ = nullptr;
  Clock::TimerId pagingTimer_ = 0;
  std::optional<MessageID> newestMessage_;
  std::optional<MessageID> activeCircle_;

  double swipeOffset_ = 0;
  QString swipeMotion_ = QStringLiteral("follow");
  SwipeAwayTracker swipeTracker_;
  std::unique_ptr<SwipeMonitor> swipeMonitor_;
  std::unique_ptr<PasteMonitor> pasteMonitor_;
  QStringList monitors_;
  void noteMonitor(const QString& name, bool installed);
};

}  // namespace plimo
