#include "base/zip/zip_reader.hpp"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>

#include "base/error_codes.hpp"
#include "base/zip/inflate64.hpp"
#include "zip_test_util.hpp"
#include "platform/file_io.hpp"
#include "test_support.hpp"
#include "platform/path_utf8.hpp"

namespace mokrel::zip {
namespace {

using namespace mokrel::zip::testing;
using mokrel::testing::TempDir;

// A small package with the shapes that matter: compressible text, noise that repeats at a
// distance beyond 32 KiB (Deflate64's far distance codes), a long run (its long length
// code), an empty file, nested folders, a non-ASCII name, and a file large enough that it
// streams through the decoders in many pieces, its matches reaching back across them.
std::map<std::string, std::vector<uint8_t>> sample_files() {
  std::map<std::string, std::vector<uint8_t>> f;
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + " of the readme\n";
  f["text/readme.txt"] = as_bytes(text);
  std::vector<uint8_t> noise(50000);
  uint32_t x = 12345;
  for (auto& b : noise) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  std::vector<uint8_t> twice = noise;
  twice.insert(twice.end(), noise.begin(), noise.end());
  f["bin/deep/noise.bin"] = twice;
  f["zeros.bin"] = std::vector<uint8_t>(200000, 0);
  std::vector<uint8_t> drift(noise.begin(), noise.begin() + 40000);
  while (drift.size() < (size_t{4} << 20) + 300000) {
    size_t at = drift.size() - 40000;
    for (size_t k = 0; k < 40000; ++k) {
      x = x * 1103515245u + 12345u;
      drift.push_back((x >> 24) < 3 ? static_cast<uint8_t>(x >> 16) : drift[at + k]);
    }
  }
  f["big/drift.bin"] = drift;
  f["empty.txt"] = {};
  f["na\xC3\xAFve.txt"] = as_bytes("caf\xC3\xA9\n");
  return f;
}

struct MethodCase {
  const char* label;
  uint16_t method;
  const char* tool;               // needed to make the archive
  std::vector<std::string> argv;  // run inside the source folder, writing ../pkg.zip
};

std::vector<MethodCase> method_cases() {
  return {
      {"stored", kStored, "zip", {"zip", "-q", "-r", "-0", "../pkg.zip", "."}},
      {"deflate", kDeflate, "zip", {"zip", "-q", "-r", "-6", "../pkg.zip", "."}},
      {"deflate64",
       kDeflate64,
       "7z",
       {"7z", "a", "-tzip", "-mm=Deflate64", "-mx=9", "../pkg.zip", "."}},
      {"bzip2", kBzip2, "7z", {"7z", "a", "-tzip", "-mm=BZip2", "../pkg.zip", "."}},
      {"lzma", kLzma, "7z", {"7z", "a", "-tzip", "-mm=LZMA", "../pkg.zip", "."}},
      {"xz", kXz, "7z", {"7z", "a", "-tzip", "-mm=XZ", "../pkg.zip", "."}},
  };
}

void write_tree(const fs::path& root, const std::map<std::string, std::vector<uint8_t>>& files) {
  for (const auto& [name, bytes] : files) write_bytes(root / name, bytes);
}

// Checks our extraction against the source files and against an oracle's extraction.
void check_against_oracle(const fs::path& work, const fs::path& zip, uint16_t method,
                          const std::map<std::string, std::vector<uint8_t>>& files) {
  auto reader = Reader::open_file(zip);
  ASSERT_TRUE(reader.ok()) << reader.error();
  bool saw_method = false;
  for (const auto& e : reader->entries())
    if (!e.is_dir() && e.size > 0 && e.method == method) saw_method = true;
  EXPECT_TRUE(saw_method) << "no entry used method " << method;

  ASSERT_TRUE(extract_all(*reader, work / "ours").ok());
  EXPECT_EQ(tree(work / "ours"), files);

  // The same through a descriptor closed once the archive is open (an upload's file).
  auto fd = mokrel::platform::open_read(zip);
  ASSERT_TRUE(fd.ok()) << fd.error();
  auto by_fd = Reader::open_descriptor(*fd);
  mokrel::platform::close_fd(*fd);
  ASSERT_TRUE(by_fd.ok()) << by_fd.error();
  ASSERT_TRUE(extract_all(*by_fd, work / "ours-fd").ok());
  EXPECT_EQ(tree(work / "ours-fd"), files);

  // libarchive does not read Deflate64; 7z stands in as the oracle there.
  fs::create_directories(work / "oracle");
  bool oracle_ran;
  if (method == kDeflate64) {
    if (!have_tool("7z")) return;
    oracle_ran = run_tool(work / "oracle", {"7z", "x", "-y", zip.string()});
  } else {
    if (!have_tool("bsdtar")) return;
    oracle_ran = run_tool(work / "oracle", {"bsdtar", "-xf", zip.string()});
  }
  ASSERT_TRUE(oracle_ran);
  EXPECT_EQ(tree(work / "ours"), tree(work / "oracle"));
}

TEST(ZipReader, ReadsEveryMethodLikeTheOracle) {
  auto files = sample_files();
  for (const auto& c : method_cases()) {
    SCOPED_TRACE(c.label);
    if (!have_tool(c.tool)) {
      GTEST_LOG_(WARNING) << "skipping " << c.label << ": " << c.tool << " is not installed";
      continue;
    }
    TempDir t;
    write_tree(t.path() / "src", files);
    ASSERT_TRUE(run_tool(t.path() / "src", c.argv));
    check_against_oracle(t.path(), t.path() / "pkg.zip", c.method, files);
  }
}

// Each codec's payload made by the library's own encoder, in an archive assembled by hand:
// shows the decoders on a system where no outside zip tool runs (the Windows lane).
std::vector<uint8_t> packed_by_library(uint16_t method, const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  switch (method) {
    case kBzip2: {
      auto cap = static_cast<unsigned>(in.size() + in.size() / 100 + 600);
      out.resize(cap);
      char none = 0;  // bzip2 refuses a null source, even an empty one
      char* src = in.empty() ? &none : const_cast<char*>(reinterpret_cast<const char*>(in.data()));
      EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &cap, src,
                                         static_cast<unsigned>(in.size()), 9, 0, 30),
                BZ_OK);
      out.resize(cap);
      break;
    }
    case kZstd: {
      out.resize(ZSTD_compressBound(in.size()));
      size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
      EXPECT_FALSE(ZSTD_isError(n));
      out.resize(n);
      break;
    }
    case kXz: {
      out.resize(lzma_stream_buffer_bound(in.size()));
      size_t pos = 0;
      EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(),
                                        out.data(), &pos, out.size()),
                LZMA_OK);
      out.resize(pos);
      break;
    }
    case kLzma: {
      // The zip form: encoder version, the size of the properties, the properties, then the
      // raw stream with its end marker.
      lzma_options_lzma opts{};
      lzma_lzma_preset(&opts, 6);
      lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
      uint8_t props[5];
      EXPECT_EQ(lzma_properties_encode(&filters[0], props), LZMA_OK);
      out = {9, 20, 5, 0, props[0], props[1], props[2], props[3], props[4]};
      size_t head = out.size(), pos = 0;
      out.resize(head + lzma_stream_buffer_bound(in.size()));
      EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, in.data(), in.size(), out.data() + head,
                                       &pos, out.size() - head),
                LZMA_OK);
      out.resize(head + pos);
      break;
    }
  }
  return out;
}

