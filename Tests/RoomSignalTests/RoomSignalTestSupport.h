#pragma once

// What the signalling tests share: the scripted media server, participants
// as the server describes them, and a capture of every log line.

#include "FakeMediaServer/FakeMediaServer.h"
#include "Harness/Await.h"
#include "PlimoMac/Room/RoomSignal.pb.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace plimo::test {

namespace sig = plimo::room::signal;

inline sig::TrackInfo trackInfo(std::string sid, sig::TrackType type, bool muted = false) {
  sig::TrackInfo track;
  track.set_sid(std::move(sid));
  track.set_type(type);
  track.set_source(type == sig::AUDIO ? sig::MICROPHONE : sig::CAMERA);
  track.set_muted(muted);
  track.set_encryption(sig::Encryption::GCM);
  return track;
}

inline sig::ParticipantInfo participant(std::string sid, std::string identity, std::string name,
                                        std::vector<sig::TrackInfo> tracks = {},
                                        sig::ParticipantInfo::State state = sig::ParticipantInfo::ACTIVE) {
  sig::ParticipantInfo info;
  info.set_sid(std::move(sid));
  info.set_identity(std::move(identity));
  info.set_name(std::move(name));
  info.set_state(state);
  for (auto& track : tracks) *info.add_tracks() = std::move(track);
  return info;
}

inline sig::SignalResponse update(std::vector<sig::ParticipantInfo> participants) {
  sig::SignalResponse response;
  for (auto& p : participants) *response.mutable_update()->add_participants() = std::move(p);
  return response;
}

inline sig::SignalResponse speakers(std::vector<std::pair<std::string, bool>> changes) {
  sig::SignalResponse response;
  for (const auto& [sid, active] : changes) {
    auto* speaker = response.mutable_speakers_changed()->add_speakers();
    speaker->set_sid(sid);
    speaker->set_active(active);
    speaker->set_level(active ? 0.6f : 0.0f);
  }
  return response;
}

// A message the client passes on, sent after others as a marker: once it has
// arrived, everything sent before it has been handled.
inline sig::SignalResponse marker(const std::string& text) {
  sig::SignalResponse response;
  response.set_refresh_token(text);
  return response;
}

// Every log line of every category while it lives.
class LogCapture {
 public:
  LogCapture() {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
      std::lock_guard guard(mutex());
      storage().push_back(std::string(context.category ? context.category : "") + ": " + message.toStdString());
    });
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
    std::lock_guard guard(mutex());
    storage().clear();
  }
  std::vector<std::string> lines() const {
    std::lock_guard guard(mutex());
    return storage();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& storage() {
    static std::vector<std::string> s;
    return s;
  }
  QtMessageHandler previous_ = nullptr;
};

}  // namespace plimo::test
