/*
 * Reads zip archives from a mapped file or a memory buffer. Opening builds an Impl and runs parse,
 * which turns the central directory into the entry list and name index; the data itself is not
 * touched until a read. read_to then locates an entry's bytes with payload, picks a decoder by
 * method and passes its output through a wrapper that checks size and CRC-32 before and after the
 * caller's sink sees it; read collects the same stream into a vector. safe_relative_path is
 * separate and turns an entry name into a path for extraction.
 */
#include "base/zip/zip_reader.hpp"

#include <bzlib.h>
#include <fmt/format.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include "base/error_codes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "platform/file_io.hpp"
#include "platform/path_utf8.hpp"
#include "base/utf8.hpp"
#include "base/zip/inflate64.hpp"

namespace mokrel::zip {
namespace {

constexpr uint32_t kEocdSig = 0x06054b50;
constexpr uint32_t kEocd64Sig = 0x06064b50;
constexpr uint32_t kEocd64LocSig = 0x07064b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;

// Little-endian reads, byte by byte, so p needs no alignment. They check no bounds: the caller
// must know that 2, 4 or 8 bytes are there.
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t rd64(const uint8_t* p) { return uint64_t{rd32(p)} | (uint64_t{rd32(p + 4)} << 32); }

// Indexed by the byte minus 0x80, since the lower half is plain ASCII. All values fit in 16 bits,
// which is what put_utf8 relies on.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Handles code points up to 0xFFFF only; there is no four-byte form. For example 0x00FC gives 0xC0
// | 3 = 0xC3, then 0x80 | 0x3C = 0xBC.
void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string from_cp437(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out.push_back(c);
    else
      put_utf8(out, kCp437High[b - 0x80]);
  }
  return out;
}

}  // namespace

// Start with 0 and pass the previous result back in to continue over further pieces, as read_to
// does.
uint32_t crc32(std::span<const uint8_t> data, uint32_t crc) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

// data and len describe the archive bytes, which live in either owned or map. Nothing may resize
// owned or replace map once data is set, or the pointer dangles.
struct Reader::Impl {
  std::vector<uint8_t> owned;
  std::optional<platform::MappedFile> map;
  const uint8_t* data = nullptr;
  size_t len = 0;
  Limits limits;
  std::vector<Entry> entries;
  // Maps a decoded name to its index in entries. When a name occurs twice the later record wins
  // here, while entries keeps both.
  std::unordered_map<std::string, size_t> by_name;

  Status parse();
  Result<std::span<const uint8_t>> payload(const Entry& e) const;
};

