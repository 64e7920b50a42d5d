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
#include <gst/rtp/gstrtcpbuffer.h>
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
// The participant id under which a client in echo mode sees its own tracks and speaking come back.
// Real clients get "PA_" and a number in mediaJoined, so no client can have this id.
constexpr const char* kEchoSid = "PA_echo";
}  // namespace

namespace {

// Runs on the appsink's streaming thread. The user data is a heap-held shared_ptr, so the stream
// outlives the sink's last callback. The sample can be released right after packet(), because each
// target is pushed its own reference or copy of the buffer.
GstFlowReturn forwardedPacket(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  // A null sample means the sink has reached its end or is stopping, so the flow ends here.
  if (!sample) return GST_FLOW_EOS;
  if (GstBuffer* buffer = gst_sample_get_buffer(sample))
    (*static_cast<std::shared_ptr<FakeMediaServer::PublishedStream>*>(data))->packet(buffer);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// The caps a forwarded track is offered with: the codec, its payload type
// and the sender's SSRC, nothing of the publisher's own session.
GstCaps* offerCaps(const GstCaps* incoming, bool video) {
  const GstStructure* in = gst_caps_get_structure(incoming, 0);
  // Fallbacks for caps without a payload type: gst_structure_get_int leaves the variable as it is
  // when the field is missing. Video caps with payload 102 are offered as 102, those without as
  // 96.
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
  // The caller owns the returned caps; a Forwarded keeps them and drops them in its destructor.
  return caps;
}

constexpr const char* kAudioLevelUri = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
constexpr const char* kMidUri = "urn:ietf:params:rtp-hdrext:sdes:mid";
constexpr const char* kRidUri = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";

// The id and URI of an "extmap" value ("<id>[/<direction>] <uri>
// [<attributes>]"); none when it does not parse.
std::optional<std::pair<int, QString>> extmapOf(const char* extmap) {
  // A null value becomes an empty string and so gives no parts. For "3/sendonly urn:x" the parts
  // are "3/sendonly" and "urn:x"; the section before the slash gives id 3.
  const QStringList parts = QString::fromUtf8(extmap ? extmap : "").split(' ', Qt::SkipEmptyParts);
  if (parts.size() < 2) return std::nullopt;
  bool ok = false;
  const int id = parts[0].section('/', 0, 0).toInt(&ok);
  // An id of 0 stands for "not offered" throughout the server, and the packet readers cast the id
  // to eight bits, so the range kept here is 1 to 255.
  if (!ok || id <= 0 || id >= 256) return std::nullopt;
  return std::pair{id, parts[1]};
}

// The ids of the extensions the server reads in the client's offer.
struct OfferedExtensions {
  int level = 0;
  int rid = 0;
};

// The publisher's offer names the extensions the server reads (the audio
// level, and a simulcast camera's media id and stream id) and the simulcast
// layers it sends; the engine's answer leaves all of them out, so the server
// adds them back to the media that offered them, as a server that takes them
// would: the same extensions, each offered layer as received, and the
// simulcast line turned around. Returns the ids.
OfferedExtensions acceptExtensions(const std::string& offerText, std::string& answerText) {
  GstSDPMessage* offer = nullptr;
  GstSDPMessage* answer = nullptr;
  OfferedExtensions found;
  // When either text fails to parse, the answer text stays untouched and both ids stay 0, so the
  // answer goes out as the engine made it.
  if (gst_sdp_message_new_from_text(offerText.c_str(), &offer) == GST_SDP_OK &&
      gst_sdp_message_new_from_text(answerText.c_str(), &answer) == GST_SDP_OK) {
    // Offer and answer are paired by index, since an SDP answer lists its media in the offer's
    // order. The second bound covers an answer with fewer media.
    for (guint i = 0; i < gst_sdp_message_medias_len(offer) && i < gst_sdp_message_medias_len(answer); ++i) {
      const GstSDPMedia* offered = gst_sdp_message_get_media(offer, i);
      // The engine's getter is read-only, but the media belongs to our copy.
      auto* answered = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(answer, i));
      const char* simulcast = gst_sdp_media_get_attribute_val(offered, "simulcast");
      for (guint k = 0; const char* extmap = gst_sdp_media_get_attribute_val_n(offered, "extmap", k); ++k) {
        const auto entry = extmapOf(extmap);
        if (!entry) continue;
        const bool level = entry->second == QLatin1String(kAudioLevelUri);
        // The media id and stream id are accepted just for media that offer simulcast; the audio
        // level is accepted wherever it is offered.
        const bool layers = simulcast &&
                            (entry->second == QLatin1String(kMidUri) || entry->second == QLatin1String(kRidUri));
        if (!level && !layers) continue;
        if (level) found.level = entry->first;
        // If several media name the extension, the id from the last one is kept. The same goes for
        // the audio level above.
        if (entry->second == QLatin1String(kRidUri)) found.rid = entry->first;
        bool answeredAlready = false;
        // Compared by URI and not by the whole value, so an extension the engine did answer,
        // perhaps with another direction or attributes, is not listed twice.
        for (guint a = 0; const char* present = gst_sdp_media_get_attribute_val_n(answered, "extmap", a); ++a) {
          const auto other = extmapOf(present);
          answeredAlready = answeredAlready || (other && other->second == entry->second);
        }
        if (!answeredAlready) gst_sdp_media_add_attribute(answered, "extmap", extmap);
      }
      if (simulcast && QString::fromUtf8(simulcast).startsWith(QLatin1String("send ")) &&
          !gst_sdp_media_get_attribute_val(answered, "simulcast")) {
        // Each offered "q send" becomes "q recv". Restrictions after the direction are left out,
        // and stream ids with another direction are skipped.
        for (guint k = 0; const char* rid = gst_sdp_media_get_attribute_val_n(offered, "rid", k); ++k) {
          const QStringList parts = QString::fromUtf8(rid).split(' ', Qt::SkipEmptyParts);
          if (parts.size() >= 2 && parts[1] == QLatin1String("send"))
            gst_sdp_media_add_attribute(answered, "rid", (parts[0] + " recv").toUtf8().constData());
        }
        // Drops the five characters of "send ", so "send q;h;f" is answered as "recv q;h;f" with
        // the layers in the same order.
        const QString layers = QString::fromUtf8(simulcast).mid(5);
        gst_sdp_media_add_attribute(answered, "simulcast", ("recv " + layers).toUtf8().constData());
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

// A subscriber's connection asks for a key frame of a forwarded track; the
// server asks the publisher in turn, for the layer that subscriber gets (or
// is about to).
struct TargetRef {
  // Weak because the track holds a reference to the appsrc, whose pad holds the probe, which owns
  // this struct: a strong pointer would close a cycle and none of them would be freed.
  std::weak_ptr<FakeMediaServer::Forwarded> track;
  // Borrowed, and used just as an identity to find the matching target.
  GstElement* appsrc = nullptr;
};

// Sits on the source pad of a video track's appsrc and sees the events coming up from the
// subscriber's connection. It passes each one on; a key frame request is also repeated towards the
// publisher.
GstPadProbeReturn subscriberWantsKeyFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (!event || !gst_video_event_is_force_key_unit(event)) return GST_PAD_PROBE_OK;
  const auto* ref = static_cast<TargetRef*>(data);
  const auto forwarded = ref->track.lock();
  if (!forwarded) return GST_PAD_PROBE_OK;
  // Layer 0 stands when no target matches, which can happen because forwardTo installs the probe
  // before it adds the target. A plain track has just this layer.
  int layer = 0;
  {
    std::lock_guard guard(forwarded->mutex);
    for (const auto& target : forwarded->targets)
      if (target.appsrc == ref->appsrc) layer = std::max(0, forwarded->layerFor(target.wanted));
  }
  // Called after the lock is released: requestKeyFrame takes the same mutex, which is not
  // recursive, and would deadlock inside the block above.
  forwarded->requestKeyFrame(layer);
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

// Callbacks that may run after the client has gone hold its socket and look the client up here
// again, so null is an ordinary result that they check for.
FakeMediaServer::Client* FakeMediaServer::mediaClient(QWebSocket* socket) {
  const auto found = media_.find(socket);
  return found == media_.end() ? nullptr : found->second.get();
}

// A snapshot with copies of the tracks. The state is set to ACTIVE regardless; mediaLeft
// overwrites it for a client that goes.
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

// Sends one participant's state to the clients in the room. A null `except` leaves nobody out, as
// mediaLeft needs once the client is off the map.
void FakeMediaServer::broadcastUpdate(const std::string& room, const sig::ParticipantInfo& info,
                                      QWebSocket* except) {
  sig::SignalResponse response;
  *response.mutable_update()->add_participants() = info;
  for (const auto& [socket, client] : media_)
    if (socket != except && client->room == room) sendTo(socket, response);
}

// Fills in the join response, sets up both connections and their handlers, starts them and then
// adds the client to the map. Tracks already published are not attached here but in a queued call
// at the end, so the caller can send the join first.
void FakeMediaServer::mediaJoined(QWebSocket* socket, const std::string& identity, const std::string& room,
                                  sig::JoinResponse& join) {
  auto client = std::make_unique<Client>();
  client->socket = socket;
  client->sid = "PA_" + std::to_string(nextParticipant_++);
  client->identity = identity;
  client->room = room;
  join.mutable_participant()->set_sid(client->sid);
  join.mutable_participant()->set_identity(identity);
  // The new client is not in the map yet, so it is not listed among the others.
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
  // The callbacks keep this plain pointer. It stays valid when the unique_ptr moves into the map
  // below, since the Client itself does not move.
  Client* raw = client.get();
  client->publisher->onIceCandidate = [socket, raw](unsigned mLine, std::string candidate) {
    sendTrickle(socket, sig::PUBLISHER, raw->publisher->mid(mLine), mLine, candidate);
  };
  client->subscriber->onIceCandidate = [socket, raw](unsigned mLine, std::string candidate) {
    sendTrickle(socket, sig::SUBSCRIBER, raw->subscriber->mid(mLine), mLine, candidate);
  };
  client->publisher->onData = [this, raw](std::string, std::string bytes) {
    // Packets that do not parse, or that carry something other than user data, are dropped; the
    // rest are recorded with the sender's id.
    sig::DataPacket packet;
    if (!packet.ParseFromString(bytes) || !packet.has_user()) return;
    data_.push_back({raw->sid, packet.user().topic(), packet.user().payload()});
  };
  // Streaming thread: take the packets off at once, bind them to a track
  // (or a layer of one) later.
  const std::weak_ptr<bool> alive = alive_;
  // Builds the track's state and hangs an appsink on the pad, then queues publishedPad for the
  // main thread, which owns the list of tracks. Until that call binds the stream,
  // PublishedStream::packet finds no track and drops what arrives.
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
      // The id was stored by answerOffer before the answer went out. It is atomic because it is
      // written in a callback there and read here on a streaming thread.
      forwarded->levelExtensionId = raw->levelExtensionId.load();
      if (forwarded->levelExtensionId > 0) {
        forwarded->levelReader = gst_rtp_header_extension_create_from_uri(kAudioLevelUri);
        gst_rtp_header_extension_set_id(forwarded->levelReader, static_cast<guint>(forwarded->levelExtensionId));
      }
      forwarded->speakers = speakers_;
    } else {
      forwarded->ridExtensionId = raw->ridExtensionId.load();
    }
    guint ssrc = 0;
    gst_structure_get_uint(gst_caps_get_structure(caps, 0), "ssrc", &ssrc);
    forwarded->outSsrc = ssrc;
    gst_caps_unref(caps);
    auto stream = std::make_shared<PublishedStream>();
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    // Without "sync" the sink hands packets over as they come and does not wait for the clock;
    // without "async" it does not hold the running pipeline's state back until a first buffer
    // arrives.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = forwardedPacket;
    // The sink gets a shared_ptr of its own on the heap, deleted by the notify function when the
    // callbacks are released.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<PublishedStream>(stream),
                               [](gpointer data) { delete static_cast<std::shared_ptr<PublishedStream>*>(data); });
    // The sink joins the pipeline and takes on its state before the pad is linked, so the first
    // packet meets a running element.
    gst_bin_add(GST_BIN(raw->publisherPipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* in = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
    // Held for the queued call, which drops it at its end whether or not the client is still
    // there; a layer made from the sink takes another reference.
    gst_object_ref(sink);
    QMetaObject::invokeMethod(
        this,
        [this, raw, alive, stream, forwarded, sink] {
          // The client may have left before this runs, so `raw` is just compared with the clients
          // in the map and is dereferenced only once found there.
          if (alive.lock())
            for (const auto& [socket, client] : media_)
              if (client.get() == raw) publishedPad(*raw, stream, forwarded, sink);
          gst_object_unref(sink);
        },
        Qt::QueuedConnection);
  };
  // A simulcast camera's layers are named by RTP stream ids only; the
  // engine's demultiplexer cannot place them (it takes an unknown SSRC for
  // the first media line, and with the data channel there it crashes), so
  // they are taken off just before it. The engine's session has seen them
  // by then, so it still answers key frame requests for them.
  g_signal_connect(client->publisherPipeline, "deep-element-added",
                   G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer data) {
                     GstElementFactory* factory = gst_element_get_factory(element);
                     // The signal fires for every element added at any depth of the pipeline, so
                     // all but the demultiplexer that splits by SSRC are passed over by factory
                     // name.
                     if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "rtpssrcdemux") != 0) return;
                     GstPad* in = gst_element_get_static_pad(element, "sink");
                     gst_pad_add_probe(
                         in, GST_PAD_PROBE_TYPE_BUFFER,
                         [](GstPad* pad, GstPadProbeInfo* info, gpointer client) -> GstPadProbeReturn {
                           auto* c = static_cast<Client*>(client);
                           // A packet that divertLayerPacket took has already been forwarded, so
                           // it is dropped from the pad; other packets go on to the demultiplexer.
                           return c->server->divertLayerPacket(*c, pad, GST_PAD_PROBE_INFO_BUFFER(info))
                                      ? GST_PAD_PROBE_DROP
                                      : GST_PAD_PROBE_OK;
                         },
                         data, nullptr);
                     gst_object_unref(in);
                     // Their sender reports stop there too, or the demultiplexer
                     // would set up a stream the engine cannot place either.
                     GstPad* reports = gst_element_get_static_pad(element, "rtcp_sink");
                     gst_pad_add_probe(
                         reports, GST_PAD_PROBE_TYPE_BUFFER,
                         [](GstPad*, GstPadProbeInfo* info, gpointer client) -> GstPadProbeReturn {
                           auto* c = static_cast<Client*>(client);
                           GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
                           if (!gst_rtcp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtcp))
                             return GST_PAD_PROBE_OK;
                           GstRTCPPacket packet;
                           guint32 sender = 0;
                           bool report = false;
                           // Looking at the first packet is enough, since a compound RTCP packet
                           // has to begin with its sender or receiver report. A drop below takes
                           // the whole compound, including what follows the report.
                           if (gst_rtcp_buffer_get_first_packet(&rtcp, &packet) &&
                               gst_rtcp_packet_get_type(&packet) == GST_RTCP_TYPE_SR) {
                             gst_rtcp_packet_sr_get_sender_info(&packet, &sender, nullptr, nullptr, nullptr, nullptr);
                             report = true;
                           }
                           gst_rtcp_buffer_unmap(&rtcp);
                           if (!report) return GST_PAD_PROBE_OK;
                           // The map is filled by the packet probe, which may run on another
                           // streaming thread. A sender listed in it is a layer that was taken
                           // off.
                           std::lock_guard guard(c->layerStreamsMutex);
                           return c->layerStreams.count(sender) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
                         },
                         data, nullptr);
                     gst_object_unref(reports);
                   }),
                   raw);
  // Set before the connections start, because the packet probe goes through this pointer as soon
  // as data flows.
  raw->server = this;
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
        // Goes over a copy of the list, so changes to the list during the calls would not disturb
        // the loop.
        for (const auto& forwarded : std::vector(forwarded_)) {
          // Tracks stay in the list after their publisher leaves, so a track counts when its
          // publisher is still connected as well as in the newcomer's room.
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

// The track must be recorded before its packets are bound: publishedPad matches an arriving pad
// against this list by kind and order.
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
    // The suffix has to match the one publishedPad uses when it forwards the echo: a track "TR_1"
    // is announced here, and later sent, as "TR_1_echo".
    for (auto& echoed : *echo.mutable_tracks()) echoed.set_sid(echoed.sid() + "_echo");
    sig::SignalResponse response;
    *response.mutable_update()->add_participants() = echo;
    sendTo(socket, response);
  }
}

