// The answer to one call from the page. Exactly one of resolve/reject takes effect; a reply
// dropped unanswered rejects, so no promise on the page is left hanging. Safe to answer
// from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error_json.hpp"
#include "base/result.hpp"
#include "host/json.hpp"

namespace host {

class Reply {
 public:
  using Sink = std::function<void(bool ok, std::string json)>;
  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::make_shared<Sink>(std::move(sink))) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& o) noexcept {
    if (this != &o) {
      drop();
      sink_ = std::move(o.sink_);
    }
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { drop(); }

  void resolve(const Json& value) { send(true, dump(value)); }
  void reject(const std::string& text) { send(false, dump(Json(text))); }
  // An error with a code goes as {"error", "code", "values"}, one without as its text alone.
  void reject(const mokrel::Error& e) {
    send(false, dump(e.code.empty() ? Json(e.text) : mokrel::error_json(e)));
  }
  bool answered() const { return !sink_; }

 private:
  static std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  void send(bool ok, std::string json) {
    if (!sink_) return;
    auto s = std::move(sink_);
    (*s)(ok, std::move(json));
  }
  void drop() {
    if (sink_) reject("the call was dropped without an answer");
  }
  std::shared_ptr<Sink> sink_;
};

}  // namespace host
