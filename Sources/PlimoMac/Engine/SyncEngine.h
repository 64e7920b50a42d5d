#pragma once

// The live loop of a signed-in session. It owns the live socket and the
// messengers, keeps the socket connected (back-off, offline banner), handles
// every live event frame, drains the messages the server holds for this
// device, hands what they mean to the application state and acknowledges
// them, and sends everything the user sends: messages, deletions, reactions,
// read marks, typing, activity and presence requests.
//
// Everything runs on the main thread. Long work (the network, the messengers,
// timers) happens in coroutines that interleave only where they wait, so the
// flags below need no lock. The application state is held weakly.
//
// Lifecycle and connection are in SyncEngine.cpp, frame dispatch in
// SyncEngineDispatch.cpp, the drain and acknowledgements in
// SyncEngineDrain.cpp, outgoing messages and signals in SyncEngineSend.cpp.

#include "PlimoCrypto/MessagePayload.h"
#include "PlimoMac/Engine/DirectMessenger.h"
#include "PlimoMac/Engine/GroupMessenger.h"
#include "PlimoMac/Engine/SyncAppState.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/Dates.h"
#include "PlimoStore/Keychain.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/Async.h"
#include "PlimoTransport/WebSocketClient.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace plimo {

class SyncEngine : public QObject {
 public:
  // Delays between reconnection attempts: doubling from the first, at most the last.
  static constexpr std::chrono::milliseconds kFirstReconnectDelay{1000};
  static constexpr std::chrono::milliseconds kLongestReconnectDelay{30'000};
  // An outage is shown once the socket has been down this long.
  static constexpr std::chrono::milliseconds kOfflineBannerDelay{3000};
  // A drain pass that fetched this many messages or more is merged in one batch.
  static constexpr std::size_t kCatchUpThreshold = 15;
  // While working through a backlog, the event loop gets a turn at least this
  // often, so the window stays responsive.
  static constexpr std::chrono::milliseconds kLongestStep{10};
  // A merged backlog reaches the application state in slices of this many
  // messages, each one store transaction; the event loop gets its turns
  // between them.
  static constexpr std::size_t kMergeSlice = 100;
  // A drain whose fetch failed while another pass was asked for tries again after this.
  static constexpr std::chrono::milliseconds kDrainRetryDelay{1000};
  // Waits before each new attempt of a one-to-one send refused with 429.
  static constexpr std::chrono::seconds kThrottleDelays[] = {std::chrono::seconds(10), std::chrono::seconds(20),
                                                             std::chrono::seconds(35)};
  // How many acknowledged server message ids are remembered, so a message
  // offered again is acknowledged again without being opened a second time.
  static constexpr std::size_t kCompletedMemory = 10'000;

  // `app` must outlive nothing: it is held weakly. The socket connects to
  // `config.wsURL`; `secrets` holds the session tables; `clock` times the
  // back-off, the banner, the retry waits and the silence after which the
  // socket counts as lost.
  SyncEngine(std::string selfUserID, APIClient& api, std::string token, SyncAppState* app, SecretStore secrets,
             ServerConfig config = ServerConfig::production(), Clock& clock = Clock::system());
  ~SyncEngine() override;

  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // ---- lifecycle and connection ----

  // Installs the socket's state callback, starts listening and connects.
  void start();
  // Stops for good: no reconnection, no listening, the socket closed.
  void stop();
  // Connects at once (the offline banner's action); nothing while connected.
  void reconnectNow();
  // Forgets every ratchet session and group key, in memory and stored.
  QCoro::Task<> wipeSecrets();
  // Group keys restored from the phone's backup: group id to epoch to key text.
  QCoro::Task<> importGroupKeys(std::map<std::string, std::map<std::int64_t, std::string>> keys);
  // The epoch-1 key an accepted group invite carries; nothing when the key is
  // empty or epoch 1 of the group is already held.
  QCoro::Task<> rememberInviteGroupKey(std::string key, std::string groupId);

  // The server's timestamp text (internet date-time, with or without a
  // fraction, read to the millisecond); nothing when absent or unparsable.
  static std::optional<Date> parseISO(const std::optional<std::string>& text);

  // ---- outgoing messages and signals ----

  // Encrypts and sends one message to a thread; returns the server's message
  // id. One-to-one sends refused with 429 are tried again after 10, 20 and
  // 35 seconds. Throws the messenger's error, APIError, or
  // DirectMessengerError::badBundle for a thread that takes no messages.
  QCoro::Task<std::string> send(MessagePayload payload, ThreadID thread, std::optional<std::string> contentType,
                                bool silent);
  // Deletes a message for everyone. Throws when the deletion could not be
  // sent, including a one-to-one deletion while the socket is down.
  QCoro::Task<> revoke(ChatMessage message);
  // Sets (or, without an emoji, removes) the user's reaction; `serverID` is
  // the message id without "srv:".
  void react(std::string serverID, std::optional<std::string> emoji, ThreadID thread);
  // Tells the server the user read the chat.
  void markRead(ThreadID thread);
  // The same two as work that must arrive: they throw when the signal could
  // not be handed to the server (no connection, a refused request), so the
  // caller keeps it and tries again later.
  QCoro::Task<> deliverReaction(std::string serverID, std::optional<std::string> emoji, ThreadID thread);
  QCoro::Task<> deliverReadMark(ThreadID thread);
  // Typing signal of a one-to-one chat, only while connected.
  void typing(ThreadID thread, bool active);
  // Sends the activity flag, only while connected.
  void sendActivity();
  // Asks for the presence of every one-to-one peer of the chat list.
  void requestPresence();

  // ---- state read and written by the application state ----

  const std::string& selfUserID() const { return selfUserID_; }
  WebSocketClient& ws() { return ws_; }
  DirectMessenger& direct() { return *direct_; }
  GroupMessenger& groups() { return *groups_; }
  // The user is present: sent as the activity frame and, inverted, as the
  // socket's idle flag.
  bool userActive = true;

 private:
  // ---- lifecycle (SyncEngine.cpp) ----
  void connectionChanged(WSState state);
  void scheduleReconnect();
  void connectSocket();
  QCoro::Task<> listen(CancelToken token);
  static std::optional<ThreadID> threadID(const Json* peer, const Json* group);

  // ---- dispatch (SyncEngineDispatch.cpp) ----
  // The frame-dispatch fuzz target hands frames to handle() without a socket.
  friend class FrameDispatchProbe;
  QCoro::Task<> handle(Json frame);
  std::optional<ThreadID> eventThread(const std::string& actor, const Json& payload) const;

  // ---- drain and acknowledgements (SyncEngineDrain.cpp) ----
  void drain();
  QCoro::Task<> drainJob();
  // One pass over a fetched list and the live messages handed over meanwhile;
  // false when the engine went away.
  QCoro::Task<bool> drainPass(std::vector<PendingMessageDTO> list);
  QCoro::Task<bool> workThroughPass();
  QCoro::Task<> process(PendingMessageDTO message);
  // Opens, applies and acknowledges one message held in inFlight.
  QCoro::Task<> handlePending(PendingMessageDTO message);
  QCoro::Task<bool> processGroup(PendingMessageDTO message, std::string groupId);
  // The chat message of an opened group payload.
  ChatMessage groupMessageOf(const PendingMessageDTO& message, const std::string& groupId,
                             const MessagePayload& payload) const;
  void apply(DirectInbound inbound);
  void deliver(AppStateHooks::Incoming incoming);
  void applyHeld();
  // applyHeld for the end of a batch: in slices, with event-loop turns
  // between them, and one notification for all. False when the engine went
  // away.
  QCoro::Task<bool> mergeHeld();
  // Gives the event loop a turn once the work since its last turn took
  // kLongestStep.
  QCoro::Task<> keepResponsive();
  QCoro::Task<> ack(std::string serverID);
  // Acknowledges at once when the store holds what arrived, else once it
  // does (waitForStore).
  QCoro::Task<> ackOnceStored(std::string serverID);
  QCoro::Task<> sendAck(std::string serverID);
  // After a message's handling: the ratchet steps its opening took are
  // written now when the store holds what arrived, else with its
  // acknowledgement once it does.
  void settleReceivedSteps();
  // Holds the received ratchet steps and the acknowledgements until the
  // application state says the store holds what arrived.
  void waitForStore();
  void storeCaughtUp();

  // ---- outgoing (SyncEngineSend.cpp) ----
  static std::optional<std::string> contentType(PayloadKind kind);
  // The content kind a group message carries for a payload kind.
  static std::optional<std::string> contentKind(PayloadKind kind);
  // One attempt of a message send to a group, the notes or a peer.
  QCoro::Task<std::string> sendOnce(MessagePayload payload, ThreadID thread, std::optional<std::string> type,
                                    bool silent);
  // Sends one frame nobody waits for; a failure is dropped.
  QCoro::Task<> sendSignal(Json frame);
  // The same from a job of its own.
  void sendDetached(Json frame);

  // Server ids acknowledged in this session, oldest first, bounded.
  class CompletedIds {
   public:
    bool contains(const std::string& id) const { return ids_.count(id) != 0; }
    void insert(const std::string& id);

   private:
    std::unordered_set<std::string> ids_;
    std::deque<std::string> order_;
  };

  // Forwards the messengers' hooks to the application state while it exists.
  class AppRelay;

  std::string selfUserID_;
  APIClient& api;
  std::string token;
  QPointer<SyncAppState> app;
  Clock& clock;
  std::unique_ptr<AppRelay> relay_;
  std::unique_ptr<DirectMessenger> direct_;
  std::unique_ptr<GroupMessenger> groups_;
  WebSocketClient ws_;

  Job listenTask;
  Job reconnectTask;
  Job bannerTask;
  bool bannerPending = false;
  bool draining = false;
  bool drainAgain = false;
  bool stopped = false;
  std::unordered_set<std::string> inFlight;
  // The messages of the running drain pass (those before passNext are
  // handled), and every id it took on; live messages that arrive while it
  // runs join it.
  std::vector<PendingMessageDTO> passQueue;
  std::size_t passNext = 0;
  std::unordered_set<std::string> passIds;
  // The listen loop is handling a live message; a drain that starts meanwhile
  // waits for it to finish.
  bool liveBusy = false;
  bool drainWaitsForLive = false;
  AsyncQueue<bool> liveDone;
  CompletedIds completed;
  std::optional<std::vector<AppStateHooks::Incoming>> batch;
  std::vector<std::string> heldAcks;
  // Messages handled while the store lagged the window: acknowledged once
  // it holds them; until then the engine holds the received ratchet steps.
  std::unordered_set<std::string> unstoredAcks_;
  bool holdingForStore_ = false;
  // Real time since the event loop last had a turn during drain work.
  QElapsedTimer sinceTurn_;
  // Ends the waits of this engine's coroutines when it is destroyed.
  CancelToken life_ = CancelToken::make();
};

}  // namespace plimo
