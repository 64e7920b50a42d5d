#pragma once

// A call's media server for the room client's tests. Signalling, scripted: it
// accepts a WebSocket on "/rtc" only with an expected access token (HTTP 401
// otherwise), opens with the join the script describes, accepts every
// published track, answers pings unless told not to, records every request
// (parsed and as raw bytes), and sends whatever the test pushes. With media
// (Script::media) it is also a forwarding media server: each client gets a
// participant of its own, an answering connection for what it publishes and
// an offering one for the others' tracks; every published RTP packet is
// forwarded without ever being decoded, each frame is checked for the
// encryption trailer, and data messages are recorded. Who speaks is told
// from the audio level each Opus packet carries outside its encrypted frame,
// and announced to the room; a subscriber's request for a key frame is passed
// on to the track's publisher. A simulcast camera's layers arrive as streams
// of their own, told apart by their RTP stream ids; each subscriber gets one
// of them (the highest unless told otherwise), switched where a key frame
// starts, as real media servers do. In echo mode a client also receives its own
// tracks back, from a participant "echo". It listens on 127.0.0.1 only and
// closes by itself after its lifetime.

#include "FakeMediaServer/FakeMediaServerSpeakers.h"
#include "PlimoMac/Room/RoomSignal.pb.h"

#include <QByteArray>
#include <QObject>
#include <QUrlQuery>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstBuffer GstBuffer;

namespace plimo::test {

class FakeMediaServer : public QObject {
 public:
  struct Script {
    std::string token = "test-access-token";
    int pingInterval = 0;  // seconds; none when 0
    int pingTimeout = 0;
    bool answerPings = true;
    bool acceptTracks = true;
    bool sendJoin = true;
    std::string selfSid = "PA_self";
    std::string selfIdentity = "u-me:device-1";
    std::vector<plimo::room::signal::ParticipantInfo> others;
    // Sent right behind the join, as a server sends the room's state.
    std::vector<plimo::room::signal::SignalResponse> behindJoin;
    std::chrono::milliseconds lifetime{60000};
    // Other accepted tokens and the identity each one joins as (media).
    std::map<std::string, std::string> identities;
    bool media = false;
    bool echo = false;
    // Who counts as speaking (media).
    SpeakerActivity::Options speakers;
  };

  // What one layer of a published video track carried: its RTP stream id
  // (empty for a plain stream) and SSRC, its frames and key frames, the
  // picture size its last key frame named, the packets it passed on and how
  // often a subscriber was switched to it.
  struct LayerTraffic {
    std::string rid;
    std::uint32_t ssrc = 0;
    std::uint64_t packets = 0;
    std::uint64_t frames = 0;
    std::uint64_t keyFrames = 0;
    int width = 0;
    int height = 0;
    std::uint64_t forwardedPackets = 0;  // simulcast only
    std::uint64_t switchesIn = 0;        // simulcast only
  };
  // What a published track carried, counted as it was forwarded.
  struct TrackTraffic {
    std::string participantSid;
    std::string trackSid;
    bool video = false;
    std::uint64_t packets = 0;
    std::uint64_t frames = 0;           // complete frames (audio: packets)
    std::uint64_t encryptedFrames = 0;  // ending in the IV length and key index
    std::uint64_t emptyFrames = 0;      // silence sent as nothing
    std::uint64_t levelPackets = 0;     // audio packets that carried their level
    std::uint64_t keyFrameRequests = 0;  // video: passed on to the publisher
    std::vector<LayerTraffic> layers;    // video, in the order they arrived
  };
  // A data message a client sent.
  struct DataMessage {
    std::string participantSid;
    std::string topic;
    std::string payload;
  };

  // Per client and per forwarded track (FakeMediaServerClients.h).
  struct Client;
  struct Forwarded;
  struct PublishedStream;

  FakeMediaServer();
  explicit FakeMediaServer(Script script);
  ~FakeMediaServer() override;

  // "ws://127.0.0.1:<port>"
  std::string url() const;
  Script& script() { return script_; }