TEST(ZipReader, ReadsWhatTheCodecLibrariesPack) {
  auto files = sample_files();
  struct Case {
    const char* label;
    uint16_t method;
    uint16_t flags;
  } cases[] = {{"bzip2", kBzip2, 0}, {"lzma", kLzma, 0x0002}, {"xz", kXz, 0}, {"zstd", kZstd, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<RawEntry> raw;
    for (const auto& [name, content] : files)
      raw.push_back({name, c.method, packed_by_library(c.method, content), content, c.flags});
    auto r = Reader::open_memory(assemble(raw));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->entries().size(), files.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      auto got = r->read(i);
      ASSERT_TRUE(got.ok()) << raw[i].name << ": " << got.error();
      EXPECT_TRUE(*got == raw[i].content) << raw[i].name;
    }
  }
}

TEST(ZipReader, ReadsZstandardEntries) {
  if (!have_tool("zstd")) GTEST_SKIP() << "zstd is not installed";
  auto files = sample_files();
  TempDir t;
  write_tree(t.path() / "src", files);
  std::vector<RawEntry> raw;
  for (const auto& [name, bytes] : files) {
    ASSERT_TRUE(run_tool(t.path() / "src", {"zstd", "-q", "-f", name, "-o", name + ".zst"}));
    raw.push_back({name, kZstd, read_bytes(t.path() / "src" / (name + ".zst")), bytes, 0x0800});
  }
  write_bytes(t.path() / "pkg.zip", assemble(raw));
  check_against_oracle(t.path(), t.path() / "pkg.zip", kZstd, files);
}

