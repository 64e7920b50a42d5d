/*
 * Runs a webrtcbin in a pipeline of its own and carries its events to the peer's callbacks. Signal
 * handlers, promises and the bus handler reach the peer through weak references to one Shared.
 * Most of them post to the event loop, where the peer is looked up again before a callback runs;
 * incoming pads and key frame requests are handled on the thread that brings them. Offers, answers
 * and remote descriptions go through promises that own their heap state. onIncomingPad has to be
 * set before start(), and messages for a data channel wait in Shared until it opens.
 */
#include "PlimoMac/Room/WebRtcPeer.h"

#include "PlimoTransport/Async.h"

#define GST_USE_UNSTABLE_API
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <map>
#include <mutex>

namespace plimo::room {

void ensureGstreamer() {
  static std::once_flag once;
  // A second thread that arrives here meanwhile waits until gst_init has finished, so none goes on
  // with a half-initialised library.
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// What the engine's callbacks reach: alive while the peer is, read on the
// main thread only (callbacks from other threads post there first).
struct WebRtcPeer::Shared {
  WebRtcPeer* peer = nullptr;
  GstElement* webrtc = nullptr;  // set once, before the pipeline runs
  // An entry lasts from createDataChannel to the first flush. sendData sends straight away to a
  // channel that has none.
  std::map<GstWebRTCDataChannel*, std::vector<std::string>> waiting;  // until open
  std::vector<GstWebRTCDataChannel*> channels;  // our references, dropped last
  // Key frame requests by SSRC, read on streaming threads.
  std::mutex routesMutex;
  std::map<std::uint32_t, std::function<void()>> keyFrameRoutes;

  void keyFrameRequested(std::uint32_t ssrc) {
    // The route is copied under the lock and called after it is released, so a route may itself
    // add or remove routes without a deadlock.
    std::function<void()> route;
    {
      std::lock_guard guard(routesMutex);
      const auto found = keyFrameRoutes.find(ssrc);
      if (found == keyFrameRoutes.end()) return;
      route = found->second;
    }
    route();
  }

  // Runs `fn` on the main thread if the peer still lives then.
  static void post(const std::weak_ptr<Shared>& weak, std::function<void(WebRtcPeer&)> fn) {
    // A queued call holds only a weak reference, so it does not keep Shared alive. The peer
    // pointer is checked as well, because a handler on another thread may hold Shared for a moment
    // after the peer has cleared it.
    postToEventLoop([weak, fn = std::move(fn)] {
      if (auto shared = weak.lock(); shared && shared->peer) fn(*shared->peer);
    });
  }
};

namespace {

using Weak = std::weak_ptr<WebRtcPeer::Shared>;

// Heap state of one engine promise.
struct PromiseCall {
  Weak weak;
  GstElement* webrtc = nullptr;
  // Only one of the two callbacks is set: descriptionCreated uses sdpDone, remoteDescriptionSet
  // uses boolDone.
  std::function<void(std::string)> sdpDone;
  std::function<void(bool)> boolDone;
  const char* field = nullptr;  // "offer" or "answer"
};

// Runs when the promise is freed, which is why both handlers below drop their promise reference
// last: `call` may be gone after that.
void deletePromiseCall(gpointer data) { delete static_cast<PromiseCall*>(data); }

// A created offer or answer: set it locally and report its text.
void descriptionCreated(GstPromise* promise, gpointer data) {
  auto* call = static_cast<PromiseCall*>(data);
  std::string text;
  // The handler is called once the promise is settled, so this does not block. A promise that was
  // interrupted or expired leaves the text empty, which the caller reads as failure.
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* description = nullptr;
    if (reply && gst_structure_has_field(reply, call->field))
      gst_structure_get(reply, call->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    if (description) {
      // Emitted before the text is posted, so the engine already has the request to set the
      // description when `done` runs.
      g_signal_emit_by_name(call->webrtc, "set-local-description", description, nullptr);
      gchar* sdp = gst_sdp_message_as_text(description->sdp);
      text = sdp;
      g_free(sdp);
      gst_webrtc_session_description_free(description);
    }
  }
  WebRtcPeer::Shared::post(call->weak, [done = call->sdpDone, text](WebRtcPeer&) { done(text); });
  gst_promise_unref(promise);  // the reference made with it
}

void remoteDescriptionSet(GstPromise* promise, gpointer data) {
  auto* call = static_cast<PromiseCall*>(data);
  bool ok = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
  if (ok) {
    const GstStructure* reply = gst_promise_get_reply(promise);
    // A promise can be replied to and still carry an error, so a reply alone is not success. A
    // reply without a structure counts as success.
    ok = !(reply && gst_structure_has_field(reply, "error"));
  }
  WebRtcPeer::Shared::post(call->weak, [done = call->boolDone, ok](WebRtcPeer&) { done(ok); });
  gst_promise_unref(promise);  // the reference made with it
}

void iceCandidateFound(GstElement*, guint mLineIndex, gchar* candidate, gpointer data) {
  if (!candidate || !*candidate) return;  // the end of gathering
  // The candidate is copied into a string because the signal's own text is only good for the
  // length of this call.
  WebRtcPeer::Shared::post(*static_cast<Weak*>(data), [mLineIndex, text = std::string(candidate)](WebRtcPeer& peer) {
    if (peer.onIceCandidate) peer.onIceCandidate(mLineIndex, text);
  });
}

// The connection's state joins ICE and DTLS: connected means both are up.
void connectionStateChanged(GstElement* webrtc, GParamSpec*, gpointer data) {
  GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(webrtc, "connection-state", &state, nullptr);
  // Stays empty for the new and connecting states, which are not reported.
  std::optional<bool> connected;
  if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
    connected = true;
  else if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED || state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED ||
           state == GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED)
    connected = false;
  if (!connected) return;
  WebRtcPeer::Shared::post(*static_cast<Weak*>(data), [value = *connected](WebRtcPeer& peer) {
    if (peer.onConnectedChanged) peer.onConnectedChanged(value);
  });
}

void padAdded(GstElement*, GstPad* pad, gpointer data) {
  // Sink pads requested in addSendPad raise this signal too; only source pads carry incoming
  // media.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  auto shared = static_cast<Weak*>(data)->lock();
  // The handler is set before the pipeline starts and never changes, so
  // reading it here, off the main thread, is safe.
  if (shared && shared->peer && shared->peer->onIncomingPad) shared->peer->onIncomingPad(pad);
}

void dataReceived(GstWebRTCDataChannel* channel, GBytes* bytes, gpointer data) {
  gchar* label = nullptr;
  g_object_get(channel, "label", &label, nullptr);
  gsize size = 0;
  const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // GLib gives a null pointer for an empty message. The explicit size keeps zero bytes inside a
  // binary message.
  std::string text(raw ? raw : "", raw ? size : 0);
  std::string name(label ? label : "");
  g_free(label);
  WebRtcPeer::Shared::post(*static_cast<Weak*>(data), [name, text](WebRtcPeer& peer) {
    if (peer.onData) peer.onData(name, text);
  });
}

// Sends the waiting messages in the order they came, then erases the entry so that later ones go
// out directly. Both the state handler and sendData may get here for one channel; whichever comes
// second finds no entry and does nothing. Main thread only, like `waiting`.
void flushChannel(WebRtcPeer::Shared& shared, GstWebRTCDataChannel* channel) {
  auto found = shared.waiting.find(channel);
  if (found == shared.waiting.end()) return;
  for (const auto& message : found->second) {
    GBytes* bytes = g_bytes_new(message.data(), message.size());
    gst_webrtc_data_channel_send_data_full(channel, bytes, nullptr);
    g_bytes_unref(bytes);
  }
  shared.waiting.erase(found);
}

void channelStateChanged(GstWebRTCDataChannel* channel, GParamSpec*, gpointer data) {
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
  g_object_get(channel, "ready-state", &state, nullptr);
  if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return;
  const Weak weak = *static_cast<Weak*>(data);
  // Posted because the state changes on one of the engine's threads, while `waiting` belongs to
  // the main thread.
  postToEventLoop([weak, channel] {
    if (auto shared = weak.lock()) flushChannel(*shared, channel);
  });
}

void remoteChannelOpened(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
  // Only channels the other side opened are listened to; those from createDataChannel just send.
  g_signal_connect(channel, "on-message-data", G_CALLBACK(dataReceived), data);
}

GstBusSyncReply busMessage(GstBus*, GstMessage* message, gpointer data) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    const Weak& weak = *static_cast<Weak*>(data);
    const auto shared = weak.lock();
    if (!shared) return GST_BUS_DROP;
    GstObject* source = GST_MESSAGE_SRC(message);
    // An error from webrtcbin or from anything nested in it, such as its ICE or DTLS elements, is
    // the connection's. One from elsewhere in the pipeline belongs to a media branch.
    const bool connection = source == GST_OBJECT(shared->webrtc) ||
                            gst_object_has_as_ancestor(source, GST_OBJECT(shared->webrtc));
    std::string element = GST_OBJECT_NAME(source);
    WebRtcPeer::Shared::post(weak, [element, connection](WebRtcPeer& peer) {
      if (peer.onError) peer.onError(element, connection);
    });
  }
  return GST_BUS_DROP;
}

