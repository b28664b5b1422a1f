// Answering a page call from a plugin core's result.
#pragma once

#include <memory>

#include "host/reply.hpp"
#include "base/result.hpp"

namespace host::plugins {

inline void answer(Reply& reply, const mokrel::Result<Json>& r) {
  if (r.ok())
    reply.resolve(r.value());
  else
    reply.reject(r.failure());
}

// Replies are move-only; jobs held in std::function need a copyable handle.
inline std::shared_ptr<Reply> share(Reply reply) {
  return std::make_shared<Reply>(std::move(reply));
}

}  // namespace host::plugins
