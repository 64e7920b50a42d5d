#pragma once

// The session slice of the application state: whether this computer is
// paired with an account, the live connection and its catch-up, the
// account's own name, and the session's life from sign-in through boot and
// the start-up task to sign-out (SessionState.cpp); the account's devices
// for the linked-devices sheet (SessionStateDevices.cpp). Work that belongs to a
// session is started through it and ends at sign-out. Published properties
// follow AppState's rule: a change signal after every write, also of an
// equal value. Main thread only.

#include "PlimoModels/Pairing.h"
#include "PlimoModels/Presence.h"
#include "PlimoTransport/Async.h"
#include "PlimoTransport/DevicesAPI.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plimo {

class APIClient;
class AppState;
class SessionEngine;
struct MusicSession;

class SessionState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isPaired READ isPaired NOTIFY isPairedChanged)

 public:
  // Periodic jobs of a session.
  static constexpr std::chrono::milliseconds kStoriesInterval{900'000};
  static constexpr std::chrono::milliseconds kGapFillInterval{900'000};
  static constexpr std::chrono::milliseconds kAnnouncementsInterval{1'800'000};

  // `app` owns the slice.
  explicit SessionState(AppState& app);

  // ======== published properties ========
  bool isPaired() const { return isPaired_; }
  void setIsPaired(bool value);
  ConnectionState connection() const { return connection_; }
  void setConnection(ConnectionState value);
  // Events still being fetched by a catch-up; 0 when none runs.
  std::int64_t catchingUp() const { return catchingUp_; }
  void setCatchingUp(std::int64_t value);
  const std::string& selfDisplayName() const { return selfDisplayName_; }
  void setSelfDisplayName(std::string value);

  // ======== operations ========
  // Takes the account grant of a completed pairing, stores it and boots.
  void signIn(const LinkGrant& grant);
  // Starts the session stored on this computer, when there is one (start).
  void resume();
  // Signs this computer out: tells the server, tears the session down and
  // wipes the cache and the session's secrets. Safe without a session.
  void unlink();
  // For the application's quit: a sign-out the window has shown as done
  // must not leave this computer linked on the server. An unlink still on
  // its way goes at once, without waiting further for a call's end, and
  // this returns once the server has answered it, after
  // `kUnlinkAtQuitBound` at most. Runs the event loop meanwhile; returns at
  // once when no unlink is on its way.
  static constexpr std::chrono::milliseconds kUnlinkAtQuitBound{3'000};
  void finishUnlink();
  // Starts work tied to the session: cancelled at sign-out.
  Job startJob(std::function<QCoro::Task<>(CancelToken)> work);
  // Ends the session's work (sign-out, a new boot, the state going).
  void endJobs();
  void startAnnouncements();
  // The demonstration's music library works without a server: this window
  // attaches itself to it for its notices and the user's name.
  void attachMusic();
  // The account's devices in the server's order; an empty list when they
  // cannot be loaded. Without a server client: the demonstration devices
  // while paired, else none. Never throws.
  QCoro::Task<std::vector<DeviceListDTO::Device>> loadLinkedDevices();

 signals:
  void isPairedChanged();
  void connectionChanged();
  void catchingUpChanged();
  void selfDisplayNameChanged();

 private:
  template <class T, class V>
  void publish(T& field, V&& value, void (SessionState::*changed)()) {
    field = std::forward<V>(value);
    emit(this->*changed)();
  }

  // How the session came: resumed at launch with the stored token, or a new
  // sign-in through the phone.
  enum class Arrival { resumed, signedIn };
  void boot(const std::string& userID, const std::string& deviceToken, const std::string& displayName,
            Arrival arrival);
  // The music and sticker libraries of the session, once the window shows.
  void startLibraries();
  // What the music library needs of this window: notices, the user's name and id.
  MusicSession musicHooks();
  QCoro::Task<> startUp(std::shared_ptr<APIClient> api, std::string token, std::string userID, CancelToken cancel);
  QCoro::Task<> storiesLoop(CancelToken cancel);
  QCoro::Task<> announcementsLoop(CancelToken cancel);
  std::unique_ptr<SessionEngine> makeEngine(const std::string& userID, const std::string& deviceToken);

  AppState& app_;
  bool isPaired_ = false;
  ConnectionState connection_ = ConnectionState::signedOut;
  std::int64_t catchingUp_ = 0;
  std::string selfDisplayName_ = "Plimo";
  // Session-scoped work (start-up task, periodic jobs): cancelled at unlink,
  // so a later sign-in never runs beside the old session's loops.
  std::vector<Job> jobs_;
  // The last sign-out's unlink: let go at once when marked, and done once
  // the server has answered it (both done when there is none).
  Completion unlinkGoAhead_;
  Completion unlinked_;
  QMetaObject::Connection activationObserver_;
};

}  // namespace plimo