Status Reader::Impl::parse() {
  if (len < 22) return err("not a zip archive: no end of central directory");
  // The end record sits in the last 22 + 65535 bytes (its comment is at most 64 KiB).
  size_t lowest = len > 22 + 65535 ? len - 22 - 65535 : 0;
  size_t eocd = SIZE_MAX;
  // Searches backwards, so the record nearest the end wins. The test runs before the decrement:
  // with len 100, i starts at 79 and the body first sees 78, the place of a record without a
  // comment (78 + 22 = 100). The comment length must fit in the file, which rejects chance
  // signatures whose comment would run past the end.
  for (size_t i = len - 22 + 1; i-- > lowest;) {
    if (rd32(data + i) == kEocdSig && i + 22 + rd16(data + i + 20) <= len) {
      eocd = i;
      break;
    }
  }
  if (eocd == SIZE_MAX) return err("not a zip archive: no end of central directory");
  const uint8_t* e = data + eocd;
  uint64_t count = rd16(e + 10);
  uint64_t cd_size = rd32(e + 12);
  uint64_t cd_offset = rd32(e + 16);
  if (rd16(e + 4) != 0 || rd16(e + 6) != 0) return err("multi-disk archives are not supported");

  // The 20-byte Zip64 locator sits directly before the end record. When it is there, the 64-bit
  // values replace all three read above, whether or not those were saturated. z64 is compared with
  // len first so that len - z64 cannot wrap.
  if (eocd >= 20 && rd32(data + eocd - 20) == kEocd64LocSig) {
    uint64_t z64 = rd64(data + eocd - 20 + 8);
    if (z64 > len || len - z64 < 56 || rd32(data + z64) != kEocd64Sig)
      return err("invalid Zip64 end of central directory");
    const uint8_t* z = data + z64;
    count = rd64(z + 32);
    cd_size = rd64(z + 40);
    cd_offset = rd64(z + 48);
  }
  if (count > limits.max_entries)
    return err(codes::kZipTooManyEntries,
               fmt::format("too many entries: {} (limit {})", count, limits.max_entries),
               {{"max", std::to_string(limits.max_entries)}});
  // Written as a subtraction because cd_offset + cd_size could wrap with 64-bit values.
  if (cd_offset > len || cd_size > len - cd_offset)
    return err("truncated archive: central directory out of range");
  // Each central record takes at least 46 bytes, which bounds a lying count.
  if (count > cd_size / 46) return err("truncated archive: central directory too short");

  // Must stay behind the checks above: count comes from the archive, and only they bound this
  // allocation.
  entries.reserve(count);
  const uint8_t* p = data + cd_offset;
  const uint8_t* end = p + cd_size;
  uint64_t total = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (end - p < 46 || rd32(p) != kCentralSig)
      return err(fmt::format("invalid central directory record {}", i));
    Entry en;
    en.version_made_by = rd16(p + 4);
    en.flags = rd16(p + 8);
    en.method = rd16(p + 10);
    en.dos_time = rd16(p + 12);
    en.dos_date = rd16(p + 14);
    en.crc32 = rd32(p + 16);
    en.compressed_size = rd32(p + 20);
    en.size = rd32(p + 24);
    size_t name_len = rd16(p + 28), extra_len = rd16(p + 30), comment_len = rd16(p + 32);
    en.external_attrs = rd32(p + 38);
    en.local_header_offset = rd32(p + 42);
    if (static_cast<size_t>(end - p) < 46 + name_len + extra_len + comment_len)
      return err(fmt::format("invalid central directory record {}", i));
    std::string_view raw(reinterpret_cast<const char*>(p + 46), name_len);
    const uint8_t* x = p + 46 + name_len;
    const uint8_t* xend = x + extra_len;
    std::optional<std::string> unicode_name;
    // Walks the extra fields as id, size, body. A field that claims more than is left ends the
    // walk without an error, and the values found so far stand.
    while (xend - x >= 4) {
      uint16_t id = rd16(x), sz = rd16(x + 2);
      const uint8_t* f = x + 4;
      if (xend - f < sz) break;
      if (id == 0x0001) {
        const uint8_t* q = f;
        // A Zip64 field holds only the values whose 32-bit slot is saturated, packed together, so
        // q moves on only when one is taken. With a saturated size and offset but a compressed
        // size of 500, the first 8 bytes are the size and the next 8 the offset.
        auto take = [&](uint64_t& field) -> bool {
          if (field != 0xFFFFFFFF) return true;
          if (f + sz - q < 8) return false;
          field = rd64(q);
          q += 8;
          return true;
        };
        // The order of these calls is the order of the values in the field; swapping them would
        // mix up the numbers.
        if (!take(en.size) || !take(en.compressed_size) || !take(en.local_header_offset))
          return err(fmt::format("invalid Zip64 extra field in record {}", i));
      } else if (id == 0x7075 && sz >= 5 && f[0] == 1) {
        // The field carries a CRC of the header name it was made for. If a tool renamed the entry
        // without updating the field, the CRCs differ and the field is ignored.
        uint32_t want = rd32(f + 1);
        uint32_t have = libdeflate_crc32(0, raw.data(), raw.size());
        std::string name(reinterpret_cast<const char*>(f + 5), sz - 5);
        if (want == have && is_valid_utf8(name)) unicode_name = std::move(name);
      }
      x = f + sz;
    }
    // The sources of a name in order of trust: the UTF-8 flag, the Unicode extra field, valid
    // UTF-8 from a Unix host, then CP437. Only a flagged name with invalid UTF-8 fails the
    // archive; the others fall through to the next choice.
    if (en.flags & 0x0800) {
      if (!is_valid_utf8(raw)) return err(fmt::format("invalid UTF-8 name in record {}", i));
      en.name = std::string(raw);
    } else if (unicode_name) {
      en.name = *unicode_name;
    } else if ((en.version_made_by >> 8) == 3 && is_valid_utf8(raw)) {
      en.name = std::string(raw);  // Unix tools write the locale's bytes, UTF-8 these days
    } else {
      en.name = from_cp437(raw);
    }
    // en.size is tested alone first because a Zip64 size near 2^64 would make the sum wrap to a
    // small number. The "max" parameter is the limit in MiB rounded up, so 1,500,000 bytes is
    // reported as 2.
    if (en.size > limits.max_total_bytes || total + en.size > limits.max_total_bytes)
      return err(codes::kZipUnpacksTooLarge,
                 fmt::format("archive unpacks to more than {} bytes", limits.max_total_bytes),
                 {{"max", std::to_string((limits.max_total_bytes + (1u << 20) - 1) >> 20)}});
    total += en.size;
    by_name[en.name] = entries.size();
    entries.push_back(std::move(en));
    p += 46 + name_len + extra_len + comment_len;
  }
  return {};
}

