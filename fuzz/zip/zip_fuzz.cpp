// Feeds arbitrary bytes to the zip reader as an archive, reading every entry, and to the
// Deflate64 inflater as a raw stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/zip/inflate64.hpp"
#include "base/zip/zip_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mokrel::zip;
  auto reader =
      Reader::open_memory(std::vector<uint8_t>(data, data + size), Limits{1000, uint64_t{4} << 20});
  if (reader.ok()) {
    for (size_t i = 0; i < reader->size(); ++i) {
      (void)safe_relative_path(reader->entries()[i].name);
      (void)reader->read(i);
    }
  }
  std::vector<uint8_t> out(1 << 16);
  for (bool d64 : {true, false}) (void)inflate_raw({data, size}, out, d64);
  return 0;
}