// A peer that only talks over loopback has no router to open ports on; left
// on, every ICE agent starts a UPnP search whose listener takes the same
// port, and the second one in a process prints that the port is in use.
void skipPortMapping(GObject* iceAgent) {
  // Both properties are looked up before use, since GLib prints a warning for one the object does
  // not have.
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(iceAgent), "agent")) return;
  GObject* nice = nullptr;
  g_object_get(iceAgent, "agent", &nice, nullptr);
  if (!nice) return;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(nice), "upnp")) g_object_set(nice, "upnp", FALSE, nullptr);
  g_object_unref(nice);
}

// Every RTCP feedback message the session receives: picture loss
// indications name the SSRC they are for, full intra requests list theirs.
void feedbackReceived(GObject*, guint type, guint feedbackType, guint, guint mediaSsrc, GstBuffer* fci, gpointer data) {
  // Picture loss indications and full intra requests are both payload-specific feedback, so
  // transport feedback such as NACK is passed over.
  if (type != GST_RTCP_TYPE_PSFB) return;
  const auto shared = static_cast<Weak*>(data)->lock();
  if (!shared) return;
  if (feedbackType == GST_RTCP_PSFB_TYPE_PLI) {
    shared->keyFrameRequested(mediaSsrc);
  } else if (feedbackType == GST_RTCP_PSFB_TYPE_FIR && fci) {
    GstMapInfo map;
    if (!gst_buffer_map(fci, &map, GST_MAP_READ)) return;
    // Each entry takes 8 bytes and begins with the SSRC in network order. With 20 bytes, the
    // entries at 0 and 8 are read; the one at 16 would end at 24, so the incomplete tail is
    // skipped.
    for (gsize at = 0; at + 8 <= map.size; at += 8) shared->keyFrameRequested(GST_READ_UINT32_BE(map.data + at));
    gst_buffer_unmap(fci, &map);
  }
}

