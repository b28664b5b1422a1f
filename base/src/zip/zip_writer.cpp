/*
 * Builds a zip archive front to back without seeking: each entry is deflated whole in memory, so
 * its CRC and sizes are known before its local header goes out, and the central directory follows
 * at the end. Callers pair start_entry with write_entry for each file, then call finish; until
 * then the file has no directory and gathered bytes may be unwritten. A running offset ties the
 * parts together, giving the directory the position of each local header. Zip64 fields appear just
 * where a size, offset or count outgrows its classic field.
 */
#include "base/zip/zip_writer.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"
#include "base/zip/zip_reader.hpp"

namespace mokrel::zip {
namespace {

// Also the zip marker for "the real value is in the Zip64 field", so a value equal to it must go
// to Zip64 too: hence >= in the checks below.
constexpr uint32_t k32 = 0xFFFFFFFF;

// Zip fields are little-endian whatever the host's order: 0x0800 goes out as 00 08.
void put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v & 0xFFFF));
  put16(b, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& b, uint64_t v) {
  put32(b, static_cast<uint32_t>(v & k32));
  put32(b, static_cast<uint32_t>(v >> 32));
}

// Decides the UTF-8 name flag. The cast matters where char is signed: a byte such as 0xC3 would be
// negative and never reach 0x80.
bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

struct Record {
  std::string name;
  uint32_t crc = 0;
  uint64_t csize = 0, usize = 0, offset = 0;
};

// One deflate stream reused for every entry of an archive.
class Deflater {
 public:
  // Window bits of -15 give raw deflate, without the zlib header and trailer that a zip entry must
  // not have. A failure is kept in ok_ for run to report.
  Deflater() { ok_ = deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ok_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  Result<std::vector<uint8_t>> run(std::span<const uint8_t> data) {
    if (!ok_) return err("deflate init failed");
    deflateReset(&z_);
    // zlib counts input and output in uInt, so both are handed over in pieces of at most 1 GiB.
    constexpr size_t kChunk = size_t{1} << 30;
    std::vector<uint8_t> out(deflateBound(&z_, static_cast<uLong>(std::min(data.size(), kChunk))) +
                             64);
    size_t in_pos = 0, out_pos = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z_.avail_in == 0) {
        size_t n = std::min(data.size() - in_pos, kChunk);
        z_.next_in = const_cast<Bytef*>(data.data() + in_pos);
        z_.avail_in = static_cast<uInt>(n);
        in_pos += n;
      }
      // The first size is a bound for one piece only, so the buffer grows whenever less than 64
      // KiB is left.
      if (out.size() - out_pos < 65536) out.resize(out.size() * 2 + 65536);
      z_.next_out = out.data() + out_pos;
      size_t room = std::min(out.size() - out_pos, kChunk);
      z_.avail_out = static_cast<uInt>(room);
      // Z_FINISH applies once the last input is handed over and is repeated until Z_STREAM_END.
      // Empty input gets it on the first pass and still yields a short valid stream.
      rc = deflate(&z_, in_pos == data.size() ? Z_FINISH : Z_NO_FLUSH);
      out_pos += room - z_.avail_out;
      // Z_BUF_ERROR means a call could make no progress, not that the stream is broken, so the
      // loop goes on.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return err("deflate failed");
    }
    out.resize(out_pos);
    return out;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

}  // namespace