TEST(ZipReader, Zip64AndDataDescriptors) {
  if (!have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir t;
  // Zip64 records forced on small entries, written to a pipe so that every entry carries a
  // data descriptor instead of sizes in its local header.
  const char* script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED)\n"
      "for n,d in [('a.txt',b'alpha'*1000),('dir/b.bin',bytes(range(256))*40)]:\n"
      "  with z.open(n,'w',force_zip64=True) as f: f.write(d)\n"
      "z.close()\n";
  write_bytes(t.path() / "make.py", as_bytes(script));
  ASSERT_TRUE(run_tool(t.path(), {"sh", "-c", "python3 make.py | cat > pkg.zip"}));
  auto r = Reader::open_file(t.path() / "pkg.zip");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_TRUE(r->entries()[0].flags & 0x0008);  // sizes follow the data
  std::string alpha;
  for (int i = 0; i < 1000; ++i) alpha += "alpha";
  auto a = r->read(*r->find("a.txt"));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, as_bytes(alpha));
  auto b = r->read(*r->find("dir/b.bin"));
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b->size(), 256u * 40);
}

TEST(ZipReader, NamesInCp437AndUtf8) {
  std::vector<uint8_t> body = as_bytes("x");
  std::vector<RawEntry> raw = {
      {"caf\x82.txt", kStored, body, body, 0},        // CP437 0x82 is é
      {"\xCE\xBB.txt", kStored, body, body, 0x0800},  // flagged UTF-8 λ
  };
  auto archive = assemble(raw);
  // A non-Unix creator, so the unflagged name is read as CP437.
  for (size_t i = 0; i + 4 < archive.size(); ++i)
    if (std::memcmp(&archive[i], "PK\x01\x02", 4) == 0) archive[i + 5] = 0;
  auto r = Reader::open_memory(archive);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->entries()[0].name, "caf\xC3\xA9.txt");
  EXPECT_EQ(r->entries()[1].name, "\xCE\xBB.txt");
}

// Patches the first occurrence of `from` in the archive's central directory.
size_t central_offset(const std::vector<uint8_t>& a) {
  for (size_t i = 0; i + 4 < a.size(); ++i)
    if (std::memcmp(&a[i], "PK\x01\x02", 4) == 0) return i;
  return 0;
}