  // The query of every accepted or refused upgrade, in order.
  const std::vector<QUrlQuery>& upgrades() const { return upgrades_; }
  int refusedUpgrades() const { return refused_; }
  const std::vector<plimo::room::signal::SignalRequest>& requests() const { return requests_; }
  const std::vector<QByteArray>& rawRequests() const { return raw_; }
  // The requests of one kind, in order.
  std::vector<plimo::room::signal::SignalRequest> requestsOf(
      plimo::room::signal::SignalRequest::MessageCase kind) const;
  std::size_t openClients() const { return clients_.size(); }

  // Media: the traffic of every published track so far, and the data
  // messages received.
  std::vector<TrackTraffic> traffic() const;
  const std::vector<DataMessage>& dataMessages() const { return data_; }
  // The participant sid the server gave each joined client, in no order.
  std::vector<std::string> participantSids() const;

  // Accepts `token` from now on for `identity`, in the room `room`: clients
  // see and receive only the participants of their own room.
  void admit(const std::string& token, const std::string& identity, const std::string& room);

  // The quality of every simulcast track the subscriber with this sid gets
  // from now on (the highest at first): the best layer not above it, or the
  // smallest, taken over at its next key frame (asked for at once).
  void forwardQuality(const std::string& subscriberSid, plimo::room::signal::VideoQuality quality);

  // Sends to every open client.
  void push(const plimo::room::signal::SignalResponse& response);
  // Closes every client's socket at once, without a leave.
  void dropClients();

 private:
  void incoming(QTcpSocket* socket);
  void accepted(QWebSocket* client);
  void received(QWebSocket* client, const QByteArray& bytes);
  void sendTo(QWebSocket* client, const plimo::room::signal::SignalResponse& response);

  // Media (FakeMediaServerMedia.cpp).
  Client* mediaClient(QWebSocket* socket);
  void mediaJoined(QWebSocket* socket, const std::string& identity, const std::string& room,
                   plimo::room::signal::JoinResponse& join);
  bool mediaRequest(QWebSocket* socket, const plimo::room::signal::SignalRequest& request);
  void mediaTrackPublished(QWebSocket* socket, const plimo::room::signal::TrackInfo& track);
  void mediaLeft(QWebSocket* socket);
  // A stream arrived: `sink` ends its pad, or (a simulcast layer taken off
  // before the engine's demultiplexer, with its stream id `rid`) key frame
  // requests go up `upstream` naming `ssrc` and `payload`.
  void publishedPad(Client& client, std::shared_ptr<PublishedStream> stream, std::shared_ptr<Forwarded> forwarded,
                    GstElement* sink, GstPad* upstream = nullptr, std::uint32_t ssrc = 0, std::string rid = {},
                    int payload = 0);
  // Streaming thread: takes a simulcast layer's packet before the engine's
  // demultiplexer, which cannot place a stream that no a=ssrc line names.
  bool divertLayerPacket(Client& client, GstPad* pad, GstBuffer* buffer);
  void forwardTo(Client& target, const std::shared_ptr<Forwarded>& forwarded, const std::string& participantSid,
                 const std::string& trackSid);
  void offerSubscriber(Client& client);
  void answerOffer(QWebSocket* socket);
  plimo::room::signal::ParticipantInfo participantOf(const Client& client) const;
  void broadcastUpdate(const std::string& room, const plimo::room::signal::ParticipantInfo& info,
                       QWebSocket* except);
  void announceSpeakers();
  void tellSpeakers(Client& newcomer);

  Script script_;
  std::unique_ptr<QTcpServer> tcp_;
  std::unique_ptr<QWebSocketServer> ws_;
  std::vector<QWebSocket*> clients_;
  std::vector<QUrlQuery> upgrades_;
  int refused_ = 0;
  std::vector<plimo::room::signal::SignalRequest> requests_;
  std::vector<QByteArray> raw_;
  int nextTrack_ = 1;
  int nextParticipant_ = 1;
  std::map<QWebSocket*, std::unique_ptr<Client>> media_;
  std::map<std::string, std::string> roomOfToken_;  // none: the one room
  std::vector<std::shared_ptr<Forwarded>> forwarded_;
  std::vector<DataMessage> data_;
  std::shared_ptr<SpeakerActivity> speakers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace plimo::test
