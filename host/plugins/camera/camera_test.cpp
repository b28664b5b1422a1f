// The native camera receiver: the relay's ICE servers as the receiver takes them, the board
// of pictures the page asks for, and one receiver answering a GStreamer publisher on loopback
// until it shows pictures and lets every thread and socket go again.
#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <algorithm>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "plugins/camera/camera_peer_gst.hpp"
#include "plugins/camera/frame_board.hpp"
#include "plugins/camera/ice_uris.hpp"

using host::Json;
using namespace host::plugins;
using namespace std::chrono_literals;

TEST(IceUris, TakesTheFirstStunServerAndTurnServersWithCredentials) {
  struct Case {
    const char* servers;
    std::optional<std::string> stun;
    std::vector<std::string> turn;
  } const cases[] = {
      {R"([])", std::nullopt, {}},
      {R"("stun:x")", std::nullopt, {}},
      {R"([{"urls":"stun:stun.example.org:3478"},{"urls":"stun:second:1"}])",
       "stun://stun.example.org:3478",
       {}},
      {R"([{"urls":["stun:a:1","turn:t.example.org:3478?transport=udp"],"username":"u s","credential":"p@ss:w"}])",
       "stun://a:1",
       {"turn://u%20s:p%40ss%3Aw@t.example.org:3478?transport=udp"}},
      {R"([{"urls":"turns:t:5349"}])", std::nullopt, {}},  // a TURN server needs credentials
      {R"([{"urls":"turns:t:5349","username":"a","credential":"b"}])",
       std::nullopt,
       {"turns://a:b@t:5349"}},
      {R"([7,{"urls":"http://x"},{"urls":"stun:a b"},{"urls":"stun:a/b"},{"nourls":1},{"urls":"stun:ok:9"}])",
       "stun://ok:9",
       {}},
  };
  for (const auto& c : cases) {
    auto got = ice_uris(Json::parse(c.servers));
    EXPECT_EQ(got.stun, c.stun) << c.servers;
    EXPECT_EQ(got.turn, c.turn) << c.servers;
  }
}

TEST(FrameRequest, ReadsTheCameraAndTheFrameAfter) {
  EXPECT_EQ(parse_frame_request("3/0")->id, 3);
  EXPECT_EQ(parse_frame_request("12/77")->after, 77u);
  for (const char* bad :
       {"", "3", "3/", "/4", "0/1", "-1/2", "3/x", "3/1/2", "3/-1", "a/1", "3/1 "})
    EXPECT_FALSE(parse_frame_request(bad)) << bad;
}

TEST(FrameBoard, AnswersWithANewerFrameAtOnceOrWhenItComes) {
  FrameBoard b;
  std::vector<std::optional<uint64_t>> got;
  auto keep = [&](std::optional<Frame> f) {
    got.push_back(f ? std::optional(f->number) : std::nullopt);
  };
  b.wait(1, 0, keep);  // never opened
  EXPECT_EQ(got, (std::vector<std::optional<uint64_t>>{std::nullopt}));
  got.clear();
  b.open(1);
  b.wait(1, 0, keep);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(b.waiting(1), 1u);
  b.put(1, "a");
  EXPECT_EQ(got, (std::vector<std::optional<uint64_t>>{1}));
  b.put(1, "b");
  b.put(1, "c");
  b.wait(1, 1, keep);  // the newest, not the next
  EXPECT_EQ(got.back(), std::optional<uint64_t>(3));
  b.wait(1, 3, keep);
  b.wait(1, 3, keep);
  b.close(1);
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2], std::nullopt);
  EXPECT_EQ(got[3], std::nullopt);
  b.put(1, "late");  // a closed camera takes no more
  b.wait(1, 0, keep);
  EXPECT_EQ(got.back(), std::nullopt);
}

namespace {

size_t count_dir(const char* dir, const char* link_prefix) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!link_prefix) {
      ++n;
      continue;
    }
    std::error_code ec;
    auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target.string().rfind(link_prefix, 0) == 0) ++n;
  }
  return n;
}
// An address the ICE agent gathers on: it leaves loopback out.
bool has_lan_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i; i = i->ifa_next)
    if (i->ifa_addr && (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6) &&
        !(i->ifa_flags & IFF_LOOPBACK) && (i->ifa_flags & IFF_UP))
      found = true;
  freeifaddrs(list);
  return found;
}

