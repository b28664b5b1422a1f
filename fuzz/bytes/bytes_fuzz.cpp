// Checks the byte-array fast path against the JSON reader on arbitrary message texts: when
// the fast path answers, the message must parse exactly when its rewritten rest parses, and
// decode to the same bytes or the same error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/dispatcher.hpp"
#include "host/bytes_arg.hpp"

namespace {

mokrel::Result<std::vector<uint8_t>> decode(const mokrel::Json& j) {
  return mokrel::decode_byte_array(j["args"]["bytes"]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ex = mokrel::extract_byte_array(text, {"args", "bytes"});
  if (!ex) return 0;
  auto whole = mokrel::Json::parse(text, nullptr, false);
  auto rest = mokrel::Json::parse(ex->rest, nullptr, false);
  if (whole.is_discarded() != rest.is_discarded()) std::abort();
  if (whole.is_discarded()) return 0;
  auto want = decode(whole);
  if (ex->bytes) {
    if (!want.ok() || *want != *ex->bytes) std::abort();
  } else {
    auto got = decode(rest);
    if (want.ok() || got.ok() || want.error() != got.error()) std::abort();
  }
  return 0;
}