// The engine makes its RTP session once negotiated, inside its own bin.
void elementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
  GstElementFactory* factory = gst_element_get_factory(element);
  // The signal reports elements added at any depth of the pipeline, media branches included, so
  // they are told apart by factory name.
  if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "rtpsession") != 0) return;
  GObject* session = nullptr;
  g_object_get(element, "internal-session", &session, nullptr);
  if (!session) return;
  // The session's handler gets its own weak reference, freed with that handler, so it does not
  // depend on how long `data` lives.
  g_signal_connect_data(
      session, "on-feedback-rtcp", G_CALLBACK(feedbackReceived), new Weak(*static_cast<Weak*>(data)),
      [](gpointer weak, GClosure*) { delete static_cast<Weak*>(weak); }, GConnectFlags{});
  g_object_unref(session);
}

}  // namespace

WebRtcPeer::WebRtcPeer(const std::string& name, Options options) : shared_(std::make_shared<Shared>()) {
  ensureGstreamer();
  shared_->peer = this;
  pipeline_ = gst_pipeline_new(name.c_str());
  webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
  // Without the webrtcbin plugin the peer stays an empty pipeline, and start() returns false.
  if (!webrtc_) return;
  gst_bin_add(GST_BIN(pipeline_), webrtc_);
  shared_->webrtc = webrtc_;
  // All media share one transport, so there is one ICE and DTLS connection to set up instead of
  // one for each m-line.
  g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  if (options.stunServer) g_object_set(webrtc_, "stun-server", options.stunServer->c_str(), nullptr);
  for (const auto& turn : options.turnServers) {
    // The signal returns a boolean and needs a place to write it, though the result is not used.
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc_, "add-turn-server", turn.c_str(), &added);
  }
  if (options.loopbackOnly) {
    GObject* agent = nullptr;
    g_object_get(webrtc_, "ice-agent", &agent, nullptr);
    if (agent) {
      gboolean added = FALSE;
      // Once an address is named, the agent gathers on that one instead of on every interface.
      // This has to come before gathering starts.
      g_signal_emit_by_name(agent, "add-local-ip-address", "127.0.0.1", &added);
      skipPortMapping(agent);
      g_object_unref(agent);
    }
  }
  // Each signal handler gets its own weak reference, freed with the handler.
  auto weak = [this] { return new Weak(shared_); };
  auto free = [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); };
  g_signal_connect_data(webrtc_, "on-ice-candidate", G_CALLBACK(iceCandidateFound), weak(), free, GConnectFlags{});
  g_signal_connect_data(webrtc_, "notify::connection-state", G_CALLBACK(connectionStateChanged), weak(), free,
                        GConnectFlags{});
  g_signal_connect_data(webrtc_, "pad-added", G_CALLBACK(padAdded), weak(), free, GConnectFlags{});
  g_signal_connect_data(webrtc_, "on-data-channel", G_CALLBACK(remoteChannelOpened), weak(), free, GConnectFlags{});
  // Connected before the pipeline runs, so the RTP session is seen when negotiation creates it.
  g_signal_connect_data(pipeline_, "deep-element-added", G_CALLBACK(elementAdded), weak(), free, GConnectFlags{});
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
  // busMessage runs at once in the thread that posts the message, so it may touch the peer only
  // through a post.
  gst_bus_set_sync_handler(bus, busMessage, weak(), [](gpointer data) { delete static_cast<Weak*>(data); });
  gst_object_unref(bus);
}

