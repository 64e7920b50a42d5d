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
#include <QStringList>
#include <QWebSocket>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <gst/sdp/sdp.h>
#include <gst/video/video-event.h>

#include <cstdlib>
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
  // Subscribers ask for key frames with picture loss indications.
  if (video) gst_caps_set_simple(caps, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, nullptr);
  return caps;
}

constexpr const char* kAudioLevelUri = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";

// The id of the audio level extension in an "extmap" value ("<id>[/<direction>]
// <uri> [<attributes>]"); none for another extension.
std::optional<int> levelExtensionIdOf(const char* extmap) {
  const QStringList parts = QString::fromUtf8(extmap ? extmap : "").split(' ', Qt::SkipEmptyParts);
  if (parts.size() < 2 || parts[1] != QLatin1String(kAudioLevelUri)) return std::nullopt;
  bool ok = false;
  const int id = parts[0].section('/', 0, 0).toInt(&ok);
  return ok && id > 0 && id < 256 ? std::optional(id) : std::nullopt;
}

// The publisher's offer names the level extension; the engine's answer
// leaves every extension out, so the server adds the level one back to the
// media that offered it, as a server that reads it would. Returns the id.
int acceptLevelExtension(const std::string& offerText, std::string& answerText) {
  GstSDPMessage* offer = nullptr;
  GstSDPMessage* answer = nullptr;
  int found = 0;
  if (gst_sdp_message_new_from_text(offerText.c_str(), &offer) == GST_SDP_OK &&
      gst_sdp_message_new_from_text(answerText.c_str(), &answer) == GST_SDP_OK) {
    for (guint i = 0; i < gst_sdp_message_medias_len(offer) && i < gst_sdp_message_medias_len(answer); ++i) {
      const GstSDPMedia* offered = gst_sdp_message_get_media(offer, i);
      // The engine's getter is read-only, but the media belongs to our copy.
      auto* answered = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(answer, i));
      for (guint k = 0; const char* extmap = gst_sdp_media_get_attribute_val_n(offered, "extmap", k); ++k) {
        const auto id = levelExtensionIdOf(extmap);
        if (!id) continue;
        found = *id;
        bool answeredAlready = false;
        for (guint a = 0; const char* present = gst_sdp_media_get_attribute_val_n(answered, "extmap", a); ++a)
          answeredAlready = answeredAlready || levelExtensionIdOf(present).has_value();
        if (!answeredAlready) gst_sdp_media_add_attribute(answered, "extmap", extmap);
      }
    }
    gchar* text = gst_sdp_message_as_text(answer);
    answerText = text;
    g_free(text);
  }
  if (offer) gst_sdp_message_free(offer);
  if (answer) gst_sdp_message_free(answer);
  return found;
}

// A subscriber's connection asks the forwarded track's source for a key
// frame; the server asks the publisher in turn.
GstPadProbeReturn subscriberWantsKeyFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (!event || !gst_video_event_is_force_key_unit(event)) return GST_PAD_PROBE_OK;
  const auto forwarded = static_cast<std::weak_ptr<FakeMediaServer::Forwarded>*>(data)->lock();
  if (!forwarded) return GST_PAD_PROBE_OK;
  {
    std::lock_guard guard(forwarded->mutex);
    ++forwarded->traffic.keyFrameRequests;
  }
  if (forwarded->publisherSink)
    gst_element_send_event(forwarded->publisherSink,
                           gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  return GST_PAD_PROBE_OK;
}

