// The forwarding half of the fake media server: per client an answering
// connection for what it publishes and an offering one for what it receives.
// A published track's RTP packets are taken off the answering connection,
// checked, and pushed into the offering connection of every other client
// (and of the same client in echo mode). Nothing is ever decoded: the frames
// are end-to-end encrypted, which is what the check confirms.

#include "FakeMediaServer/FakeMediaServer.h"
#include "FakeMediaServer/FakeMediaServerClients.h"

#include "PlimoMac/Room/WebRtcPeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QWebSocket>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <deque>
#include <mutex>

namespace plimo::test {

namespace sig = plimo::room::signal;
using plimo::room::WebRtcPeer;

namespace {
constexpr const char* kEchoSid = "PA_echo";
}  // namespace

namespace {

GstFlowReturn forwardedPacket(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  if (GstBuffer* buffer = gst_sample_get_buffer(sample))
    (*static_cast<std::shared_ptr<FakeMediaServer::Forwarded>*>(data))->packet(buffer);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// The caps a forwarded track is offered with: the codec, its payload type
// and the sender's SSRC, nothing of the publisher's own session.
GstCaps* offerCaps(const GstCaps* incoming, bool video) {
  const GstStructure* in = gst_caps_get_structure(incoming, 0);
  int payload = video ? 96 : 111;
  gst_structure_get_int(in, "payload", &payload);
  GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, video ? "video" : "audio",
                                      "encoding-name", G_TYPE_STRING, video ? "VP8" : "OPUS", "payload", G_TYPE_INT,
                                      payload, "clock-rate", G_TYPE_INT, video ? 90000 : 48000, nullptr);
  guint ssrc = 0;
  if (gst_structure_get_uint(in, "ssrc", &ssrc)) gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, ssrc, nullptr);
  if (!video) gst_caps_set_simple(caps, "encoding-params", G_TYPE_STRING, "2", nullptr);
  return caps;
}

void sendTrickle(QWebSocket* socket, sig::SignalTarget target, unsigned mLine, const std::string& candidate) {
  QJsonObject init{{"candidate", QString::fromStdString(candidate)}, {"sdpMLineIndex", static_cast<int>(mLine)}};
  sig::SignalResponse response;
  response.mutable_trickle()->set_candidateinit(QJsonDocument(init).toJson(QJsonDocument::Compact).toStdString());
  response.mutable_trickle()->set_target(target);
  const std::string bytes = response.SerializeAsString();
  socket->sendBinaryMessage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

FakeMediaServer::Client* FakeMediaServer::mediaClient(QWebSocket* socket) {
  const auto found = media_.find(socket);
  return found == media_.end() ? nullptr : found->second.get();
}

sig::ParticipantInfo FakeMediaServer::participantOf(const Client& client) const {
  sig::ParticipantInfo info;
  info.set_sid(client.sid);
  info.set_identity(client.identity);
  // The test server's tokens carry no display name, so the name stays empty
  // as a media server leaves it, and each client names the participant
  // itself (a one-to-one call by its peer's name).
  info.set_state(sig::ParticipantInfo::ACTIVE);
  for (const auto& track : client.tracks) *info.add_tracks() = track;
  return info;
}

void FakeMediaServer::broadcastUpdate(const std::string& room, const sig::ParticipantInfo& info,
                                      QWebSocket* except) {
  sig::SignalResponse response;
  *response.mutable_update()->add_participants() = info;
  for (const auto& [socket, client] : media_)
    if (socket != except && client->room == room) sendTo(socket, response);
}

void FakeMediaServer::mediaJoined(QWebSocket* socket, const std::string& identity, const std::string& room,
                                  sig::JoinResponse& join) {
  auto client = std::make_unique<Client>();
  client->socket = socket;
  client->sid = "PA_" + std::to_string(nextParticipant_++);
  client->identity = identity;
  client->room = room;
  join.mutable_participant()->set_sid(client->sid);
  join.mutable_participant()->set_identity(identity);
  for (const auto& [other, existing] : media_)
    if (existing->room == room) *join.add_other_participants() = participantOf(*existing);
  // This client offers first (its data channels), so its publisher is the
  // connection that must come up.
  join.set_subscriber_primary(false);

  WebRtcPeer::Options options;
  options.loopbackOnly = true;
  client->publisher = std::make_unique<WebRtcPeer>("server-publisher", options);
  client->subscriber = std::make_unique<WebRtcPeer>("server-subscriber", options);
  client->publisherPipeline = client->publisher->pipeline();
  Client* raw = client.get();
  client->publisher->onIceCandidate = [socket](unsigned mLine, std::string candidate) {
    sendTrickle(socket, sig::PUBLISHER, mLine, candidate);
  };
  client->subscriber->onIceCandidate = [socket](unsigned mLine, std::string candidate) {
    sendTrickle(socket, sig::SUBSCRIBER, mLine, candidate);
  };
  client->publisher->onData = [this, raw](std::string, std::string bytes) {
    sig::DataPacket packet;
    if (!packet.ParseFromString(bytes) || !packet.has_user()) return;
    data_.push_back({raw->sid, packet.user().topic(), packet.user().payload()});
  };
  // Streaming thread: take the packets off at once, bind the track later.
  const std::weak_ptr<bool> alive = alive_;
  client->publisher->onIncomingPad = [this, raw, alive](GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) return;
    const char* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
    auto forwarded = std::make_shared<Forwarded>();
    forwarded->video = media && std::string(media) == "video";
    forwarded->caps = offerCaps(caps, forwarded->video);
    forwarded->participantSid = raw->sid;
    forwarded->room = raw->room;
    gst_caps_unref(caps);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = forwardedPacket;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<Forwarded>(forwarded),
                               [](gpointer data) { delete static_cast<std::shared_ptr<Forwarded>*>(data); });
    gst_bin_add(GST_BIN(raw->publisherPipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* in = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
    QMetaObject::invokeMethod(
        this,
        [this, raw, alive, forwarded] {
          if (!alive.lock()) return;
          for (const auto& [socket, client] : media_)
            if (client.get() == raw) publishedPad(*raw, forwarded);
        },
        Qt::QueuedConnection);
  };
  client->publisher->start();
  client->subscriber->start();
  media_[socket] = std::move(client);
  broadcastUpdate(room, participantOf(*raw), socket);
  // The tracks already published reach the newcomer once it has its join.
  QMetaObject::invokeMethod(
      this,
      [this, alive, socket] {
        Client* newcomer = alive.lock() ? mediaClient(socket) : nullptr;
        if (!newcomer) return;
        for (const auto& forwarded : std::vector(forwarded_)) {
          const bool present = forwarded->room == newcomer->room &&
                               std::any_of(media_.begin(), media_.end(), [&](const auto& entry) {
                                 return entry.second->sid == forwarded->participantSid;
                               });
          if (present) forwardTo(*newcomer, forwarded, forwarded->participantSid, forwarded->trackSid);
        }
      },
      Qt::QueuedConnection);
}

void FakeMediaServer::mediaTrackPublished(QWebSocket* socket, const sig::TrackInfo& track) {
  Client* client = mediaClient(socket);
  if (!client) return;
  client->tracks.push_back(track);
  broadcastUpdate(client->room, participantOf(*client), socket);
  if (script_.echo) {
    sig::ParticipantInfo echo = participantOf(*client);
    echo.set_sid(kEchoSid);
    echo.set_identity("echo");
    echo.set_name("echo");
    for (auto& echoed : *echo.mutable_tracks()) echoed.set_sid(echoed.sid() + "_echo");
    sig::SignalResponse response;
    *response.mutable_update()->add_participants() = echo;
    sendTo(socket, response);
  }
}

// The published pad's track is the client's first track of its kind not
// bound yet: tracks are published one at a time, each before its offer.
void FakeMediaServer::publishedPad(Client& client, std::shared_ptr<Forwarded> forwarded) {
  const sig::TrackType type = forwarded->video ? sig::VIDEO : sig::AUDIO;
  for (const auto& track : client.tracks) {
    if (track.type() != type) continue;
    const bool bound = std::any_of(forwarded_.begin(), forwarded_.end(),
                                   [&](const auto& other) { return other->trackSid == track.sid(); });
    if (bound) continue;
    {
      std::lock_guard guard(forwarded->mutex);
      forwarded->trackSid = track.sid();
      forwarded->traffic.participantSid = client.sid;
      forwarded->traffic.trackSid = track.sid();
      forwarded->traffic.video = forwarded->video;
    }
    break;
  }
  if (forwarded->trackSid.empty()) return;
  forwarded_.push_back(forwarded);
  for (const auto& [socket, target] : media_) {
    if (target->room != client.room) continue;
    if (target.get() != &client) forwardTo(*target, forwarded, client.sid, forwarded->trackSid);
    else if (script_.echo) forwardTo(*target, forwarded, kEchoSid, forwarded->trackSid + "_echo");
  }
}

void FakeMediaServer::forwardTo(Client& target, const std::shared_ptr<Forwarded>& forwarded,
                                const std::string& participantSid, const std::string& trackSid) {
  if (std::find(target.receiving.begin(), target.receiving.end(), forwarded.get()) != target.receiving.end()) return;
  target.receiving.push_back(forwarded.get());
  GstElement* source = gst_element_factory_make("appsrc", nullptr);
  g_object_set(source, "caps", forwarded->caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE,
               nullptr);
  gst_bin_add(GST_BIN(target.subscriber->pipeline()), source);
  GstPad* out = gst_element_get_static_pad(source, "src");
  const bool linked = target.subscriber->addSendPad(out, forwarded->caps, participantSid + "|" + trackSid);
  gst_object_unref(out);
  gst_element_sync_state_with_parent(source);
  if (!linked) return;
  {
    std::lock_guard guard(forwarded->mutex);
    forwarded->targets.push_back(GST_ELEMENT(gst_object_ref(source)));
  }
  target.subscriberHasTracks = true;
  offerSubscriber(target);
}

void FakeMediaServer::offerSubscriber(Client& client) {
  if (client.subscriberBusy) {
    client.subscriberAgain = true;
    return;
  }
  client.subscriberBusy = true;
  QWebSocket* socket = client.socket;
  const std::weak_ptr<bool> alive = alive_;
  client.subscriber->createOffer([this, alive, socket](std::string sdp) {
    if (!alive.lock() || !mediaClient(socket)) return;
    sig::SignalResponse response;
    response.mutable_offer()->set_type("offer");
    response.mutable_offer()->set_sdp(sdp);
    sendTo(socket, response);
  });
}

// The client's offers are answered in order, one at a time.
void FakeMediaServer::answerOffer(QWebSocket* socket) {
  Client* client = mediaClient(socket);
  if (!client || client->answering || client->offers.empty()) return;
  client->answering = true;
  const std::string offer = std::move(client->offers.front());
  client->offers.pop_front();
  const std::weak_ptr<bool> alive = alive_;
  client->publisher->setRemoteDescription(true, offer, [this, alive, socket](bool) {
    Client* c = alive.lock() ? mediaClient(socket) : nullptr;
    if (!c) return;
    c->publisher->createAnswer([this, alive, socket](std::string sdp) {
      Client* c = alive.lock() ? mediaClient(socket) : nullptr;
      if (!c) return;
      sig::SignalResponse response;
      response.mutable_answer()->set_type("answer");
      response.mutable_answer()->set_sdp(sdp);
      sendTo(socket, response);
      c->answering = false;
      answerOffer(socket);
    });
  });
}

bool FakeMediaServer::mediaRequest(QWebSocket* socket, const sig::SignalRequest& request) {
  Client* client = mediaClient(socket);
  if (!client) return false;
  const std::weak_ptr<bool> alive = alive_;
  switch (request.message_case()) {
    case sig::SignalRequest::kOffer: {
      client->offers.push_back(request.offer().sdp());
      answerOffer(socket);
      return true;
    }
    case sig::SignalRequest::kAnswer:
      client->subscriber->setRemoteDescription(false, request.answer().sdp(), [this, alive, socket](bool) {
        Client* c = alive.lock() ? mediaClient(socket) : nullptr;
        if (!c) return;
        c->subscriberBusy = false;
        if (std::exchange(c->subscriberAgain, false)) offerSubscriber(*c);
      });
      return true;
    case sig::SignalRequest::kTrickle: {
      const auto& trickle = request.trickle();
      const QJsonObject init = QJsonDocument::fromJson(QByteArray::fromStdString(trickle.candidateinit())).object();
      const int mLine = init.value("sdpMLineIndex").toInt(-1);
      const std::string candidate = init.value("candidate").toString().toStdString();
      if (mLine < 0 || candidate.empty()) return true;
      WebRtcPeer& peer = trickle.target() == sig::PUBLISHER ? *client->publisher : *client->subscriber;
      peer.addIceCandidate(static_cast<unsigned>(mLine), candidate);
      return true;
    }
    case sig::SignalRequest::kMute:
      for (auto& track : client->tracks)
        if (track.sid() == request.mute().sid()) track.set_muted(request.mute().muted());
      broadcastUpdate(client->room, participantOf(*client), socket);
      return true;
    default:
      return false;
  }
}

void FakeMediaServer::mediaLeft(QWebSocket* socket) {
  const auto found = media_.find(socket);
  if (found == media_.end()) return;
  std::unique_ptr<Client> client = std::move(found->second);
  media_.erase(found);
  // Its connections stop first; then nothing pushes into them any more.
  GstElement* subscriberPipeline = client->subscriber->pipeline();
  for (const auto& forwarded : forwarded_) {
    std::lock_guard guard(forwarded->mutex);
    auto& targets = forwarded->targets;
    for (auto it = targets.begin(); it != targets.end();) {
      if (GST_ELEMENT_PARENT(*it) == subscriberPipeline) {
        gst_object_unref(*it);
        it = targets.erase(it);
      } else {
        ++it;
      }
    }
  }
  sig::ParticipantInfo gone = participantOf(*client);
  gone.set_state(sig::ParticipantInfo::DISCONNECTED);
  const std::string room = client->room;
  client.reset();
  broadcastUpdate(room, gone, nullptr);
}

std::vector<FakeMediaServer::TrackTraffic> FakeMediaServer::traffic() const {
  std::vector<TrackTraffic> out;
  for (const auto& forwarded : forwarded_) {
    std::lock_guard guard(forwarded->mutex);
    out.push_back(forwarded->traffic);
  }
  return out;
}

std::vector<std::string> FakeMediaServer::participantSids() const {
  std::vector<std::string> out;
  for (const auto& [socket, client] : media_) out.push_back(client->sid);
  return out;
}

}  // namespace plimo::test