// Finds where an entry's data starts. The name and extra lengths come from the local header, as
// they may differ from the central ones: at offset 0 with a 5-byte name and no extra field, data
// starts at 35. The compressed size comes from the central directory, because a streaming writer
// may leave it zero in the local header.
Result<std::span<const uint8_t>> Reader::Impl::payload(const Entry& e) const {
  uint64_t off = e.local_header_offset;
  if (off > len || len - off < 30 || rd32(data + off) != kLocalSig)
    return err(fmt::format("{}: invalid local header", e.name));
  uint64_t start = off + 30 + rd16(data + off + 26) + rd16(data + off + 28);
  if (start > len || len - start < e.compressed_size)
    return err(fmt::format("{}: truncated data", e.name));
  return std::span<const uint8_t>(data + start, e.compressed_size);
}

namespace {

// Each decoder hands its output to `out` in pieces of at most kChunkBytes (a whole small
// deflate entry excepted) and stops at the end of its stream; the caller checks the size.
// An error of `out` stops the decoder and is returned unchanged.

// Entries up to this size are inflated in one call, which is quicker; larger ones stream.
// A read through a mapped archive lets the pages it passed go after this much output.
constexpr uint64_t kReleaseEvery = uint64_t{8} << 20;

// Compared with the declared size, so it also caps the buffer that run_deflate allocates up front.
constexpr uint64_t kWholeDeflateBytes = uint64_t{4} << 20;

Status run_stored(std::span<const uint8_t> in, const Sink& out) {
  for (size_t at = 0; at < in.size(); at += kChunkBytes)
    if (auto st = out(in.subspan(at, std::min(kChunkBytes, in.size() - at))); !st) return st;
  return {};
}

Status run_deflate(std::span<const uint8_t> in, uint64_t declared, const Sink& out) {
  if (declared <= kWholeDeflateBytes) {
    std::vector<uint8_t> buf(declared);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (d == nullptr) return err("out of memory");
    size_t actual = 0;
    auto rc =
        libdeflate_deflate_decompress(d, in.data(), in.size(), buf.data(), buf.size(), &actual);
    libdeflate_free_decompressor(d);
    // Insufficient space means the stream holds more than was declared. As `actual` is passed, a
    // shorter stream still returns success, and read_to finds the difference when it compares
    // sizes.
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE || rc == LIBDEFLATE_SHORT_OUTPUT)
      return err("size mismatch");
    if (rc != LIBDEFLATE_SUCCESS) return err("invalid deflate data");
    return out(std::span<const uint8_t>(buf.data(), actual));
  }
  z_stream z{};
  // Negative window bits select raw deflate, since zip stores no zlib header; 15 allows the full
  // 32 KiB window.
  if (inflateInit2(&z, -15) != Z_OK) return err("deflate init failed");
  std::vector<uint8_t> buf(kChunkBytes);
  constexpr size_t kInStep = size_t{1} << 30;  // zlib counts its input in 32 bits
  size_t in_pos = 0;
  int rc = Z_OK;
  Status st;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && in_pos < in.size()) {
      size_t n = std::min(kInStep, in.size() - in_pos);
      z.next_in = const_cast<Bytef*>(in.data() + in_pos);
      z.avail_in = static_cast<uInt>(n);
      in_pos += n;
    }
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    size_t produced = buf.size() - z.avail_out;
    if (produced > 0) {
      st = out(std::span<const uint8_t>(buf.data(), produced));
      if (!st) break;
    }
    // Z_BUF_ERROR says no progress was possible. The output buffer is fresh on each turn, so with
    // all input handed over the stream must have stopped before its end.
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && in_pos == in.size()) {
      st = err("truncated data");
      break;
    }
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      st = err("invalid deflate data");
      break;
    }
  }
  // The loop leaves by break rather than return so that the zlib state is freed here on errors
  // too.
  inflateEnd(&z);
  return st;
}