DosTime dos_time_of(std::time_t utc_seconds) {
  using namespace std::chrono;
  sys_seconds at{seconds(utc_seconds)};
  auto day = floor<days>(at);
  year_month_day ymd{day};
  hh_mm_ss hms{at - day};
  int year = static_cast<int>(ymd.year());
  // The year has seven bits counted from 1980, so 2107 is the last; others get the default
  // DosTime.
  if (year < 1980 || year > 2107) return {};
  auto hour = static_cast<unsigned>(hms.hours().count());
  auto minute = static_cast<unsigned>(hms.minutes().count());
  auto second = static_cast<unsigned>(hms.seconds().count());
  DosTime t;
  // Seconds are stored in steps of two: 59 becomes 29, which reads back as 58.
  t.time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  t.date = static_cast<uint16_t>(((year - 1980) << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
                                 static_cast<unsigned>(ymd.day()));
  return t;
}

struct Writer::Impl {
  // Owned from create on; -1 once finish has taken it, which is how later calls know the archive
  // is done.
  int fd = -1;
  DosTime when;
  uint64_t offset = 0;
  std::vector<Record> records;
  std::unordered_set<std::string> names;
  std::optional<std::string> pending;
  Deflater deflater;
  std::string buffer;  // small writes are gathered; `offset` counts them already

  ~Impl() {
    if (fd >= 0) platform::close_fd(fd);
  }

  Status write_all(const void* p, size_t n) {
    constexpr size_t kFlushAt = size_t{1} << 20;
    offset += n;
    if (buffer.size() + n < kFlushAt) {
      buffer.append(static_cast<const char*>(p), n);
      return {};
    }
    // Gathered bytes must go first, or this block would land ahead of them and recorded offsets
    // would be wrong.
    if (auto st = flush(); !st) return st;
    return raw_write(p, n);
  }

  Status flush() {
    auto st = raw_write(buffer.data(), buffer.size());
    buffer.clear();
    return st;
  }

  Status raw_write(const void* p, size_t n) {
    if (int e = platform::write_all(fd, std::string_view(static_cast<const char*>(p), n)))
      return err(std::strerror(e));
    return {};
  }
};

Writer::Writer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr must be able to delete it. A
// moved-from Writer holds a null impl_ and must not be used.
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

Result<Writer> Writer::create(const std::filesystem::path& path, DosTime when) {
  auto fd = platform::open_write(path);
  if (!fd) return std::move(fd).take_error();
  auto impl = std::make_unique<Impl>();
  impl->fd = *fd;
  impl->when = when;
  return Writer(std::move(impl));
}

Status Writer::start_entry(std::string_view name) {
  if (name.empty()) return err("empty entry name");
  if (impl_->names.count(std::string(name)) != 0)
    return err(fmt::format("duplicate entry name: {}", name));
  // The name is taken from here on, even if write_entry later fails.
  impl_->names.insert(std::string(name));
  impl_->pending = std::string(name);
  return {};
}

Status Writer::write_entry(std::span<const uint8_t> data) {
  if (!impl_->pending) return err("no entry started");
  if (impl_->fd < 0) return err("archive already finished");
  Record r;
  r.name = std::move(*impl_->pending);
  impl_->pending.reset();
  r.crc = crc32(data);
  r.usize = data.size();
  auto packed = impl_->deflater.run(data);
  if (!packed) return std::move(packed).take_error();
  r.csize = packed->size();
  // Taken before the header is written, so it points at the local header and not at the data.
  r.offset = impl_->offset;

  bool z64 = r.usize >= k32 || r.csize >= k32;
  std::string h;
  put32(h, 0x04034b50);
  put16(h, z64 ? 45 : 20);
  put16(h, is_ascii(r.name) ? 0 : 0x0800);
  put16(h, 8);
  put16(h, impl_->when.time);
  put16(h, impl_->when.date);
  put32(h, r.crc);
  put32(h, z64 ? k32 : static_cast<uint32_t>(r.csize));
  put32(h, z64 ? k32 : static_cast<uint32_t>(r.usize));
  put16(h, static_cast<uint16_t>(r.name.size()));
  put16(h, z64 ? 20 : 0);
  h += r.name;
  // The local field carries both sizes even if one would fit: a 4-byte head and two 8-byte values
  // make the 20 declared above.
  if (z64) {
    put16(h, 0x0001);
    put16(h, 16);
    put64(h, r.usize);
    put64(h, r.csize);
  }
  if (auto st = impl_->write_all(h.data(), h.size()); !st) return st;
  if (auto st = impl_->write_all(packed->data(), packed->size()); !st) return st;
  // Recorded only after both writes succeed, so the directory never lists an entry whose write
  // failed.
  impl_->records.push_back(std::move(r));
  return {};
}

Status Writer::finish() {
  if (impl_->fd < 0) return err("archive already finished");
  std::string cd;
  for (const auto& r : impl_->records) {
    bool big_u = r.usize >= k32, big_c = r.csize >= k32, big_o = r.offset >= k32;
    bool z64 = big_u || big_c || big_o;
    // Unlike the local header, this field holds only the values that overflow. A small entry
    // starting at 5 GiB has extra = 8, a total length of 12, and just the offset inside.
    uint16_t extra = static_cast<uint16_t>((big_u ? 8 : 0) + (big_c ? 8 : 0) + (big_o ? 8 : 0));
    put32(cd, 0x02014b50);
    put16(cd, static_cast<uint16_t>((3 << 8) | (z64 ? 45 : 20)));
    put16(cd, z64 ? 45 : 20);
    put16(cd, is_ascii(r.name) ? 0 : 0x0800);
    put16(cd, 8);
    put16(cd, impl_->when.time);
    put16(cd, impl_->when.date);
    put32(cd, r.crc);
    put32(cd, big_c ? k32 : static_cast<uint32_t>(r.csize));
    put32(cd, big_u ? k32 : static_cast<uint32_t>(r.usize));
    put16(cd, static_cast<uint16_t>(r.name.size()));
    put16(cd, z64 ? static_cast<uint16_t>(extra + 4) : 0);
    put16(cd, 0);  // comment
    put16(cd, 0);  // disk
    put16(cd, 0);  // internal attributes
    // The high half holds the Unix mode, a regular file with 0644, matching the Unix creator (3)
    // above.
    put32(cd, uint32_t{0100644} << 16);
    put32(cd, big_o ? k32 : static_cast<uint32_t>(r.offset));
    cd += r.name;
    if (z64) {
      put16(cd, 0x0001);
      put16(cd, extra);
      if (big_u) put64(cd, r.usize);
      if (big_c) put64(cd, r.csize);
      if (big_o) put64(cd, r.offset);
    }
  }
  uint64_t cd_offset = impl_->offset;
  uint64_t count = impl_->records.size();
  std::string tail;
  bool z64 = count >= 0xFFFF || cd_offset >= k32 || cd.size() >= k32;
  if (z64) {
    uint64_t eocd64 = cd_offset + cd.size();
    put32(tail, 0x06064b50);
    // Bytes that follow this size field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put64(tail, 44);
    put16(tail, (3 << 8) | 45);
    put16(tail, 45);
    put32(tail, 0);
    put32(tail, 0);
    put64(tail, count);
    put64(tail, count);
    put64(tail, cd.size());
    put64(tail, cd_offset);
    put32(tail, 0x07064b50);
    put32(tail, 0);
    put64(tail, eocd64);
    put32(tail, 1);
  }
  put32(tail, 0x06054b50);
  put16(tail, 0);
  put16(tail, 0);
  put16(tail, count >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(count));
  put16(tail, count >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(count));
  put32(tail, cd.size() >= k32 ? k32 : static_cast<uint32_t>(cd.size()));
  put32(tail, cd_offset >= k32 ? k32 : static_cast<uint32_t>(cd_offset));
  put16(tail, 0);
  // Joined only now, since the end records above needed the directory's size without them.
  cd += tail;
  if (auto st = impl_->write_all(cd.data(), cd.size()); !st) return st;
  if (auto st = impl_->flush(); !st) return st;
  if (int e = platform::sync_fd(impl_->fd)) return err(std::strerror(e));
  int fd = impl_->fd;
  // Cleared before closing, so the destructor can't close the descriptor again, even if this close
  // fails.
  impl_->fd = -1;
  if (int e = platform::close_fd(fd)) return err(std::strerror(e));
  return {};
}

}  // namespace mokrel::zip