WebRtcPeer::~WebRtcPeer() {
  // Cleared first, so that calls posted while the pipeline stops find no peer and do nothing.
  shared_->peer = nullptr;
  // Stopping joins every streaming thread, so no handler runs afterwards.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
  // Taking the handler off also frees the weak reference it was given.
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  for (GstWebRTCDataChannel* channel : shared_->channels) g_object_unref(channel);
  gst_object_unref(pipeline_);
}

bool WebRtcPeer::start() {
  if (!webrtc_) return false;
  // Anything but a failure counts as started, so the pipeline may still be on its way to PLAYING
  // when this returns.
  return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void WebRtcPeer::createOffer(std::function<void(std::string)> done) {
  // The promise owns `call` and frees it through deletePromiseCall. `done` runs later on the main
  // thread, and is dropped if the peer is gone by then.
  auto* call = new PromiseCall{shared_, webrtc_, std::move(done), {}, "offer"};
  GstPromise* promise = gst_promise_new_with_change_func(descriptionCreated, call, deletePromiseCall);
  g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
}

// An answer needs the other side's offer, so setRemoteDescription has to have reported success
// first.
void WebRtcPeer::createAnswer(std::function<void(std::string)> done) {
  auto* call = new PromiseCall{shared_, webrtc_, std::move(done), {}, "answer"};
  GstPromise* promise = gst_promise_new_with_change_func(descriptionCreated, call, deletePromiseCall);
  g_signal_emit_by_name(webrtc_, "create-answer", nullptr, promise);
}

void WebRtcPeer::setRemoteDescription(bool isOffer, const std::string& sdp, std::function<void(bool)> done) {
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) {
    // Text that does not parse is reported through the event loop too, so `done` does not run
    // inside this call.
    postToEventLoop([done = std::move(done)] { done(false); });
    return;
  }
  // Takes over `message`, so freeing the description at the end frees both.
  GstWebRTCSessionDescription* description =
      gst_webrtc_session_description_new(isOffer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
  auto* call = new PromiseCall{shared_, webrtc_, {}, std::move(done), nullptr};
  GstPromise* promise = gst_promise_new_with_change_func(remoteDescriptionSet, call, deletePromiseCall);
  g_signal_emit_by_name(webrtc_, "set-remote-description", description, promise);
  gst_webrtc_session_description_free(description);
}

void WebRtcPeer::addIceCandidate(unsigned mLineIndex, const std::string& candidate) {
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", mLineIndex, candidate.c_str());
}

// Gives nothing while the m-line has no transceiver, or has one whose media id is not settled yet.
std::optional<std::string> WebRtcPeer::mid(unsigned mLineIndex) const {
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_signal_emit_by_name(webrtc_, "get-transceiver", static_cast<gint>(mLineIndex), &transceiver);
  if (!transceiver) return std::nullopt;
  gchar* text = nullptr;
  g_object_get(transceiver, "mid", &text, nullptr);
  gst_object_unref(transceiver);
  if (!text) return std::nullopt;
  std::string out(text);
  g_free(text);
  return out;
}

bool WebRtcPeer::addSendPad(GstPad* source, GstCaps* caps, const std::optional<std::string>& msid,
                            GstWebRTCRTPTransceiver** transceiverOut) {
  GstPad* sink = gst_element_request_pad_simple(webrtc_, "sink_%u");
  if (!sink) return false;
  if (msid) g_object_set(sink, "msid", msid->c_str(), nullptr);
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(sink, "transceiver", &transceiver, nullptr);
  if (transceiver) {
    // Set before an offer is created, because the offer's direction and codecs are taken from the
    // transceiver.
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", caps,
                 nullptr);
    // Filled in before the link is tried, so the caller owns this reference even when the method
    // returns false.
    if (transceiverOut) *transceiverOut = GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(transceiver));
    gst_object_unref(transceiver);
  }
  const bool linked = gst_pad_link(source, sink) == GST_PAD_LINK_OK;
  gst_object_unref(sink);
  return linked;
}

