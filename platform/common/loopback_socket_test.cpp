// The loopback sockets against the real system (Winsock under wine for the Windows build).
#include "platform/loopback_socket.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mokrel::platform {
namespace {

using namespace std::chrono_literals;

struct Pair {
  LoopbackSocket listener, client, server;
};

// A listener with one accepted connection.
Pair connected() {
  Pair p;
  auto l = listen_loopback(4);
  EXPECT_TRUE(l) << l.error();
  p.listener = std::move(l).value();
  auto port = p.listener.local_port();
  EXPECT_TRUE(port) << port.error();
  auto c = connect_loopback(*port);
  EXPECT_TRUE(c) << c.error();
  p.client = std::move(c).value();
  auto ready = p.listener.wait_readable(5s);
  EXPECT_TRUE(ready && *ready);
  auto s = p.listener.accept();
  EXPECT_TRUE(s && s->has_value());
  p.server = std::move(**s);
  return p;
}

std::string receive_text(const LoopbackSocket& s) {
  char buf[256];
  auto n = s.receive(buf, sizeof buf);
  return n ? std::string(buf, *n) : "<" + n.error() + ">";
}

TEST(LoopbackSocket, ListensOnAFreshPortAndCarriesBytesBothWays) {
  auto a = listen_loopback(4), b = listen_loopback(4);
  ASSERT_TRUE(a && b);
  auto pa = a->local_port(), pb = b->local_port();
  ASSERT_TRUE(pa && pb);
  EXPECT_NE(*pa, 0);
  EXPECT_NE(*pa, *pb);

  Pair p = connected();
  ASSERT_TRUE(p.server.valid());
  EXPECT_TRUE(p.client.send_all("GET /cb HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(receive_text(p.server), "GET /cb HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(p.server.send_all(std::string(100000, 'x')));
  std::string got;
  char buf[8192];
  while (got.size() < 100000) {
    auto n = p.client.receive(buf, sizeof buf);
    ASSERT_TRUE(n && *n > 0);
    got.append(buf, *n);
  }
  EXPECT_EQ(got, std::string(100000, 'x'));
  p.server.close();
  EXPECT_FALSE(p.server.valid());
  EXPECT_EQ(receive_text(p.client), "") << "the peer's close reads as zero bytes";
}

TEST(LoopbackSocket, WaitsAndTimeOuts) {
  auto l = listen_loopback(4);
  ASSERT_TRUE(l);
  // Nothing pending: the wait ends empty-handed and a non-blocking accept asks to retry.
  auto idle = l->wait_readable(50ms);
  ASSERT_TRUE(idle) << idle.error();
  EXPECT_FALSE(*idle);
  ASSERT_TRUE(l->set_blocking(false));
  auto none = l->accept();
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(l->set_blocking(true));

  // A connection that sends nothing: the read fails once its time-out passes.
  Pair p = connected();
  ASSERT_TRUE(p.server.set_receive_timeout(100ms));
  char buf[16];
  auto n = p.server.receive(buf, sizeof buf);
  ASSERT_FALSE(n);
  EXPECT_FALSE(n.error().empty());
}

TEST(LoopbackSocket, ClosedListenerRefusesConnections) {
  uint16_t port;
  {
    auto l = listen_loopback(4);
    ASSERT_TRUE(l);
    port = *l->local_port();
  }
  auto c = connect_loopback(port);
  ASSERT_FALSE(c);
  EXPECT_FALSE(c.error().empty());
}

// Another program on a port: one that listens but never accepts holds it as much as one that
// does; a closed port is free. The look is bounded either way.
TEST(LoopbackSocket, TakenPortsAreTold) {
  auto l = listen_loopback(1);
  ASSERT_TRUE(l);
  uint16_t port = *l->local_port();
  auto taken = loopback_port_taken(port, 200ms);
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_TRUE(*taken);
  // Nobody accepts: the looks themselves fill its queue, and the port still counts as taken.
  for (int i = 0; i < 6; ++i) {
    auto still = loopback_port_taken(port, 200ms);
    ASSERT_TRUE(still) << still.error();
    EXPECT_TRUE(*still) << i;
  }
  l->close();
  auto free_now = loopback_port_taken(port, 200ms);
  ASSERT_TRUE(free_now) << free_now.error();
  EXPECT_FALSE(*free_now);
}

}  // namespace
}  // namespace mokrel::platform