// Returns true when the packet was taken as a layer's, and the caller then drops it from the
// connection. Runs on a streaming thread. Packets without the stream id extension, or from a
// client that offered none, are left to the engine.
bool FakeMediaServer::divertLayerPacket(Client& client, GstPad* pad, GstBuffer* buffer) {
  const int ridId = client.ridExtensionId.load();
  if (ridId <= 0) return false;
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return false;
  gpointer data = nullptr;
  guint size = 0;
  const bool layered = gst_rtp_buffer_get_extension_onebyte_header(&rtp, static_cast<guint8>(ridId), 0, &data, &size);
  // Copied before the unmap, since `data` points into the mapped packet.
  const std::string rid = layered ? std::string(static_cast<const char*>(data), size) : std::string();
  const std::uint32_t ssrc = gst_rtp_buffer_get_ssrc(&rtp);
  const int payload = gst_rtp_buffer_get_payload_type(&rtp);
  gst_rtp_buffer_unmap(&rtp);
  if (!layered) return false;
  std::shared_ptr<PublishedStream> stream;
  {
    std::lock_guard guard(client.layerStreamsMutex);
    // The lookup adds an empty entry for an SSRC not seen before. Filling it under the same lock
    // means each layer is set up and queued for binding once, however many packets follow before
    // the main thread gets to it.
    auto& known = client.layerStreams[ssrc];
    if (!known) {
      known = std::make_shared<PublishedStream>();
      auto forwarded = std::make_shared<Forwarded>();
      forwarded->video = true;
      GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "payload", G_TYPE_INT,
                                          payload, "ssrc", G_TYPE_UINT, ssrc, nullptr);
      forwarded->caps = offerCaps(caps, true);
      gst_caps_unref(caps);
      forwarded->participantSid = client.sid;
      forwarded->room = client.room;
      forwarded->ridExtensionId = ridId;
      forwarded->outSsrc = ssrc;
      // Keeps the pad alive until the queued call has run; the layer made there takes its own
      // reference, through which key frame requests go up.
      GstPad* upstream = GST_PAD(gst_object_ref(pad));
      Client* raw = &client;
      const std::weak_ptr<bool> alive = alive_;
      QMetaObject::invokeMethod(
          this,
          [this, raw, alive, stream = known, forwarded, upstream, ssrc, rid, payload] {
            if (alive.lock())
              for (const auto& [socket, c] : media_)
                if (c.get() == raw) publishedPad(*raw, stream, forwarded, nullptr, upstream, ssrc, rid, payload);
            gst_object_unref(upstream);
          },
          Qt::QueuedConnection);
    }
    stream = known;
  }
  // Called after the map's lock is released, so forwarding one layer does not hold up the others.
  // The first packets go nowhere until publishedPad has bound the stream.
  stream->packet(buffer);
  return true;
}

