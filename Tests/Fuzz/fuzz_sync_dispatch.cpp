// The live event frames as the engine dispatches them. The input is one frame
// as the socket delivers it (text that reads as a JSON object); a fresh engine
// of the user "alice" over a recording application state handles it.
//
// Properties: nothing escapes handle(), which documents no error; each frame
// reaches the application state, the call manager and the messengers only
// through the hand-offs of its own type; the user's messages never move back
// in their delivery state, other users' messages keep theirs, and messages
// leave only on a deletion.
//
// No network is reachable: every request is refused on the next turn of the
// event loop, the clock never moves, and the event loop runs a bounded number
// of turns per input.

#include "FuzzSupport.h"
#include "PlimoMac/Engine/SyncEngine.h"
#include "RecordingAppState.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace plimo {

// The engine's dispatcher, reached as a friend of SyncEngine.
class FrameDispatchProbe {
 public:
  static QCoro::Task<> handle(SyncEngine& engine, Json frame) { return engine.handle(std::move(frame)); }
};

}  // namespace plimo

namespace {

using namespace plimo;
using test::RecordingAppState;
using test::RecordingCalls;

// Fails as a refused connection on the next turn of the event loop.
class RefusedReply final : public QNetworkReply {
 public:
  RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
      : QNetworkReply(parent) {
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly);
    setError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused"));
    QMetaObject::invokeMethod(
        this,
        [this] {
          setFinished(true);
          emit errorOccurred(QNetworkReply::ConnectionRefusedError);
          emit finished();
        },
        Qt::QueuedConnection);
  }
  void abort() override {}

 protected:
  qint64 readData(char*, qint64) override { return -1; }
};

class RefusingNetwork final : public QNetworkAccessManager {
 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice*) override {
    return new RefusedReply(operation, request, this);
  }
};

// Event-loop turns one input may take: far more than any frame needs.
constexpr int kMaxTurns = 5000;

