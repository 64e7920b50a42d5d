#pragma once

// The contact's side of a call: her phone picks up a call that rings her,
// one-to-one or in a group, the way a callee's client does: it accepts (or
// joins) through the server, opens the call's media key sealed to her phone,
// joins the media room with the computer's own room client and sends a test
// tone and a test picture, and leaves when the call is over or its caller
// has gone. She can call the user too, as a caller's client does, and hangs
// up when nobody answers. What she receives is kept so tests can check it
// reached her.
//
// Nothing runs on its own: each step() looks at the server once. The room's
// events are handled as they come.

#include "PhoneDouble/PhoneDouble.h"
#include "PlimoMac/Services/Calls/SignalledRoom.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo::test {

// The sound one room client decoded: the latest second as mono 48 kHz
// samples, and how many came in all. Written on a streaming thread.
class HeardSound {
 public:
  void add(const float* samples, std::size_t count);
  std::vector<float> lastSecond() const;
  std::size_t total() const;

 private:
  mutable std::mutex mutex_;
  std::vector<float> latest_;
  std::size_t total_ = 0;
};

struct ContactCallMedia {
  // What her phone's microphone and camera capture.
  std::string audioSource = "audiotestsrc is-live=true wave=sine volume=0.3 freq=660";
  std::string videoSource = "videotestsrc is-live=true pattern=smpte";
  int width = 320;
  int height = 180;
  int framesPerSecond = 15;
};

class ContactCallAnswerer {
 public:
  ContactCallAnswerer(PhoneDouble& phone, std::string name, ContactCallMedia media = {});
  ~ContactCallAnswerer();
  ContactCallAnswerer(const ContactCallAnswerer&) = delete;
  ContactCallAnswerer& operator=(const ContactCallAnswerer&) = delete;

  // Tells the server her phone takes calls; before this, nobody can ring her.
  QCoro::Task<> takeCalls();

  // One look at the server: picks up a call that rings her, or leaves the
  // current one when it is over, its other side is no longer in it or,
  // placed by her, nobody answered it.
  QCoro::Task<> step();

  // She calls the user `userId`: the server rings the user's devices, she
  // seals the call's key to them and waits in the call's room. Nothing when
  // she is in a call already. Throws when the server refuses the call.
  QCoro::Task<> call(std::string userId, bool video);
  // The call she placed last, until it is over; nothing otherwise.
  bool calling() const { return placedAt_.has_value(); }

  // The call she is in (answered or joining), and whether it is a group's.
  const std::optional<std::string>& callId() const { return callId_; }
  bool inGroupCall() const { return groupId_.has_value(); }
  // The room while she is in one; none otherwise.
  const SignalledRoom* room() const { return room_.get(); }
  // True once her microphone (and, on a video call, her camera) is sent.
  bool publishing() const { return publishing_; }
  // The sound she has received over all her calls.
  const HeardSound& heard() const { return *heard_; }

  // Her room goes away without a word to the server, as when her phone loses
  // the connection: the others see her leave.
  QCoro::Task<> dropOut();
  // She ends the call herself: leaves the room and tells the server.
  QCoro::Task<> hangUp();

  // What she did, one line per event, never a key or a token.
  std::function<void(const std::string&)> report = [](const std::string&) {};

 private:
  struct Ringing;
  QCoro::Task<std::optional<Ringing>> findRinging();
  QCoro::Task<> pickUp(Ringing ringing);
  QCoro::Task<std::optional<Bytes>> callKey(std::string callId, std::optional<CallMediaDTO>& media,
                                            std::vector<std::string> senders);
  QCoro::Task<> joinRoom(const CallMediaDTO& media, const Bytes& key, bool video);
  QCoro::Task<bool> callIsOver();
  // Her one-to-one call still rings at the other side.
  QCoro::Task<bool> stillRinging();
  QCoro::Task<> leave(bool tellServer, const std::string& why);
  void roomEvent(RoomEvent event);

  PhoneDouble& phone_;
  std::string name_;
  ContactCallMedia media_;
  std::shared_ptr<HeardSound> heard_ = std::make_shared<HeardSound>();

  std::optional<std::string> callId_;
  std::optional<std::string> groupId_;
  std::string callerId_;  // who rang her, or whom she rang
  // When she placed the current call; nothing for a call that rang her.
  std::optional<std::chrono::steady_clock::time_point> placedAt_;
  std::unique_ptr<SignalledRoom> room_;
  bool publishing_ = false;
  bool roomLost_ = false;
  bool peerGone_ = false;
  std::uint64_t roomSerial_ = 0;  // events of rooms let go are ignored
  std::set<std::string> seen_;    // calls she picked up or tried to
  bool heardReported_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace plimo::test
