// A small inflater for Deflate64 ("enhanced deflate"): the deflate format with a 64 KiB
// window, length code 285 meaning 3 plus 16 extra bits, and distance codes 30 and 31.
// With `deflate64 = false` it decodes plain deflate, which lets tests check it against zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "base/zip/sink.hpp"

namespace mokrel::zip {

struct InflateResult {
  size_t consumed = 0;  // input bytes used, up to the end of the final block
  size_t produced = 0;  // bytes written to `out`
};

// Decodes one raw stream into `sink`, keeping only the window (64 KiB) and one chunk in
// memory. Gives the number of input bytes used, up to the end of the final block. Fails with
// "truncated data" when the input ends first, a text naming the fault in the stream, or the
// sink's own error.
Result<size_t> inflate_raw_to(std::span<const uint8_t> in, bool deflate64, const Sink& sink);

// Decodes one raw stream into `out`. Fails with "output larger than expected" when the
// stream would write past `out`, "truncated data" when the input ends first, or a text
// naming the fault in the stream.
Result<InflateResult> inflate_raw(std::span<const uint8_t> in, std::span<uint8_t> out,
                                  bool deflate64);

}  // namespace mokrel::zip