// Runs the event loop until nothing is left to do, at most kMaxTurns turns.
void settle() {
  auto* dispatcher = QAbstractEventDispatcher::instance();
  int idle = 0;
  for (int turn = 0; turn < kMaxTurns && idle < 2; ++turn) {
    idle = dispatcher->processEvents(QEventLoop::AllEvents) ? 0 : idle + 1;
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const std::filesystem::path& dataFolder() {
  static const std::filesystem::path folder =
      std::filesystem::current_path() / ("fuzz_sync_dispatch.data." + std::to_string(getpid()));
  return folder;
}

ChatMessage held(const std::string& id, const std::string& thread, bool mine, DeliveryState state,
                 const std::string& sender) {
  ChatMessage m;
  m.id = MessageID(id);
  m.threadID = ThreadID(thread);
  m.isMine = mine;
  m.senderID = UserID(mine ? "alice" : sender);
  m.state = state;
  m.body = id;
  m.clientMessageID = "cid-" + id;
  return m;
}

// The messages the application state holds when a frame arrives: the user's
// in every delivery state, and other people's, in a chat and a group.
std::map<std::string, std::vector<ChatMessage>> heldMessages() {
  return {{"peer:bob",
           {held("srv:1", "peer:bob", true, DeliveryState::sent, "bob"),
            held("srv:2", "peer:bob", true, DeliveryState::read, "bob"),
            held("srv:3", "peer:bob", false, DeliveryState::delivered, "bob"),
            held("srv:4", "peer:bob", true, DeliveryState::sending, "bob"),
            held("srv:5", "peer:bob", true, DeliveryState::failed, "bob"),
            held("7", "peer:bob", false, DeliveryState::delivered, "bob")}},
          {"group:g1", {held("srv:1", "group:g1", false, DeliveryState::delivered, "carol")}}};
}

int rank(DeliveryState state) {
  switch (state) {
    case DeliveryState::sending: return 0;
    case DeliveryState::sent: return 1;
    case DeliveryState::delivered: return 2;
    case DeliveryState::read: return 3;
    case DeliveryState::failed: return -1;
  }
  return -2;
}

QCoro::Task<> dispatch(SyncEngine* engine, Json frame, bool* done) {
  try {
    co_await FrameDispatchProbe::handle(*engine, std::move(frame));
  } catch (...) {
    fuzz::undocumented("SyncEngine::handle");
  }
  *done = true;
}

bool isOneOf(const std::string& type, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (type == name) return true;
  }
  return false;
}

// The hand-off names of the recording state that each frame type may cause.
bool mayRecord(const std::string& type, const std::string& event) {
  if (event == "channelEvent " + type)
    return isOneOf(type, {"channel_post", "channel_post_updated", "channel_post_deleted", "channel_updated"});
  if (event == "music " + type) return isOneOf(type, {"playlist_updated", "playlist_member_added"});
  if (event == "channelCommentsChanged") return type == "channel_comments_changed";
  if (event == "refreshAnnouncements") return type == "announcements_changed";
  if (event == "syncFolders") return type == "sealed_prefs_updated";
  if (event == "refreshStories") return isOneOf(type, {"story_posted", "story_deleted", "story_updated"});
  if (event == "unlink") return type == "session_revoked";
  return false;
}

bool mayCall(const std::string& type, const std::string& call) {
  if (call == "group_event" || call == "refresh") return type == (call == "refresh" ? "group_call_updated" : call);
  return call == type && isOneOf(type, {"incoming_call", "call_accepted", "call_rejected", "call_ended", "call_taken",
                                        "group_call_started", "group_call_ended", "group_call_e2ee_needed"});
}

void checkMessages(const std::string& type, const RecordingAppState& app) {
  // Frames that carry messages may change or remove them through the messengers.
  const bool carriesMessages = type == "new_message";
  for (const auto& [thread, before] : heldMessages()) {
    const auto it = app.byThread.find(thread);
    for (const ChatMessage& old : before) {
      const ChatMessage* now = nullptr;
      if (it != app.byThread.end()) {
        for (const auto& m : it->second) {
          if (m.id == old.id) now = &m;
        }
      }
      if (!now) {
        FUZZ_CHECK(type == "message_revoked" || carriesMessages);
        continue;
      }
      if (carriesMessages) continue;
      FUZZ_CHECK(now->body == old.body && now->isMine == old.isMine);
      if (!old.isMine || old.state == DeliveryState::failed) FUZZ_CHECK(now->state == old.state);
      FUZZ_CHECK(rank(now->state) >= rank(old.state));
      if (!now->reactionByUser.empty()) FUZZ_CHECK(type == "message_reaction");
    }
  }
}

void checkRouting(const std::string& type, const RecordingAppState& app, const RecordingCalls& calls) {
  const bool messaging = isOneOf(type, {"new_message", "group_key", "group_key_needed", "group_changed"});
  for (const auto& [event, payload] : app.events) FUZZ_CHECK(mayRecord(type, event));
  for (const auto& call : calls.calls) FUZZ_CHECK(mayCall(type, call.type));
  if (!app.presence.empty()) FUZZ_CHECK(type == "presence_changed" || type == "presence_snapshot");
  if (!app.typing.empty()) FUZZ_CHECK(type == "typing_update");
  if (!app.unread.empty()) FUZZ_CHECK(type == "thread_read");
  FUZZ_CHECK(app.connectionChanges.empty());
  if (!app.merges.empty() || !app.notified.empty() || !app.catchingUp.empty() || !app.avatars.empty())
    FUZZ_CHECK(messaging);
  if (app.messageCount() > 7) FUZZ_CHECK(messaging);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static int qtArgc = 1;
  static char* qtArgv[] = {(*argv)[0], nullptr};
  static QCoreApplication application(qtArgc, qtArgv);
  // The engine's warnings about refused requests would drown the fuzzer's output.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  std::atexit([] { std::filesystem::remove_all(dataFolder()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // What the socket client hands on: a frame that reads as a JSON object.
  const auto frame = json::tryParse(fuzz::textOf(data, size));
  if (!frame || !frame->is_object()) return 0;
  const auto typeIt = frame->find("type");
  const std::string type = typeIt != frame->end() && typeIt->is_string() ? typeIt->get<std::string>() : "";

  std::filesystem::remove_all(dataFolder());
  {
    VirtualClock clock;
    RefusingNetwork network;
    APIClient api(ServerConfig(QUrl("http://127.0.0.1:9/v1"), QUrl("ws://127.0.0.1:9/v1/ws")), &network);
    api.setDeviceToken("fuzz-token");
    RecordingCalls calls;
    RecordingAppState app;
    app.callManager = &calls;
    app.byThread = heldMessages();
    bool done = false;
    {
      SyncEngine engine("alice", api, "fuzz-token", &app, SecretStore(dataFolder()), api.config_(), clock);
      QCoro::Task<> task = dispatch(&engine, *frame, &done);
      settle();
      // With every request refused, no frame waits for anything else.
      FUZZ_CHECK(done);
      checkRouting(type, app, calls);
      checkMessages(type, app);
    }
    // The engine is gone: its waits end, and its jobs find it gone.
    settle();
  }
  settle();
  return 0;
}