TEST(ZipReader, DamagedArchivesAreRefusedAndNothingIsWritten) {
  std::vector<uint8_t> body = as_bytes("hello hello hello hello");
  auto good = assemble({{"a/b.txt", kStored, body, body}});
  size_t cd = central_offset(good);

  struct Case {
    const char* label;
    std::vector<uint8_t> archive;
    std::string error;
  };
  std::vector<Case> cases;
  {
    auto a = good;
    a[30 + 7] ^= 0x20;  // a byte of the stored data, so the CRC no longer matches
    cases.push_back({"corrupt CRC", a, "a/b.txt: CRC-32 mismatch"});
  }
  {
    auto a = good;
    a.resize(a.size() / 2);
    cases.push_back({"truncated file", a, "not a zip archive: no end of central directory"});
  }
  {
    auto a = good;
    a[cd + 24] += 5;  // declared unpacked size larger than the data
    cases.push_back({"size lies", a, "a/b.txt: size mismatch"});
  }
  {
    auto deflated = std::vector<uint8_t>(64);
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> big(4096, 'z');
    z.next_in = big.data();
    z.avail_in = static_cast<uInt>(big.size());
    z.next_out = deflated.data();
    z.avail_out = static_cast<uInt>(deflated.size());
    deflate(&z, Z_FINISH);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    auto a = assemble({{"bomb.bin", kDeflate, deflated, big}});
    a[central_offset(a) + 24] = 16;  // claims 16 bytes; the stream holds 4096
    a[central_offset(a) + 25] = 0;
    cases.push_back({"deflate longer than declared", a, "bomb.bin: size mismatch"});
  }
  {
    // Entries past the size that inflates in one call stream through zlib; their faults show
    // only as the stream runs or ends.
    auto wrong_crc = zeros_entry("z.bin", 6 << 20);
    wrong_crc.declared->second ^= 1;
    cases.push_back({"large entry, wrong CRC", assemble({wrong_crc}), "z.bin: CRC-32 mismatch"});
    auto cut = zeros_entry("z.bin", 6 << 20);
    cut.payload.resize(cut.payload.size() / 2);
    cases.push_back({"large entry cut short", assemble({cut}), "z.bin: truncated data"});
    auto longer = zeros_entry("z.bin", 6 << 20);
    longer.declared = std::pair{uint64_t{5} << 20, zeros_entry("", 5 << 20).declared->second};
    cases.push_back(
        {"large entry longer than declared", assemble({longer}), "z.bin: size mismatch"});
  }
  cases.push_back({"name leaves the folder", assemble({{"../evil.txt", kStored, body, body}}),
                   "unsafe entry name: ../evil.txt"});
  cases.push_back({"absolute name", assemble({{"/etc/evil", kStored, body, body}}),
                   "unsafe entry name: /etc/evil"});
  cases.push_back(
      {"drive name", assemble({{"C:\\evil", kStored, body, body}}), "unsafe entry name: C:\\evil"});
  cases.push_back({"unknown method", assemble({{"p.bin", 98, body, body}}),
                   "p.bin: unsupported compression method 98"});
  {
    // A good entry first, so the failure comes after something was already extracted.
    auto a = assemble({{"ok.txt", kStored, body, body}, {"bad.txt", kStored, body, body}});
    size_t second_local = 30 + 6 + body.size();
    a[second_local + 30 + 7 + 3] ^= 1;
    cases.push_back({"second entry damaged", a, "bad.txt: CRC-32 mismatch"});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir t;
    std::string error;
    auto r = Reader::open_memory(c.archive);
    if (!r) {
      error = r.error();
    } else {
      auto st = extract_all(*r, t.path() / "out");
      ASSERT_FALSE(st.ok());
      error = st.error();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(fs::exists(t.path() / "out"));
  }
}

TEST(ZipReader, LimitsBoundEntriesAndUnpackedBytes) {
  std::vector<uint8_t> body(1000, 'a');
  auto archive = assemble({{"a", kStored, body, body}, {"b", kStored, body, body}});
  // A cap's refusal carries its own code and the cap (unpacked bytes as whole MB, rounded up),
  // so that it is not said as a damaged archive.
  struct Case {
    Limits limits;
    std::string error;
    std::string code;
    ErrorValues values;
  } cases[] = {
      {{2, 2000}, "", "", {}},
      {{1, 2000}, "too many entries: 2 (limit 1)", codes::kZipTooManyEntries, {{"max", "1"}}},
      {{2, 1999},
       "archive unpacks to more than 1999 bytes",
       codes::kZipUnpacksTooLarge,
       {{"max", "1"}}},
  };
  for (const auto& c : cases) {
    auto r = Reader::open_memory(archive, c.limits);
    EXPECT_EQ(r.ok() ? "" : r.error(), c.error);
    if (r.ok()) continue;
    EXPECT_EQ(r.failure().code, c.code) << c.error;
    EXPECT_EQ(r.failure().values, c.values) << c.error;
  }
  Limits mb{2, (uint64_t{3} << 20) - 1};
  std::vector<uint8_t> big(2u << 20, 'b');
  auto two_mb = assemble({{"a", kStored, big, big}, {"b", kStored, big, big}});
  auto r = Reader::open_memory(two_mb, mb);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().values, (ErrorValues{{"max", "3"}}));
}

TEST(ZipReader, SafeRelativePaths) {
  struct Case {
    const char* name;
    const char* path;  // null: refused
  } cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"a\\b.txt", "a/b.txt"},
      {"./a//b", "a/b"},
      {"dir/", "dir"},
      {"../x", nullptr},
      {"a/../../x", nullptr},
      {"/abs", nullptr},
      {"\\abs", nullptr},
      {"c:x", nullptr},
      {"", nullptr},
      {"./", nullptr},
      {"h\xc3\xa9/w\xc3\xb6rld", "h\xc3\xa9/w\xc3\xb6rld"},
#ifdef _WIN32
      // Names Windows would trim or send to a device.
      {"a/.. /x", nullptr},
      {"x./y", nullptr},
      {"a/b ", nullptr},
      {"con", nullptr},
      {"a/NUL.txt", nullptr},
      {"Com1.log", nullptr},
      {"lpt9", nullptr},
      {"console.txt", "console.txt"},
      {"com0", "com0"},
