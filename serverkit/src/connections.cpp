/*
 * Limits how many connections and buffered bytes are held at once, and accepts sockets in a loop
 * that carries on after errors. Slots and byte budgets are counters: a slot returns itself when
 * released, while bytes must be given back by a call. The descriptor limit is the kind of figure
 * connection_cap turns into a cap, and accept_backoff paces the loop after failures.
 */
#include "serverkit/connections.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>

namespace serverkit {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::shared_ptr<ConnectionSlots> ConnectionSlots::make(std::size_t cap) {
  return std::make_shared<ConnectionSlots>(cap);
}

// The slot owns no memory: its deleter lowers the count when the last copy goes, and its hold on
// self keeps the counter alive until then.
ConnectionSlots::Slot ConnectionSlots::take() {
  if (open_ >= cap_) return nullptr;
  ++open_;
  auto self = shared_from_this();
  return Slot(static_cast<void*>(this), [self](void*) { --self->open_; });
}

std::shared_ptr<ByteBudget> ByteBudget::make(std::size_t cap) {
  return std::make_shared<ByteBudget>(cap);
}

bool ByteBudget::take(std::size_t n) {
  // Subtracting avoids the overflow held_ + n could have. With a cap of 100 and 70 held, 30 fits
  // and 31 is refused, leaving held_ unchanged.
  if (n > cap_ - held_) return false;
  held_ += n;
  return true;
}

void ByteBudget::give(std::size_t n) { held_ -= std::min(n, held_); }

std::size_t raise_descriptor_limit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
  if (r.rlim_cur < r.rlim_max) {
    rlimit raised = r;
    raised.rlim_cur = r.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  return r.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(1) << 20
                                     : static_cast<std::size_t>(r.rlim_cur);
}

std::size_t connection_cap(std::size_t descriptors) {
  constexpr std::size_t kReserve = 64, kMost = 8192, kLeast = 16;
  std::size_t room = descriptors > kReserve ? descriptors - kReserve : 0;
  return std::clamp(room, kLeast, kMost);
}

std::chrono::milliseconds accept_backoff(unsigned errors_in_a_row) {
  // The shift stops at 6: one error waits 25 ms, six wait 25 << 5 = 800, and seven give 1600, cut
  // to 1000.
  unsigned shift = std::min(errors_in_a_row == 0 ? 0u : errors_in_a_row - 1, 6u);
  return std::min(std::chrono::milliseconds(25 << shift), std::chrono::milliseconds(1000));
}

namespace {

struct AcceptLoop : std::enable_shared_from_this<AcceptLoop> {
  tcp::acceptor& acceptor;
  std::function<void(tcp::socket)> on_socket;
  asio::steady_timer timer;
  unsigned errors = 0;

  AcceptLoop(tcp::acceptor& a, std::function<void(tcp::socket)> f)
      : acceptor(a), on_socket(std::move(f)), timer(a.get_executor()) {}

  // The pending handler's self is what keeps the loop alive; the acceptor is only referenced, so
  // it must outlive the loop.
  void next() {
    acceptor.async_accept([self = shared_from_this()](boost::system::error_code ec, tcp::socket s) {
      if (!self->acceptor.is_open()) return;
      if (ec) {
        // Only the first error of a run is printed; the increment also makes that first wait 25
        // ms.
        if (self->errors++ == 0)
          std::printf("accept failed: %s; waiting before the next\n", ec.message().c_str());
        self->timer.expires_after(accept_backoff(self->errors));
        self->timer.async_wait([self](boost::system::error_code) {
          if (self->acceptor.is_open()) self->next();
        });
        return;
      }
      self->errors = 0;
      // An exception leaving here would skip next() and end accepting.
      try {
        self->on_socket(std::move(s));
      } catch (const std::exception& e) {
        std::printf("connection dropped: %s\n", e.what());
      }
      self->next();
    });
  }
};

}  // namespace

void accept_loop(tcp::acceptor& acceptor, std::function<void(tcp::socket)> on_socket) {
  std::make_shared<AcceptLoop>(acceptor, std::move(on_socket))->next();
}

}  // namespace serverkit
