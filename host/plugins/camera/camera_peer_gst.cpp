/*
 * Receives a publisher's WebRTC stream through a GStreamer pipeline and hands its video on as JPEG
 * texts. open() builds and starts the pipeline; the caller then exchanges descriptions and
 * candidates through set_remote, create_answer, set_local and add_candidate. An incoming stream
 * runs from webrtcbin into its own decodebin, and the first video goes on through rate limit,
 * scaling and encoding to an appsink. Events are called on GStreamer's threads, which share one
 * Impl by raw pointer. The destructor therefore stops those threads before that Impl is freed.
 */
#include "plugins/camera/camera_peer_gst.hpp"

#include <gst/app/gstappsink.h>
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include <fmt/format.h>

namespace host::plugins {

using mokrel::err;
using mokrel::Result;
using mokrel::Status;

// Callbacks hold the plain address of this struct, so it must stay on the heap at one place;
// moving the unique_ptr that owns it leaves the address unchanged.
struct CameraPeer::Impl {
  // Picture settings and events are filled in before the pipeline starts and only read afterwards,
  // so the streaming threads use them without a lock.
  CameraPicture picture;
  CameraPeerEvents events;
  GstElement* pipeline = nullptr;
  // Borrowed once it is in the pipeline: the bin owns the element, and releasing the pipeline
  // releases it too.
  GstElement* webrtc = nullptr;
  // Set before the pipeline stops: what its threads still deliver goes nowhere.
  std::atomic<bool> closing{false};
  std::mutex link_mu;  // one incoming stream is wired at a time
  // Read and written under link_mu. Once true, further video streams go to a fakesink, so one
  // publisher yields one series of pictures.
  bool video_linked = false;
  // When the last picture went on to be scaled and encoded (the decoder's thread's alone).
  std::optional<std::chrono::steady_clock::time_point> last_kept;
};

namespace {

const char* state_name(GstWebRTCPeerConnectionState s) {
  switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
      return "new";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
      return "connecting";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
      return "connected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
      return "disconnected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
      return "failed";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
      return "closed";
  }
  return "new";
}

// What a webrtcbin promise answered: its reply, or its error in words.
Result<const GstStructure*> promise_reply(GstPromise* promise) {
  // The promise's change function calls this when the outcome is already settled, so the wait
  // returns at once. An interrupted or expired promise ends here as an error.
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
    return err("the receiver stopped before it answered");
  const GstStructure* reply = gst_promise_get_reply(promise);
  // A null reply without an error is a success: setting a description has nothing to return. The
  // returned structure belongs to the promise and must not be used after it.
  if (reply && gst_structure_has_field(reply, "error")) {
    GError* e = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &e, nullptr);
    std::string text = e ? e->message : "the receiver refused the description";
    if (e) g_error_free(e);
    return err(text);
  }
  return reply;
}

// A webrtcbin promise whose answer goes to `fn(promise)`, on webrtcbin's thread.
template <typename Fn>
GstPromise* promise_to(Fn fn) {
  // The callable lives on the heap because the answer comes after the calling method has returned.
  // The promise deletes it through the second lambda when its last reference goes.
  auto* held = new Fn(std::move(fn));
  return gst_promise_new_with_change_func(
      [](GstPromise* p, gpointer d) { (*static_cast<Fn*>(d))(p); }, held,
      [](gpointer d) { delete static_cast<Fn*>(d); });
}

// Turns the page's {type, sdp} object into a description that the caller must free. The shape is
// checked first, so a missing or non-text member gives an error rather than a JSON exception.
Result<GstWebRTCSessionDescription*> description_from(const Json& d) {
  if (!d.is_object() || !d.contains("type") || !d["type"].is_string() || !d.contains("sdp") ||
      !d["sdp"].is_string())
    return err("a description needs a type and an sdp text");
  std::string type = d["type"].get<std::string>();
  GstWebRTCSDPType t;
  if (type == "offer")
    t = GST_WEBRTC_SDP_TYPE_OFFER;
  else if (type == "answer")
    t = GST_WEBRTC_SDP_TYPE_ANSWER;
  else if (type == "pranswer")
    t = GST_WEBRTC_SDP_TYPE_PRANSWER;
  else if (type == "rollback")
    t = GST_WEBRTC_SDP_TYPE_ROLLBACK;
  else
    return err(fmt::format("unknown description type {}", type));
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(d["sdp"].get<std::string>().c_str(), &sdp) != GST_SDP_OK) {
    if (sdp) gst_sdp_message_free(sdp);
    return err("the sdp text cannot be read");
  }
  return gst_webrtc_session_description_new(t, sdp);  // takes the message
}

