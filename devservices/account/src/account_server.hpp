// The account stand-in on 127.0.0.1: serverkit's sessions in front of AccountService, with
// the Host and Origin checks and CORS for the app origin.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <memory>

#include "account_service.hpp"
#include "base/result.hpp"

namespace account {

class AccountServer {
 public:
  AccountServer(boost::asio::io_context& ioc, AccountService& service);
  ~AccountServer();
  AccountServer(const AccountServer&) = delete;
  AccountServer& operator=(const AccountServer&) = delete;

  mokrel::Status start(std::uint16_t port);
  std::uint16_t port() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace account
