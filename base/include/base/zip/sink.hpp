// Where decoded entry data goes: successive pieces in order. A failed status stops the
// decoding and comes back unchanged from the call that was feeding the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "base/result.hpp"

namespace mokrel::zip {

using Sink = std::function<Status(std::span<const uint8_t>)>;

// The decoders hand over at most this much at once (a whole small deflate entry excepted),
// so memory stays bounded whatever an entry unpacks to.
inline constexpr size_t kChunkBytes = size_t{256} << 10;

}  // namespace mokrel::zip