// Runs on the streaming thread for each encoded picture, so time spent in the frame event holds up
// the next one. The sample is pulled and released even while closing; only its delivery is
// skipped.
GstFlowReturn on_sample(GstAppSink* sink, gpointer d) {
  auto* impl = static_cast<CameraPeer::Impl*>(d);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  GstBuffer* buf = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (!impl->closing && buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
    // The bytes are copied out because the mapped memory is valid only until the unmap.
    std::string jpeg(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buf, &map);
    impl->events.frame(std::move(jpeg));
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// Pictures closer to the last one kept than the rate allows are dropped before they cost a
// scaling and an encoding.
GstPadProbeReturn thin_out(GstPad*, GstPadProbeInfo*, gpointer d) {
  auto* impl = static_cast<CameraPeer::Impl*>(d);
  auto now = std::chrono::steady_clock::now();
  // With max_rate 10 the gap is 100000 µs and the tolerance 12500, so a picture 87 ms after the
  // last kept one is dropped and one 88 ms after it passes. A rate of 0 or less counts as 1.
  auto gap = std::chrono::microseconds(1'000'000 / std::max(1, impl->picture.max_rate));
  // A little early still counts: the publisher's own clock is not ours.
  if (impl->last_kept && now - *impl->last_kept < gap - gap / 8) return GST_PAD_PROBE_DROP;
  // Moved only for a kept picture. If dropped ones counted too, a steady fast stream would never
  // get another picture through.
  impl->last_kept = now;
  return GST_PAD_PROBE_OK;
}

// The chain after the decoder: fewer pictures, scaled, as JPEG, into our sink.
GstElement* picture_chain(const CameraPicture& pic, CameraPeer::Impl* impl) {
  // Only the width is fixed; with square pixels the scaler picks the height that keeps the shape,
  // so 1920x1080 at width 640 becomes 640x360. The sink ignores the clock and holds one picture, a
  // newer one replacing it, so a slow reader gets the latest instead of a growing queue.
  std::string desc = fmt::format(
      "videoscale name=scale ! videoconvert ! "
      "video/x-raw,format=I420,width={},pixel-aspect-ratio=1/1 ! jpegenc quality={} ! "
      "appsink name=pictures sync=false max-buffers=1 drop=true",
      pic.width, pic.quality);
  GError* e = nullptr;
  // TRUE exposes the chain's open input as a pad of the bin named "sink", which on_decoded asks
  // for by that name.
  GstElement* bin = gst_parse_bin_from_description(desc.c_str(), TRUE, &e);
  if (!bin) {
    if (e) g_error_free(e);
    return nullptr;
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "pictures");
  GstAppSinkCallbacks cb{};
  cb.new_sample = on_sample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, impl, nullptr);
  gst_object_unref(sink);
  GstElement* scale = gst_bin_get_by_name(GST_BIN(bin), "scale");
  GstPad* in = gst_element_get_static_pad(scale, "sink");
  // The probe sits on the scaler's input, behind the decoder: the decoder needs every frame to
  // build the following ones, so thinning cannot happen earlier.
  gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, thin_out, impl, nullptr);
  gst_object_unref(in);
  gst_object_unref(scale);
  return bin;
}

// A decoded stream: video goes to the pictures, anything else is dropped.
void on_decoded(GstElement*, GstPad* pad, gpointer d) {
  auto* impl = static_cast<CameraPeer::Impl*>(d);
  if (impl->closing) return;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // A pad may have no settled caps yet; then what it could carry decides.
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const char* name = caps && gst_caps_get_size(caps) > 0
                         ? gst_structure_get_name(gst_caps_get_structure(caps, 0))
                         : "";
  // The name points into the caps, so it is compared before they are released.
  bool video = g_str_has_prefix(name, "video/x-raw");
  if (caps) gst_caps_unref(caps);
  std::lock_guard lock(impl->link_mu);
  GstElement* next = nullptr;
  if (video && !impl->video_linked) {
    next = picture_chain(impl->picture, impl);
    // Stays false when the chain could not be built, so a later video stream may still try.
    impl->video_linked = next != nullptr;
  }
  // Audio, further video and a failed chain end in a fakesink. A pad left unlinked would return a
  // not-linked error upstream and could stop the whole stream.
  if (!next) next = gst_element_factory_make("fakesink", nullptr);
  gst_bin_add(GST_BIN(impl->pipeline), next);
  gst_element_sync_state_with_parent(next);
  GstPad* sinkpad = gst_element_get_static_pad(next, "sink");
  gst_pad_link(pad, sinkpad);
  gst_object_unref(sinkpad);
}

// Sets a property the element has (a decoder of another kind may lack it).
void set_if_there(GstElement* e, const char* name, gboolean value) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(e), name))
    g_object_set(e, name, value, nullptr);
}