size_t threads() { return count_dir("/proc/self/task", nullptr); }
std::string thread_names() {
  std::string out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(e.path() / "comm");
    std::string n;
    std::getline(in, n);
    out += n + " ";
  }
  return out;
}
size_t sockets() { return count_dir("/proc/self/fd", "socket:"); }

template <typename Pred>
bool wait_for(Pred p, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (p()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return p();
}

// A publisher as a player's camera page is one: it offers moving video and trickles its
// candidates; what it says goes to `out`, what it is told comes through its methods.
struct Publisher {
  GstElement* pipe = nullptr;
  GstElement* webrtc = nullptr;
  std::mutex mu;
  std::optional<std::string> offer;
  std::vector<Json> candidates;
  std::string state;

  Publisher() {
    pipe = gst_parse_launch(
        "videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1 "
        "! "
        "vp8enc deadline=1 ! rtpvp8pay ! "
        "application/x-rtp,media=video,encoding-name=VP8,payload=96 ! "
        "webrtcbin name=w bundle-policy=max-bundle",
        nullptr);
    webrtc = gst_bin_get_by_name(GST_BIN(pipe), "w");
    g_signal_connect(
        webrtc, "on-negotiation-needed", G_CALLBACK(+[](GstElement* w, gpointer d) {
          auto* self = static_cast<Publisher*>(d);
          GstPromise* p = gst_promise_new_with_change_func(
              +[](GstPromise* p, gpointer d) {
                auto* self = static_cast<Publisher*>(d);
                const GstStructure* r = gst_promise_get_reply(p);
                GstWebRTCSessionDescription* offer = nullptr;
                gst_structure_get(r, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
                g_signal_emit_by_name(self->webrtc, "set-local-description", offer, nullptr);
                gchar* text = gst_sdp_message_as_text(offer->sdp);
                {
                  std::lock_guard lock(self->mu);
                  self->offer = text;
                }
                g_free(text);
                gst_webrtc_session_description_free(offer);
                gst_promise_unref(p);
              },
              self, nullptr);
          g_signal_emit_by_name(w, "create-offer", nullptr, p);
        }),
        this);
    g_signal_connect(webrtc, "on-ice-candidate",
                     G_CALLBACK(+[](GstElement*, guint mline, gchar* c, gpointer d) {
                       auto* self = static_cast<Publisher*>(d);
                       std::lock_guard lock(self->mu);
                       self->candidates.push_back(Json{{"candidate", c}, {"sdpMLineIndex", mline}});
                     }),
                     this);
    gst_element_set_state(pipe, GST_STATE_PLAYING);
  }
  ~Publisher() {
    gst_element_set_state(pipe, GST_STATE_NULL);
    gst_object_unref(webrtc);
    gst_object_unref(pipe);
  }
  void answer(const std::string& sdp) {
    GstSDPMessage* m = nullptr;
    gst_sdp_message_new_from_text(sdp.c_str(), &m);
    auto* d = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, m);
    g_signal_emit_by_name(webrtc, "set-remote-description", d, nullptr);
    gst_webrtc_session_description_free(d);
  }
  void candidate(const Json& c) {
    g_signal_emit_by_name(webrtc, "add-ice-candidate", c["sdpMLineIndex"].get<unsigned>(),
                          c["candidate"].get<std::string>().c_str());
  }
};

}  // namespace

