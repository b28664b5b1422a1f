// How many connections a server holds and how it takes new ones: a cap per server and per
// route, an accept loop that waits after an error (a full descriptor table) instead of
// retrying at once, and the descriptor limit raised at start.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace serverkit {

// Counts open connections against a cap. A slot is given back when its last holder lets go.
class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  using Slot = std::shared_ptr<void>;
  static std::shared_ptr<ConnectionSlots> make(std::size_t cap);

  Slot take();  // empty when every slot is taken
  std::size_t open() const { return open_; }
  std::size_t cap() const { return cap_; }

  explicit ConnectionSlots(std::size_t cap) : cap_(cap) {}

 private:
  std::size_t cap_;
  std::size_t open_ = 0;
};

// Bytes that connections of a server hold together (messages in progress), against a cap, so
// that many peers each sending a part of a large message cannot add up to more. Used on the
// server's one thread.
class ByteBudget {
 public:
  static std::shared_ptr<ByteBudget> make(std::size_t cap);

  bool take(std::size_t n);  // false, taking nothing, when it would go over the cap
  void give(std::size_t n);
  std::size_t held() const { return held_; }
  std::size_t cap() const { return cap_; }

  explicit ByteBudget(std::size_t cap) : cap_(cap) {}

 private:
  std::size_t cap_;
  std::size_t held_ = 0;
};

// Raises the soft limit of open descriptors to the hard one; returns the soft limit then.
std::size_t raise_descriptor_limit();

// The connections a server may hold with `descriptors` open at most: a reserve is kept for
// files, the store and the listeners.
std::size_t connection_cap(std::size_t descriptors);

// The wait after the n-th accept error in a row (n from 1): it doubles up to a second.
std::chrono::milliseconds accept_backoff(unsigned errors_in_a_row);

// Accepts connections until the acceptor closes; after an error the next accept waits.
void accept_loop(boost::asio::ip::tcp::acceptor& acceptor,
                 std::function<void(boost::asio::ip::tcp::socket)> on_socket);

}  // namespace serverkit