Status run_bzip2(std::span<const uint8_t> in, const Sink& out) {
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return err("bzip2 init failed");
  constexpr size_t kInStep = size_t{1} << 30;
  std::vector<uint8_t> buf(kChunkBytes);
  size_t in_pos = 0;
  int rc = BZ_OK;
  Status st;
  while (rc == BZ_OK) {
    if (s.avail_in == 0 && in_pos < in.size()) {
      size_t n = std::min(kInStep, in.size() - in_pos);
      s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data() + in_pos));
      s.avail_in = static_cast<unsigned>(n);
      in_pos += n;
    }
    // Noted before the call, which may consume the last input. bzip2 can take in much of a block
    // before it produces anything, so an empty result means truncation only if there was no input
    // to give.
    bool input_left = s.avail_in != 0 || in_pos < in.size();
    s.next_out = reinterpret_cast<char*>(buf.data());
    s.avail_out = static_cast<unsigned>(buf.size());
    rc = BZ2_bzDecompress(&s);
    size_t produced = buf.size() - s.avail_out;
    if (produced > 0) {
      st = out(std::span<const uint8_t>(buf.data(), produced));
      if (!st) break;
    }
    if (rc == BZ_OK && produced == 0 && !input_left) {
      st = err("truncated data");
      break;
    }
  }
  BZ2_bzDecompressEnd(&s);
  // An error already in st, from the sink or from truncation, takes precedence over the library's
  // code.
  if (st && rc != BZ_OK && rc != BZ_STREAM_END)
    return err(fmt::format("bzip2 data error ({})", rc));
  return st;
}

// Runs an initialised liblzma decoder over the input. Without `need_end` the data may stop
// without an end marker (zip's LZMA entries need not carry one).
Status run_lzma(lzma_stream& s, std::span<const uint8_t> in, bool need_end, const Sink& out) {
  s.next_in = in.data();
  s.avail_in = in.size();
  std::vector<uint8_t> buf(kChunkBytes);
  lzma_ret rc = LZMA_OK;
  Status st;
  while (rc == LZMA_OK) {
    size_t before_in = s.avail_in;
    s.next_out = buf.data();
    s.avail_out = buf.size();
    // The whole input is handed over at once, so LZMA_FINISH is right from the first call.
    rc = lzma_code(&s, LZMA_FINISH);
    size_t produced = buf.size() - s.avail_out;
    if (produced > 0) {
      st = out(std::span<const uint8_t>(buf.data(), produced));
      if (!st) break;
    }
    // liblzma returns LZMA_OK the first time it makes no progress and LZMA_BUF_ERROR only the next
    // time, so a stall is recognised here by input and output both standing still.
    if (rc == LZMA_OK && produced == 0 && before_in == s.avail_in) {
      if (need_end) st = err("truncated data");
      break;
    }
  }
  // Frees the decoder set up by the caller, who must not use or end s afterwards.
  lzma_end(&s);
  if (!st || rc == LZMA_OK || rc == LZMA_STREAM_END) return st;
  // Without need_end, running dry counts as success here; whether the entry is complete is decided
  // by the size and CRC checks in read_to.
  if (rc == LZMA_BUF_ERROR) return need_end ? err("truncated data") : Status{};
  if (rc == LZMA_MEMLIMIT_ERROR || rc == LZMA_MEM_ERROR) return err("LZMA memory limit");
  return err(fmt::format("LZMA data error ({})", static_cast<int>(rc)));
}