TEST(CameraPeer, AnswersAnOfferShowsPicturesAndLetsEverythingGo) {
  ASSERT_TRUE(CameraPeer::init_gstreamer());
  if (!has_lan_address())
    GTEST_SKIP() << "no network address but loopback: ICE has nothing to gather on";
  // GStreamer's own threads of the process (its clock) are there before the receiver comes.
  {
    Publisher warm;
    std::this_thread::sleep_for(200ms);
  }
  std::this_thread::sleep_for(500ms);
  const size_t threads_before = threads(), sockets_before = sockets();
  {
    Publisher pub;
    std::mutex mu;
    std::vector<Json> ours;
    std::vector<std::string> states;
    int pictures = 0;
    std::string last_jpeg;
    CameraPeerEvents ev;
    ev.candidate = [&](Json c) {
      std::lock_guard lock(mu);
      ours.push_back(std::move(c));
    };
    ev.state = [&](std::string s) {
      std::lock_guard lock(mu);
      states.push_back(std::move(s));
    };
    ev.frame = [&](std::string jpeg) {
      std::lock_guard lock(mu);
      ++pictures;
      last_jpeg = std::move(jpeg);
    };
    auto peer = CameraPeer::open(IceUris{}, CameraPicture{}, ev);
    ASSERT_TRUE(peer) << peer.error();
    ASSERT_TRUE(wait_for(
        [&] {
          std::lock_guard l(pub.mu);
          return pub.offer.has_value();
        },
        10s));
    std::promise<mokrel::Status> remote;
    (*peer)->set_remote(Json{{"type", "offer"}, {"sdp", *pub.offer}},
                        [&](mokrel::Status s) { remote.set_value(std::move(s)); });
    auto rs = remote.get_future().get();
    ASSERT_TRUE(rs) << rs.error();
    std::promise<mokrel::Result<Json>> answered;
    (*peer)->create_answer([&](mokrel::Result<Json> a) { answered.set_value(std::move(a)); });
    auto answer = answered.get_future().get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["type"], "answer");
    std::promise<mokrel::Status> local;
    (*peer)->set_local(*answer, [&](mokrel::Status s) { local.set_value(std::move(s)); });
    ASSERT_TRUE(local.get_future().get());
    pub.answer((*answer)["sdp"].get<std::string>());
    // Candidates both ways, as the relay carries them, until pictures come.
    size_t theirs_sent = 0, ours_sent = 0;
    ASSERT_TRUE(wait_for(
        [&] {
          std::vector<Json> theirs, mine;
          {
            std::lock_guard l(pub.mu);
            theirs.assign(pub.candidates.begin() + static_cast<long>(theirs_sent),
                          pub.candidates.end());
            theirs_sent = pub.candidates.size();
          }
          {
            std::lock_guard l(mu);
            mine.assign(ours.begin() + static_cast<long>(ours_sent), ours.end());
            ours_sent = ours.size();
          }
          for (auto& c : theirs) EXPECT_TRUE((*peer)->add_candidate(c));
          for (auto& c : mine) pub.candidate(c);
          std::lock_guard l(mu);
          return pictures >= 40;
        },
        30s));
    {
      std::lock_guard l(mu);
      EXPECT_EQ(std::count(states.begin(), states.end(), "connected"), 1);
      ASSERT_GE(last_jpeg.size(), 4u);
      EXPECT_EQ(static_cast<unsigned char>(last_jpeg[0]), 0xFF);  // a JPEG
      EXPECT_EQ(static_cast<unsigned char>(last_jpeg[1]), 0xD8);
    }
    // A second answer, one it never asked for, is refused.
    std::promise<mokrel::Status> foreign;
    (*peer)->set_remote(Json{{"type", "answer"}, {"sdp", (*answer)["sdp"]}},
                        [&](mokrel::Status s) { foreign.set_value(std::move(s)); });
    EXPECT_FALSE(foreign.get_future().get());
    // Broken descriptions and candidates are refused in words.
    std::promise<mokrel::Status> broken;
    (*peer)->set_remote(Json{{"type", "offer"}},
                        [&](mokrel::Status s) { broken.set_value(std::move(s)); });
    EXPECT_FALSE(broken.get_future().get());
    EXPECT_FALSE((*peer)->add_candidate(Json{{"sdpMLineIndex", 0}}));
    EXPECT_TRUE((*peer)->add_candidate(Json{{"candidate", ""}}));  // the end of candidates
    peer->reset();
  }
  // GLib's pools keep idle threads a while before they end.
  EXPECT_TRUE(wait_for([&] { return threads() <= threads_before; }, 40s))
      << threads() << " threads, " << threads_before << " before: " << thread_names();
  EXPECT_TRUE(wait_for([&] { return sockets() <= sockets_before; }, 10s))
      << sockets() << " sockets, " << sockets_before << " before";
}