// A published pad is another layer of the client's simulcast camera while
// that track has fewer layers than it was published with; otherwise it is the
// client's first track of its kind not bound yet: tracks are published one at
// a time, each before its offer.
void FakeMediaServer::publishedPad(Client& client, std::shared_ptr<PublishedStream> stream,
                                   std::shared_ptr<Forwarded> forwarded, GstElement* sink, GstPad* upstream,
                                   std::uint32_t ssrc, std::string rid, int payload) {
  // Builds the layer with references of its own to the sink or pad, which the track's destructor
  // releases; the caller keeps and drops its own.
  const auto layerOf = [&] {
    Forwarded::Layer layer;
    layer.publisherSink = sink ? GST_ELEMENT(gst_object_ref(sink)) : nullptr;
    layer.upstream = upstream ? GST_PAD(gst_object_ref(upstream)) : nullptr;
    layer.ssrc = ssrc;
    layer.payload = payload;
    layer.traffic.rid = rid;
    return layer;
  };
  const sig::TrackType type = forwarded->video ? sig::VIDEO : sig::AUDIO;
  for (const auto& track : client.tracks) {
    if (track.type() != type) continue;
    const auto bound = std::find_if(forwarded_.begin(), forwarded_.end(),
                                    [&](const auto& other) { return other->trackSid == track.sid(); });
    if (bound == forwarded_.end()) {
      {
        std::lock_guard guard(forwarded->mutex);
        forwarded->trackSid = track.sid();
        forwarded->simulcast = track.simulcast();
        forwarded->traffic.participantSid = client.sid;
        forwarded->traffic.trackSid = track.sid();
        forwarded->traffic.video = forwarded->video;
        forwarded->layers.push_back(layerOf());
      }
      // The stream gets its track last, after the ids and the first layer are in place, so a
      // streaming thread cannot meet a half-filled track.
      std::lock_guard guard(stream->mutex);
      stream->track = forwarded;
      stream->layer = 0;
      break;
    }
    std::shared_ptr<Forwarded> existing = *bound;
    std::unique_lock guard(existing->mutex);
    // A plain or complete track is passed over. With a three-layer camera, the second and third
    // video streams join it as layers 1 and 2, and a fourth goes on to the client's next video
    // track.
    if (!existing->simulcast || static_cast<int>(existing->layers.size()) >= track.layers_size()) continue;
    existing->layers.push_back(layerOf());
    const int layer = static_cast<int>(existing->layers.size()) - 1;
    // Subscribers waiting for a better layer than they have start at a key
    // frame of it.
    const bool wanted = std::any_of(existing->targets.begin(), existing->targets.end(),
                                    [&](const auto& target) { return existing->layerFor(target.wanted) == layer; });
    // Released before the stream's mutex is taken and before requestKeyFrame, which locks this
    // same mutex again.
    guard.unlock();
    {
      std::lock_guard streamGuard(stream->mutex);
      stream->track = existing;
      stream->layer = layer;
    }
    // With "q" as layer 0, an "h" arriving as layer 1 is now the best for targets wanting HIGH, so
    // its key frame is asked for. A "q" arriving after "f" changes nothing for them, and no
    // request is made.
    if (wanted) existing->requestKeyFrame(layer);
    return;  // its subscribers have it already
  }
  // No published track matched. The stream stays unbound, so its packets are dropped and nobody is
  // offered anything.
  if (forwarded->trackSid.empty()) return;
  forwarded_.push_back(forwarded);
  for (const auto& [socket, target] : media_) {
    if (target->room != client.room) continue;
    if (target.get() != &client) forwardTo(*target, forwarded, client.sid, forwarded->trackSid);
    else if (script_.echo) forwardTo(*target, forwarded, kEchoSid, forwarded->trackSid + "_echo");
  }
}