Status run_zip_lzma(std::span<const uint8_t> in, uint64_t declared, const Sink& out) {
  // 2 bytes of encoder version, 2 bytes of property size, then the properties.
  if (in.size() < 4) return err("truncated data");
  // LZMA1 properties are always 5 bytes, so the compressed data starts at offset 9.
  size_t props = rd16(in.data() + 2);
  if (props != 5 || in.size() < 4 + props) return err("invalid LZMA header");
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, in.data() + 4, props) != LZMA_OK)
    return err("invalid LZMA properties");
  // liblzma allocated these options with malloc, so each path from here on has to free them.
  // dict_size comes from the archive and sets how much the decoder allocates: it is refused above
  // 1 GiB, and an entry declared as 100 bytes gets max(4096, 101) = 4096.
  auto* opts = static_cast<lzma_options_lzma*>(filters[0].options);
  if (opts->dict_size > (uint32_t{1} << 30)) {
    free(opts);
    return err("LZMA dictionary too large");
  }
  // The dictionary never needs to hold more than the entry itself (plus the byte that shows
  // a stream running long).
  if (declared < opts->dict_size)
    opts->dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<uint32_t>(declared + 1));
  lzma_stream s = LZMA_STREAM_INIT;
  lzma_ret rc = lzma_raw_decoder(&s, filters);
  free(opts);
  if (rc != LZMA_OK) return err("LZMA init failed");
  return run_lzma(s, in.subspan(4 + props), false, out);
}

Status run_xz(std::span<const uint8_t> in, const Sink& out) {
  lzma_stream s = LZMA_STREAM_INIT;
  // Lets the decoder use up to 2 GiB; a stream that needs more ends as "LZMA memory limit" in
  // run_lzma.
  if (lzma_stream_decoder(&s, uint64_t{1} << 31, 0) != LZMA_OK) return err("XZ init failed");
  return run_lzma(s, in, true, out);
}

Status run_zstd(std::span<const uint8_t> in, const Sink& out) {
  ZSTD_DCtx* d = ZSTD_createDCtx();
  if (d == nullptr) return err("zstd init failed");
  // Accepts windows up to 2^30 bytes (1 GiB), as written by zstd's long mode; the library's
  // default stops at 2^27.
  ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, 30);
  std::vector<uint8_t> buf(kChunkBytes);
  ZSTD_inBuffer ib{in.data(), in.size(), 0};
  size_t rc = 1;
  Status st;
  for (;;) {
    ZSTD_outBuffer ob{buf.data(), buf.size(), 0};
    size_t before_in = ib.pos;
    rc = ZSTD_decompressStream(d, &ob, &ib);
    if (ZSTD_isError(rc)) {
      st = err(fmt::format("zstd: {}", ZSTD_getErrorName(rc)));
      break;
    }
    if (ob.pos > 0) {
      st = out(std::span<const uint8_t>(buf.data(), ob.pos));
      if (!st) break;
    }
    // rc 0: a frame ended; further frames may follow in the same entry.
    if (rc == 0 && ib.pos == ib.size) break;
    // A full output buffer may mean that more is waiting inside the decoder, so the loop goes
    // round again. Only room left over after a call that had no input shows a truncated frame; an
    // empty entry body ends here as well.
    if (ob.pos < ob.size && ib.pos == ib.size && before_in == ib.pos) {
      st = err("truncated data");
      break;
    }
  }
  ZSTD_freeDCtx(d);
  return st;
}

}  // namespace

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr needs the complete Impl to destroy it. A moved-from Reader has
// no Impl, so it may only be assigned to or destroyed.
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

// The reference stays valid when the Reader is moved, as the Impl itself does not move; it ends
// with the Impl.
const std::vector<Entry>& Reader::entries() const { return impl_->entries; }

// Matches the decoded name exactly, case included; of duplicates it gives the last.
std::optional<size_t> Reader::find(std::string_view name) const {
  auto it = impl_->by_name.find(std::string(name));
  if (it == impl_->by_name.end()) return std::nullopt;
  return it->second;
}