void sendTrickle(QWebSocket* socket, sig::SignalTarget target, const std::optional<std::string>& mid, unsigned mLine,
                 const std::string& candidate) {
  // Clients may insist on the media id beside the line index, as real
  // servers send both.
  QJsonObject init{{"candidate", QString::fromStdString(candidate)},
                   {"sdpMid", QString::fromStdString(mid.value_or(std::string()))},
                   {"sdpMLineIndex", static_cast<int>(mLine)}};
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
  client->publisher->onIceCandidate = [socket, raw](unsigned mLine, std::string candidate) {
    sendTrickle(socket, sig::PUBLISHER, raw->publisher->mid(mLine), mLine, candidate);
  };
  client->subscriber->onIceCandidate = [socket, raw](unsigned mLine, std::string candidate) {
    sendTrickle(socket, sig::SUBSCRIBER, raw->subscriber->mid(mLine), mLine, candidate);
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
    if (!forwarded->video) {
      forwarded->levelExtensionId = raw->levelExtensionId.load();
      if (forwarded->levelExtensionId > 0) {
        forwarded->levelReader = gst_rtp_header_extension_create_from_uri(kAudioLevelUri);
        gst_rtp_header_extension_set_id(forwarded->levelReader, static_cast<guint>(forwarded->levelExtensionId));
      }
      forwarded->speakers = speakers_;
    }
    gst_caps_unref(caps);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    forwarded->publisherSink = GST_ELEMENT(gst_object_ref(sink));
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
  // The tracks already published, and who speaks now, reach the newcomer
  // once it has its join: later speaker messages name only changes.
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
        tellSpeakers(*newcomer);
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
  if (forwarded->video)
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, subscriberWantsKeyFrame,
                      new std::weak_ptr<Forwarded>(forwarded),
                      [](gpointer data) { delete static_cast<std::weak_ptr<Forwarded>*>(data); });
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
  client->publisher->setRemoteDescription(true, offer, [this, alive, socket, offer](bool) {
    Client* c = alive.lock() ? mediaClient(socket) : nullptr;
    if (!c) return;
    c->publisher->createAnswer([this, alive, socket, offer](std::string sdp) {
      Client* c = alive.lock() ? mediaClient(socket) : nullptr;
      if (!c) return;
      if (const int id = acceptLevelExtension(offer, sdp)) c->levelExtensionId = id;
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
  if (speakers_) speakers_->forget(client->sid);
  sig::ParticipantInfo gone = participantOf(*client);
  gone.set_state(sig::ParticipantInfo::DISCONNECTED);
  const std::string room = client->room;
  client.reset();
  broadcastUpdate(room, gone, nullptr);
}

// Tells every room who started or stopped speaking. In echo mode a client
// also hears that its echo speaks, as it hears the echo's sound.
void FakeMediaServer::announceSpeakers() {
  if (!speakers_) return;
  const auto changes = speakers_->changes(std::chrono::steady_clock::now());
  if (changes.empty()) return;
  std::map<std::string, sig::SignalResponse> byRoom;
  std::map<QWebSocket*, sig::SignalResponse> echoes;
  for (const auto& change : changes) {
    const auto speaker = std::find_if(media_.begin(), media_.end(),
                                      [&](const auto& entry) { return entry.second->sid == change.sid; });
    if (speaker == media_.end()) continue;
    auto add = [&](sig::SignalResponse& response, const std::string& sid) {
      auto* info = response.mutable_speakers_changed()->add_speakers();
      info->set_sid(sid);
      info->set_level(change.level);
      info->set_active(change.active);
    };
    add(byRoom[speaker->second->room], change.sid);
    if (script_.echo) add(echoes[speaker->first], kEchoSid);
  }
  for (const auto& [socket, client] : media_) {
    if (const auto found = byRoom.find(client->room); found != byRoom.end()) sendTo(socket, found->second);
    if (const auto found = echoes.find(socket); found != echoes.end()) sendTo(socket, found->second);
  }
}

void FakeMediaServer::tellSpeakers(Client& newcomer) {
  if (!speakers_) return;
  sig::SignalResponse response;
  for (const auto& speaker : speakers_->active()) {
    const bool sameRoom = std::any_of(media_.begin(), media_.end(), [&](const auto& entry) {
      return entry.second->sid == speaker.sid && entry.second->room == newcomer.room;
    });
    if (!sameRoom) continue;
    auto* info = response.mutable_speakers_changed()->add_speakers();
    info->set_sid(speaker.sid);
    info->set_level(speaker.level);
    info->set_active(true);
  }
  if (response.has_speakers_changed()) sendTo(newcomer.socket, response);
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