// Adds an appsrc for the track to the target's subscriber connection, registers it as a target and
// starts a new offer. Runs on the main thread, while packets may already be coming in for the
// other targets.
void FakeMediaServer::forwardTo(Client& target, const std::shared_ptr<Forwarded>& forwarded,
                                const std::string& participantSid, const std::string& trackSid) {
  // A track can get here twice for one client: from publishedPad, and from the call mediaJoined
  // queued if the track was bound between the join and that call.
  if (std::find(target.receiving.begin(), target.receiving.end(), forwarded.get()) != target.receiving.end()) return;
  target.receiving.push_back(forwarded.get());
  GstElement* source = gst_element_factory_make("appsrc", nullptr);
  // The appsrc stamps each buffer with the time it is pushed, so the publisher connection's clock
  // does not carry over into this one.
  g_object_set(source, "caps", forwarded->caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE,
               nullptr);
  gst_bin_add(GST_BIN(target.subscriber->pipeline()), source);
  GstPad* out = gst_element_get_static_pad(source, "src");
  if (forwarded->video)
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, subscriberWantsKeyFrame, new TargetRef{forwarded, source},
                      [](gpointer data) { delete static_cast<TargetRef*>(data); });
  const bool linked = target.subscriber->addSendPad(out, forwarded->caps, participantSid + "|" + trackSid);
  gst_object_unref(out);
  gst_element_sync_state_with_parent(source);
  // Without a link there is no target to push to and no offer to send.
  if (!linked) return;
  {
    std::lock_guard guard(forwarded->mutex);
    Forwarded::Target added;
    // The target's own reference, released by mediaLeft or by the track's destructor.
    added.appsrc = GST_ELEMENT(gst_object_ref(source));
    added.subscriberSid = target.sid;
    // Rewritten simulcast packets count up from a random start, as is usual in RTP, and wrap at 16
    // bits. Plain tracks keep the publisher's numbers.
    added.sequence = static_cast<std::uint16_t>(g_random_int());
    forwarded->targets.push_back(added);
  }
  // A simulcast subscriber starts at a key frame of its layer: one is asked
  // for at once rather than waited for.
  if (forwarded->simulcast) forwarded->requestKeyFrame(forwarded->layerFor(sig::HIGH));
  target.subscriberHasTracks = true;
  offerSubscriber(target);
}