// A decoder that meets a lost or broken frame shows nothing broken and asks the publisher for
// a fresh key frame at once (sent as a picture-loss report), instead of waiting for the next
// one the publisher makes by itself, which may be minutes away.
void on_decoder_element(GstBin*, GstBin*, GstElement* e, gpointer) {
  set_if_there(e, "automatic-request-sync-points", TRUE);
  set_if_there(e, "discard-corrupted-frames", TRUE);
}

// Lost packets are asked for again.
void on_transceiver(GstElement*, GstWebRTCRTPTransceiver* t, gpointer) {
  g_object_set(t, "do-nack", TRUE, nullptr);
}

// A stream arrives from the publisher: a decoder of its own.
void on_incoming(GstElement*, GstPad* pad, gpointer d) {
  auto* impl = static_cast<CameraPeer::Impl*>(d);
  // webrtcbin announces sending pads through the same signal; only source pads carry media from
  // the publisher.
  if (impl->closing || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  GstElement* decode = gst_element_factory_make("decodebin", nullptr);
  // Both handlers are connected before the decoder starts and is linked, so no pad or inner
  // decoder it creates is missed.
  g_signal_connect(decode, "pad-added", G_CALLBACK(on_decoded), impl);
  g_signal_connect(decode, "deep-element-added", G_CALLBACK(on_decoder_element), nullptr);
  gst_bin_add(GST_BIN(impl->pipeline), decode);
  gst_element_sync_state_with_parent(decode);
  GstPad* sinkpad = gst_element_get_static_pad(decode, "sink");
  gst_pad_link(pad, sinkpad);
  gst_object_unref(sinkpad);
}

// Passes on a local candidate in the same member names that add_candidate reads. A null text is
// not forwarded.
void on_candidate(GstElement*, guint mline, gchar* candidate, gpointer d) {
  auto* impl = static_cast<CameraPeer::Impl*>(d);
  if (impl->closing || !candidate) return;
  impl->events.candidate(Json{{"candidate", candidate}, {"sdpMLineIndex", mline}});
}

void on_state(GstElement* webrtc, GParamSpec*, gpointer d) {
  auto* impl = static_cast<CameraPeer::Impl*>(d);
  if (impl->closing) return;
  GstWebRTCPeerConnectionState s = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  // The notification carries no value, so the state is read now; after quick changes the same
  // state may be reported twice.
  g_object_get(webrtc, "connection-state", &s, nullptr);
  impl->events.state(state_name(s));
}

// Every message of the pipeline is dropped where it is posted (nothing reads the bus); an
// error ends the connection. (A message dropped here is ours to release.)
GstBusSyncReply on_bus(GstBus*, GstMessage* m, gpointer d) {
  // Called on whichever thread posts the message. An error is reported with the same word as a
  // failed connection, so the listener handles both alike.
  auto* impl = static_cast<CameraPeer::Impl*>(d);
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR && !impl->closing) impl->events.state("failed");
  gst_message_unref(m);
  return GST_BUS_DROP;
}

}  // namespace

// Must succeed before open(). Looking the elements up here names a missing plugin in the error,
// instead of a general failure later.
Status CameraPeer::init_gstreamer() {
  GError* e = nullptr;
  if (!gst_init_check(nullptr, nullptr, &e)) {
    std::string text = e ? e->message : "GStreamer cannot start";
    if (e) g_error_free(e);
    return err(text);
  }
  for (const char* need : {"webrtcbin", "decodebin", "jpegenc", "videoscale", "appsink"}) {
    GstElementFactory* f = gst_element_factory_find(need);
    if (!f) return err(fmt::format("the GStreamer element {} is not installed", need));
    gst_object_unref(f);
  }
  return {};
}