namespace {
Result<std::unique_ptr<Reader::Impl>> parse_mapped(platform::MappedFile mapped, Limits limits) {
  auto impl = std::make_unique<Reader::Impl>();
  impl->limits = limits;
  impl->map = std::move(mapped);
  // Taken from the map in its final place, after the move, so that data belongs to the object the
  // Impl keeps.
  impl->data = impl->map->bytes().data();
  impl->len = impl->map->bytes().size();
  if (auto st = impl->parse(); !st) return std::move(st).take_error();
  return impl;
}
}  // namespace

Result<Reader> Reader::open_file(const std::filesystem::path& path, Limits limits) {
  auto mapped = platform::MappedFile::open(path);
  if (!mapped) return err(fmt::format("{}: {}", platform::path_to_utf8(path), mapped.error()));
  auto impl = parse_mapped(std::move(*mapped), limits);
  if (!impl) return std::move(impl).take_error();
  return Reader(std::move(*impl));
}

Result<Reader> Reader::open_descriptor(int fd, Limits limits) {
  auto mapped = platform::MappedFile::open_descriptor(fd);
  if (!mapped) return std::move(mapped).take_error();
  auto impl = parse_mapped(std::move(*mapped), limits);
  if (!impl) return std::move(impl).take_error();
  return Reader(std::move(*impl));
}

// Takes over the buffer, so the caller need not keep it alive. map stays empty, which turns the
// page release in read_to into nothing.
Result<Reader> Reader::open_memory(std::vector<uint8_t> bytes, Limits limits) {
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  impl->owned = std::move(bytes);
  impl->data = impl->owned.data();
  impl->len = impl->owned.size();
  if (auto st = impl->parse(); !st) return std::move(st).take_error();
  return Reader(std::move(impl));
}

// Looks only at the flags and the method, so it can be asked without reading data. A new method
// has to be added both here and to the switch in read_to.
Status readable(const Entry& e) {
  if (e.encrypted()) return err(fmt::format("{}: encrypted entries are not supported", e.name));
  switch (e.method) {
    case kStored:
    case kDeflate:
    case kDeflate64:
    case kBzip2:
    case kLzma:
    case kXz:
    case kZstd:
    case kZstdOld:
      return {};
    default:
      return err(fmt::format("{}: unsupported compression method {}", e.name, e.method));
  }
}

Status Reader::read_to(size_t index, const Sink& sink) const {
  if (index >= impl_->entries.size()) return err(fmt::format("no entry {}", index));
  const Entry& e = impl_->entries[index];
  if (auto st = readable(e); !st) return st;
  auto in = impl_->payload(e);
  if (!in) return std::move(in).take_error();
  // A mapped archive's pages the decoder has passed go again as it goes on (those it still
  // needs are read back from the file), so a large entry is never resident whole.
  const size_t in_at = static_cast<size_t>(in->data() - impl_->data);
  auto release_input = [&] {
    if (impl_->map) impl_->map->release(in_at, in->size());
  };

  // Counts and checks every piece before the sink sees it, so a stream that runs longer than
  // declared stops at the declared size, and the CRC is taken on the way.
  uint64_t produced = 0, released_at = 0;
  uint32_t crc = 0;
  std::optional<Error> sink_error;
  Sink counted = [&](std::span<const uint8_t> piece) -> Status {
    // produced never exceeds e.size, so the subtraction cannot wrap. With 100 declared and 90
    // produced, a piece of 20 fails because only 10 are left.
    if (e.size - produced < piece.size()) return err("size mismatch");
    produced += piece.size();
    crc = crc32(piece, crc);
    if (auto st = sink(piece); !st) {
      // Kept apart from decoder errors so that the sink's own error comes back unchanged, without
      // the entry name that fail puts in front.
      sink_error = Error{st.error()};
      return st;
    }
    if (produced - released_at >= kReleaseEvery) {
      released_at = produced;
      release_input();
    }
    return {};
  };
  Status st;
  switch (e.method) {
    case kStored:
      // Stored data is its own output, so unequal sizes are refused before the sink gets anything.
      if (e.compressed_size != e.size)
        st = err("size mismatch");
      else
        st = run_stored(*in, counted);
      break;
    case kDeflate:
      st = run_deflate(*in, e.size, counted);
      break;
    case kDeflate64: {
      auto r = inflate_raw_to(*in, true, counted);
      if (!r) st = std::move(r).take_error();
      break;
    }
    case kBzip2:
      st = run_bzip2(*in, counted);
      break;
    case kLzma:
      st = run_zip_lzma(*in, e.size, counted);
      break;
    case kXz:
      st = run_xz(*in, counted);
      break;
    case kZstd:
    case kZstdOld:
      st = run_zstd(*in, counted);
      break;
    default:
      st = err(fmt::format("unsupported compression method {}", e.method));
      break;
  }
  // Releases what was read since the last 8 MiB mark, and runs after failures too.
  release_input();
  if (sink_error) return std::move(*sink_error);
  auto fail = [&](const std::string& why) -> Error {
    return err(fmt::format("{}: {}", e.name, why));
  };
  if (!st) return fail(st.error());
  if (produced != e.size) return fail("size mismatch");
  // Can only be known at the end, when the sink has already received all the data. A caller must
  // therefore discard its output on failure, as read does with its vector and extract_all with its
  // tree.
  if (crc != e.crc32) return fail("CRC-32 mismatch");
  return {};
}