// Keeps one offer open at a time, because a second could cross the answer to the first. Requests
// meanwhile collapse into one flag: three tracks added while busy lead to a single further offer,
// sent when the answer has been applied.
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
  // Returns while an answer is in progress; the callback at the end clears the flag and calls this
  // again, which works through the queue one offer after another.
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
      const OfferedExtensions extensions = acceptExtensions(offer, sdp);
      // A 0 means this offer did not name the extension, and the id from an earlier offer is kept.
      // Both ids are stored before the answer is sent, so they are there when its tracks arrive.
      if (extensions.level) c->levelExtensionId = extensions.level;
      if (extensions.rid) c->ridExtensionId = extensions.rid;
      sig::SignalResponse response;
      response.mutable_answer()->set_type("answer");
      response.mutable_answer()->set_sdp(sdp);
      sendTo(socket, response);
      c->answering = false;
      answerOffer(socket);
    });
  });
}

// Returns true when the message was dealt with here, even if it was ignored as incomplete. False,
// for an unknown socket or another kind of message, leaves it to the caller.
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
        // Clears the flag as it reads it, so tracks added while this answer was awaited cause one
        // more offer and not an endless round.
        if (std::exchange(c->subscriberAgain, false)) offerSubscriber(*c);
      });
      return true;
    case sig::SignalRequest::kTrickle: {
      const auto& trickle = request.trickle();
      const QJsonObject init = QJsonDocument::fromJson(QByteArray::fromStdString(trickle.candidateinit())).object();
      const int mLine = init.value("sdpMLineIndex").toInt(-1);
      const std::string candidate = init.value("candidate").toString().toStdString();
      // A missing or non-numeric line index reads as -1. Such a candidate, or an empty one, is
      // skipped but still counts as handled.
      if (mLine < 0 || candidate.empty()) return true;
      WebRtcPeer& peer = trickle.target() == sig::PUBLISHER ? *client->publisher : *client->subscriber;
      peer.addIceCandidate(static_cast<unsigned>(mLine), candidate);
      return true;
    }
    case sig::SignalRequest::kMute:
      // Changes the stored track, so clients joining later see the muted state too. The update
      // goes to the room but not back to the sender.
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
  // Taken out of the map before anything is torn down, so lookups and broadcasts from here on no
  // longer find the client.
  std::unique_ptr<Client> client = std::move(found->second);
  media_.erase(found);
  // Its connections stop first; then nothing pushes into them any more.
  GstElement* subscriberPipeline = client->subscriber->pipeline();
  // Removes the client's appsrcs from each track's targets under the track's lock, so no streaming
  // thread is in the middle of pushing to one. They are recognised by their parent, which is why
  // this comes before the connections are destroyed.
  for (const auto& forwarded : forwarded_) {
    std::lock_guard guard(forwarded->mutex);
    auto& targets = forwarded->targets;
    for (auto it = targets.begin(); it != targets.end();) {
      if (GST_ELEMENT_PARENT(it->appsrc) == subscriberPipeline) {
        gst_object_unref(it->appsrc);
        it = targets.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (speakers_) speakers_->forget(client->sid);
  // The farewell and the room are copied while the client still exists; both are needed after the
  // reset below.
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
  // Changes are gathered into one message per room, so several speakers changing at once reach a
  // client together. Echo messages are kept by socket, as just the speaker hears its own echo.
  std::map<std::string, sig::SignalResponse> byRoom;
  std::map<QWebSocket*, sig::SignalResponse> echoes;
  for (const auto& change : changes) {
    const auto speaker = std::find_if(media_.begin(), media_.end(),
                                      [&](const auto& entry) { return entry.second->sid == change.sid; });
    // A speaker who has left since the change was noted has no room to tell.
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

// Sends the speakers active now, where announceSpeakers sends changes, so a newcomer also learns
// of someone who began before it joined.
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
  // The field comes into being with the first speaker added, so a silent room gets no message.
  if (response.has_speakers_changed()) sendTo(newcomer.socket, response);
}

// Each track is copied under its own lock, so its numbers fit together, but packets may arrive
// between one track and the next. Layer figures go into the copy, not into the live track.
std::vector<FakeMediaServer::TrackTraffic> FakeMediaServer::traffic() const {
  std::vector<TrackTraffic> out;
  for (const auto& forwarded : forwarded_) {
    std::lock_guard guard(forwarded->mutex);
    out.push_back(forwarded->traffic);
    if (forwarded->video)
      for (const auto& layer : forwarded->layers) out.back().layers.push_back(layer.traffic);
  }
  return out;
}

// Changes the quality a subscriber wants on each simulcast track it receives. The switch happens
// later, in Forwarded::packet: going from HIGH to LOW with layers "q", "h" and "f", the target
// keeps getting "f" until a key frame of "q" starts.
void FakeMediaServer::forwardQuality(const std::string& subscriberSid, sig::VideoQuality quality) {
  for (const auto& forwarded : forwarded_) {
    int layer = -1;
    {
      std::lock_guard guard(forwarded->mutex);
      if (!forwarded->simulcast) continue;
      for (auto& target : forwarded->targets)
        if (target.subscriberSid == subscriberSid) {
          target.wanted = quality;
          layer = forwarded->layerFor(quality);
        }
    }
    // Still -1 if the subscriber does not receive this track. The request is made outside the
    // block above because requestKeyFrame takes the track's lock itself.
    if (layer >= 0) forwarded->requestKeyFrame(layer);
  }
}

std::vector<std::string> FakeMediaServer::participantSids() const {
  std::vector<std::string> out;
  for (const auto& [socket, client] : media_) out.push_back(client->sid);
  return out;
}

}  // namespace plimo::test