void WebRtcPeer::routeKeyFrameRequests(std::uint32_t ssrc, std::function<void()> request) {
  std::lock_guard guard(shared_->routesMutex);
  // A second route for the same SSRC replaces the first.
  shared_->keyFrameRoutes[ssrc] = std::move(request);
}

// A request that has already copied its route still calls it after this returns, so whatever the
// route captures has to stay valid that long.
void WebRtcPeer::removeKeyFrameRoute(std::uint32_t ssrc) {
  std::lock_guard guard(shared_->routesMutex);
  shared_->keyFrameRoutes.erase(ssrc);
}

GstWebRTCDataChannel* WebRtcPeer::createDataChannel(const std::string& label, bool reliable) {
  // The reliable kind keeps order and resends by default. The other gives up both: a lost message
  // is not sent again and does not hold back later ones.
  GstStructure* config = reliable ? gst_structure_new("config", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr)
                                  : gst_structure_new("config", "ordered", G_TYPE_BOOLEAN, FALSE, "max-retransmits",
                                                      G_TYPE_INT, 0, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), config, &channel);
  gst_structure_free(config);
  if (!channel) return nullptr;
  // The empty entry marks the channel as not flushed yet. Without it, sendData would send at once
  // to a channel that is still connecting.
  shared_->waiting[channel];
  g_signal_connect_data(channel, "notify::ready-state", G_CALLBACK(channelStateChanged), new Weak(shared_),
                        [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); }, GConnectFlags{});
  // The reference from the signal is kept here until the peer is destroyed, so callers only borrow
  // the returned pointer and must not release it.
  shared_->channels.push_back(channel);
  return channel;
}

void WebRtcPeer::sendData(GstWebRTCDataChannel* channel, const std::string& bytes) {
  // createDataChannel may have returned null; a message for such a channel is dropped.
  if (!channel) return;
  if (auto found = shared_->waiting.find(channel); found != shared_->waiting.end()) {
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(channel, "ready-state", &state, nullptr);
    if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
      found->second.push_back(bytes);
      return;
    }
    // The channel is open but the posted flush has not run yet, so the waiting messages go first
    // to keep the order. With "a" and "b" waiting, sending "c" now puts out "a", "b", "c".
    flushChannel(*shared_, channel);
  }
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  gst_webrtc_data_channel_send_data_full(channel, data, nullptr);
  g_bytes_unref(data);
}

}  // namespace plimo::room