Result<std::vector<uint8_t>> Reader::read(size_t index, uint64_t max_bytes) const {
  // Checking the declared size is enough, since read_to never delivers more than that. An index
  // out of range passes through and gets its error from read_to.
  if (index < impl_->entries.size() && impl_->entries[index].size > max_bytes)
    return err(fmt::format("{}: larger than {} bytes", impl_->entries[index].name, max_bytes));
  std::vector<uint8_t> out;
  // The declared size is only a claim: grow with what arrives, from a modest start.
  if (index < impl_->entries.size())
    out.reserve(std::min<uint64_t>(impl_->entries[index].size, uint64_t{64} << 20));
  auto st = read_to(index, [&](std::span<const uint8_t> piece) -> Status {
    out.insert(out.end(), piece.begin(), piece.end());
    return {};
  });
  if (!st) return std::move(st).take_error();
  return out;
}

#ifdef _WIN32
bool windows_would_alter(std::string_view piece) {
  // piece must not be empty, as back() needs a character. Windows drops trailing dots and spaces,
  // so such a name would land elsewhere; a lone "." passes because the caller skips it.
  if (piece.back() == '.' || piece.back() == ' ') return piece != ".";
  // Device names count with any extension and with spaces before the dot: "nul .txt" becomes "nul
  // ", then "NUL", and is refused. "COM1.log" is refused too, while "COM0" is not.
  std::string base(piece.substr(0, piece.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}
#endif

// Splits at both slash kinds on every platform and drops empty and "." pieces, so "a/./b\c"
// becomes a/b/c. An absolute name or a ".." anywhere gives nullopt, even where the path would stay
// inside.
std::optional<std::filesystem::path> safe_relative_path(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.front() == '/' || name.front() == '\\') return std::nullopt;
  std::filesystem::path out;
  size_t start = 0;
  bool any = false;
  // start may equal the size after a trailing slash, which yields one empty piece that is skipped;
  // the next start is past the end and stops the loop.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view piece = name.substr(start, end - start);
    if (piece == "..") return std::nullopt;
    // On Windows a colon marks a drive or an alternate data stream. A NUL would cut the name short
    // in system calls, so the file created would differ from the name checked.
    if (piece.find(':') != std::string_view::npos || piece.find('\0') != std::string_view::npos)
      return std::nullopt;
#ifdef _WIN32
    if (!piece.empty() && windows_would_alter(piece)) return std::nullopt;
#endif
    if (!piece.empty() && piece != ".") {
      out /= platform::path_from_utf8(piece);
      any = true;
    }
    start = end + 1;
  }
  // A name such as "./" has no real component and would mean the destination directory itself.
  if (!any) return std::nullopt;
  return out;
}

}  // namespace mokrel::zip