CameraPeer::CameraPeer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<CameraPeer>> CameraPeer::open(const IceUris& ice, CameraPicture picture,
                                                     CameraPeerEvents events) {
  auto impl = std::make_unique<Impl>();
  impl->picture = picture;
  impl->events = std::move(events);
  impl->pipeline = gst_pipeline_new(nullptr);
  impl->webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (!impl->pipeline || !impl->webrtc) {
    // Neither element owns the other yet, so each is released by itself.
    if (impl->webrtc) gst_object_unref(impl->webrtc);
    if (impl->pipeline) gst_object_unref(impl->pipeline);
    impl->pipeline = impl->webrtc = nullptr;
    return err("the camera receiver cannot be made");
  }
  gst_bin_add(GST_BIN(impl->pipeline), impl->webrtc);
  // All media share one transport, so a single connection has to be negotiated.
  g_object_set(impl->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  if (ice.stun) g_object_set(impl->webrtc, "stun-server", ice.stun->c_str(), nullptr);
  for (const auto& turn : ice.turn) {
    gboolean added = FALSE;
    // The signal writes its return value to the last argument, so that must be passed. A refused
    // server is not an error: the connection goes on with the others.
    g_signal_emit_by_name(impl->webrtc, "add-turn-server", turn.c_str(), &added);
  }
  GstBus* bus = gst_element_get_bus(impl->pipeline);
  // The handler and signals are in place before the pipeline plays, so no early error, candidate
  // or stream goes unheard.
  gst_bus_set_sync_handler(bus, on_bus, impl.get(), nullptr);
  gst_object_unref(bus);
  g_signal_connect(impl->webrtc, "on-ice-candidate", G_CALLBACK(on_candidate), impl.get());
  g_signal_connect(impl->webrtc, "notify::connection-state", G_CALLBACK(on_state), impl.get());
  g_signal_connect(impl->webrtc, "pad-added", G_CALLBACK(on_incoming), impl.get());
  g_signal_connect(impl->webrtc, "on-new-transceiver", G_CALLBACK(on_transceiver), nullptr);
  if (gst_element_set_state(impl->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // Wrapping the half-started Impl in a peer lets the destructor do the whole teardown in its
    // usual order.
    std::unique_ptr<CameraPeer> gone(new CameraPeer(std::move(impl)));
    return err("the camera receiver does not start");
  }
  return std::unique_ptr<CameraPeer>(new CameraPeer(std::move(impl)));
}

// Must not run on one of the pipeline's own streaming threads: going to NULL waits for them to
// end. Once they have, nothing uses the Impl, which is freed after this body.
CameraPeer::~CameraPeer() {
  if (!impl_ || !impl_->pipeline) return;
  impl_->closing = true;
  g_signal_handlers_disconnect_by_data(impl_->webrtc, impl_.get());
  gst_element_set_state(impl_->pipeline, GST_STATE_NULL);
  GstBus* bus = gst_element_get_bus(impl_->pipeline);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(impl_->pipeline);
}

// An unreadable description is answered at once on the calling thread, anything else later on
// webrtcbin's thread, so `done` must cope with both.
void CameraPeer::set_remote(const Json& description, Done done) {
  auto desc = description_from(description);
  if (!desc) return done(err(desc.error()));
  GstPromise* p = promise_to([done = std::move(done)](GstPromise* promise) {
    auto r = promise_reply(promise);
    done(r ? Status{} : Status(err(r.error())));
  });
  g_signal_emit_by_name(impl_->webrtc, "set-remote-description", *desc, p);
  gst_promise_unref(p);
  // webrtcbin keeps its own copy of the description and its own reference to the promise, so ours
  // are released right after the emit.
  gst_webrtc_session_description_free(*desc);
}

void CameraPeer::set_local(const Json& description, Done done) {
  auto desc = description_from(description);
  if (!desc) return done(err(desc.error()));
  GstPromise* p = promise_to([done = std::move(done)](GstPromise* promise) {
    auto r = promise_reply(promise);
    done(r ? Status{} : Status(err(r.error())));
  });
  g_signal_emit_by_name(impl_->webrtc, "set-local-description", *desc, p);
  gst_promise_unref(p);
  gst_webrtc_session_description_free(*desc);
}

// Needs the publisher's offer set through set_remote first. The answer is only returned, not
// applied: the caller passes it to set_local.
void CameraPeer::create_answer(std::function<void(Result<Json>)> done) {
  GstPromise* p = promise_to([done = std::move(done)](GstPromise* promise) {
    auto r = promise_reply(promise);
    if (!r) return done(err(r.error()));
    // The structure hands out a copy, which is freed once its text is taken.
    GstWebRTCSessionDescription* answer = nullptr;
    if (!*r ||
        !gst_structure_get(*r, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr) ||
        !answer)
      return done(err("the receiver made no answer"));
    gchar* text = gst_sdp_message_as_text(answer->sdp);
    Json out{{"type", "answer"}, {"sdp", text ? text : ""}};
    g_free(text);
    gst_webrtc_session_description_free(answer);
    done(std::move(out));
  });
  g_signal_emit_by_name(impl_->webrtc, "create-answer", nullptr, p);
  gst_promise_unref(p);
}

// Success means the candidate was handed over, not that it works; no outcome is waited for.
Status CameraPeer::add_candidate(const Json& candidate) {
  if (!candidate.is_object() || !candidate.contains("candidate") ||
      !candidate["candidate"].is_string())
    return err("a candidate needs its candidate text");
  std::string text = candidate["candidate"].get<std::string>();
  if (text.empty()) return {};  // the end of the publisher's candidates
  unsigned mline = 0;
  if (candidate.contains("sdpMLineIndex") && candidate["sdpMLineIndex"].is_number_unsigned())
    mline = candidate["sdpMLineIndex"].get<unsigned>();
  g_signal_emit_by_name(impl_->webrtc, "add-ice-candidate", mline, text.c_str());
  return {};
}

}  // namespace host::plugins