#endif
  };
  for (const auto& c : cases) {
    auto p = safe_relative_path(c.name);
    if (c.path == nullptr)
      EXPECT_FALSE(p.has_value()) << c.name;
    else
      EXPECT_EQ(p.value_or("?"), platform::path_from_utf8(c.path)) << c.name;
  }
}

TEST(Inflate, DecodesWhatZlibWrites) {
  // Plain deflate through the same decoder, against zlib at several levels and strategies.
  auto files = sample_files();
  for (const auto& [name, bytes] : files) {
    for (int level : {0, 1, 6, 9}) {
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
        z_stream z{};
        deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
        std::vector<uint8_t> packed(deflateBound(&z, static_cast<uLong>(bytes.size())));
        z.next_in = const_cast<Bytef*>(bytes.data());
        z.avail_in = static_cast<uInt>(bytes.size());
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        packed.resize(z.total_out);
        deflateEnd(&z);
        std::vector<uint8_t> out(bytes.size());
        auto r = inflate_raw(packed, out, false);
        ASSERT_TRUE(r.ok()) << name << " " << r.error();
        EXPECT_EQ(r->produced, bytes.size());
        EXPECT_EQ(r->consumed, packed.size());
        EXPECT_EQ(out, bytes) << name << " level " << level;
        if (!packed.empty()) {
          auto cut = std::span<const uint8_t>(packed).first(packed.size() / 2);
          EXPECT_FALSE(inflate_raw(cut, out, false).ok()) << name;
        }
      }
    }
  }
}

// Writes deflate bit streams by hand: Huffman codes high bit first, other fields low bit first.
struct BitWriter {
  std::vector<uint8_t> out;
  int used = 8;
  void bits(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) put((v >> i) & 1);
  }
  void code(uint32_t c, int n) {
    for (int i = n - 1; i >= 0; --i) put((c >> i) & 1);
  }
  void put(uint32_t b) {
    if (used == 8) {
      out.push_back(0);
      used = 0;
    }
    out.back() |= static_cast<uint8_t>(b << used++);
  }
  void put16(uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  // A symbol of the fixed literal/length code.
  void fixed(int sym) {
    if (sym < 144)
      code(0x30 + sym, 8);
    else if (sym < 256)
      code(0x190 + sym - 144, 9);
    else if (sym < 280)
      code(sym - 256, 7);
    else
      code(0xC0 + sym - 280, 8);
  }
};

TEST(Inflate, Deflate64LongLengthsAndFarDistances) {
  // Length code 285 carries 16 extra bits in Deflate64 (3 + 997 = 1000), and means 258 in
  // plain deflate.
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);  // final fixed block
  w.fixed('a');
  w.fixed(285);
  w.bits(997, 16);
  w.code(0, 5);  // distance 1
  w.fixed(256);
  std::vector<uint8_t> out(1001);
  auto r = inflate_raw(w.out, out, true);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->produced, 1001u);
  EXPECT_EQ(out, std::vector<uint8_t>(1001, 'a'));

  // Distance codes 30 and 31 reach 32769 and 49153 + extra bits back.
  std::vector<uint8_t> start(60000);
  for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  for (auto [dcode, extra, dist] : {std::tuple{30, 5u, 32774u}, std::tuple{31, 100u, 49253u}}) {
    BitWriter s;
    s.bits(0, 1);
    s.bits(0, 2);  // stored block with the first 60000 bytes
    s.used = 8;
    s.put16(static_cast<uint16_t>(start.size()));
    s.put16(static_cast<uint16_t>(~start.size()));
    s.out.insert(s.out.end(), start.begin(), start.end());
    s.used = 8;
    s.bits(1, 1);
    s.bits(1, 2);
    s.fixed(257);  // length 3
    s.code(static_cast<uint32_t>(dcode), 5);
    s.bits(extra, 14);
    s.fixed(256);
    std::vector<uint8_t> got(60003);
    auto r2 = inflate_raw(s.out, got, true);
    ASSERT_TRUE(r2.ok()) << r2.error();
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(got[60000 + k], start[60000 + k - dist]);
    EXPECT_FALSE(inflate_raw(s.out, got, false).ok()) << "plain deflate has no code " << dcode;
  }
}

}  // namespace
}  // namespace mokrel::zip
