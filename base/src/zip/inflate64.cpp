#include "base/zip/inflate64.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace mokrel::zip {
namespace {

constexpr int kMaxBits = 15;

// Canonical Huffman code: number of codes of each length, then symbols in code order.
struct Huffman {
  std::array<uint16_t, kMaxBits + 1> count{};
  std::array<uint16_t, 320> symbol{};
};

struct Fault {
  const char* text;
};

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> in) : in_(in) {}

  // Up to 24 bits at once.
  uint32_t bits(int n) {
    while (have_ < n) {
      if (pos_ >= in_.size()) throw Fault{"truncated data"};
      buf_ |= uint32_t{in_[pos_++]} << have_;
      have_ += 8;
    }
    uint32_t v = buf_ & ((uint32_t{1} << n) - 1);
    buf_ >>= n;
    have_ -= n;
    return v;
  }
  uint32_t bit() { return bits(1); }

  void align() {
    buf_ = 0;
    have_ = 0;
  }
  size_t pos() const { return pos_; }
  std::span<const uint8_t> take(size_t n) {
    if (in_.size() - pos_ < n) throw Fault{"truncated data"};
    auto s = in_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  uint32_t buf_ = 0;
  int have_ = 0;
};

// Builds the code from code lengths. Returns false when the lengths over-subscribe.
// An incomplete code is allowed (a single distance code is legal); decoding a missing code fails.
bool build(Huffman& h, const uint8_t* lengths, int n) {
  h.count.fill(0);
  for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
  if (h.count[0] == n) return true;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return false;
  }
  std::array<uint16_t, kMaxBits + 1> offs{};
  for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = offs[len] + h.count[len];
  for (int i = 0; i < n; ++i)
    if (lengths[i] != 0) h.symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);
  return true;
}

int decode(BitReader& br, const Huffman& h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code |= static_cast<int>(br.bit());
    int count = h.count[len];
    if (code - count < first) return h.symbol[index + (code - first)];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  throw Fault{"invalid Huffman code"};
}

constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                    17,   25,   33,   49,    65,    97,    129,   193,
                                    257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                    4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Output goes into a buffer that holds the window (the last 64 KiB, which back-references
// may reach) followed by up to one chunk of new bytes; when the chunk is full it goes to the
// sink and the window slides down. The slack after the chunk takes the longest match.
constexpr size_t kWindow = 65536;
constexpr size_t kLongestRun = 65538;  // Deflate64's longest match; a stored block is shorter
constexpr size_t kBufferBytes = kWindow + kChunkBytes + kLongestRun;

class Inflater {
 public:
  Inflater(std::span<const uint8_t> in, bool d64, const Sink& sink)
      : br_(in), d64_(d64), sink_(sink), buf_(kBufferBytes) {}

  size_t run() {
    bool last = false;
    while (!last) {
      last = br_.bit() != 0;
      switch (br_.bits(2)) {
        case 0:
          stored();
          break;
        case 1:
          fixed();
          break;
        case 2:
          dynamic();
          break;
        default:
          throw Fault{"invalid block type"};
      }
    }
    flush();
    return br_.pos();
  }

  // Set when the sink refused a piece; decoding stops with that error.
  std::optional<Error> sink_error;

 private:
  // Hands the new bytes to the sink and keeps only the window.
  void flush() {
    if (pos_ > emitted_) {
      if (auto st = sink_(std::span<const uint8_t>(buf_.data() + emitted_, pos_ - emitted_)); !st) {
        sink_error = std::move(st).take_error();
        throw Fault{nullptr};
      }
    }
    if (pos_ > kWindow) {
      std::memmove(buf_.data(), buf_.data() + pos_ - kWindow, kWindow);
      slid_ += pos_ - kWindow;
      pos_ = kWindow;
    }
    emitted_ = pos_;
  }
  void make_room() {
    if (pos_ >= kWindow + kChunkBytes) flush();
  }

  void put(uint8_t b) {
    buf_[pos_++] = b;
    make_room();
  }

  void stored() {
    br_.align();
    auto hdr = br_.take(4);
    unsigned len = hdr[0] | (hdr[1] << 8);
    unsigned nlen = hdr[2] | (hdr[3] << 8);
    if (len != (~nlen & 0xFFFFu)) throw Fault{"invalid stored block length"};
    auto data = br_.take(len);
    if (len != 0) std::memcpy(buf_.data() + pos_, data.data(), len);
    pos_ += len;
    make_room();
  }

  void codes(const Huffman& lit, const Huffman& dist) {
    for (;;) {
      int sym = decode(br_, lit);
      if (sym < 256) {
        put(static_cast<uint8_t>(sym));
        continue;
      }
      if (sym == 256) return;
      sym -= 257;
      if (sym >= 29) throw Fault{"invalid length code"};
      size_t len;
      if (sym == 28 && d64_)
        len = 3 + br_.bits(16);
      else
        len = kLenBase[sym] + br_.bits(kLenExtra[sym]);
      int dsym = decode(br_, dist);
      if (dsym >= (d64_ ? 32 : 30)) throw Fault{"invalid distance code"};
      size_t d = kDistBase[dsym] + br_.bits(kDistExtra[dsym]);
      if (d > slid_ + pos_) throw Fault{"distance too far back"};
      uint8_t* o = buf_.data() + pos_;
      const uint8_t* s = o - d;
      for (size_t i = 0; i < len; ++i) o[i] = s[i];  // overlapping copies repeat the pattern
      pos_ += len;
      make_room();
    }
  }

  void fixed() {
    if (!fixed_built_) {
      uint8_t lengths[320];
      int i = 0;
      for (; i < 144; ++i) lengths[i] = 8;
      for (; i < 256; ++i) lengths[i] = 9;
      for (; i < 280; ++i) lengths[i] = 7;
      for (; i < 288; ++i) lengths[i] = 8;
      build(fixed_lit_, lengths, 288);
      for (i = 0; i < 32; ++i) lengths[i] = 5;
      build(fixed_dist_, lengths, 32);
      fixed_built_ = true;
    }
    codes(fixed_lit_, fixed_dist_);
  }

  void dynamic() {
    int nlen = static_cast<int>(br_.bits(5)) + 257;
    int ndist = static_cast<int>(br_.bits(5)) + 1;
    int ncode = static_cast<int>(br_.bits(4)) + 4;
    if (nlen > 288 || ndist > 32) throw Fault{"invalid code counts"};
    static constexpr uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
    uint8_t lengths[320] = {};
    for (int i = 0; i < ncode; ++i) lengths[order[i]] = static_cast<uint8_t>(br_.bits(3));
    Huffman lencode;
    if (!build(lencode, lengths, 19)) throw Fault{"invalid code lengths"};
    int idx = 0;
    while (idx < nlen + ndist) {
      int sym = decode(br_, lencode);
      if (sym < 16) {
        lengths[idx++] = static_cast<uint8_t>(sym);
        continue;
      }
      uint8_t value = 0;
      int rep;
      if (sym == 16) {
        if (idx == 0) throw Fault{"repeat with no first length"};
        value = lengths[idx - 1];
        rep = 3 + static_cast<int>(br_.bits(2));
      } else if (sym == 17) {
        rep = 3 + static_cast<int>(br_.bits(3));
      } else {
        rep = 11 + static_cast<int>(br_.bits(7));
      }
      if (idx + rep > nlen + ndist) throw Fault{"too many code lengths"};
      while (rep-- > 0) lengths[idx++] = value;
    }
    if (lengths[256] == 0) throw Fault{"no end-of-block code"};
    Huffman lit, dist;
    if (!build(lit, lengths, nlen)) throw Fault{"invalid literal/length code"};
    if (!build(dist, lengths + nlen, ndist)) throw Fault{"invalid distance code"};
    codes(lit, dist);
  }

  BitReader br_;
  bool d64_;
  const Sink& sink_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;      // end of the decoded bytes in buf_
  size_t emitted_ = 0;  // how much of buf_ the sink has had
  size_t slid_ = 0;     // bytes dropped from the front of buf_ so far
  bool fixed_built_ = false;
  Huffman fixed_lit_, fixed_dist_;
};

}  // namespace

Result<size_t> inflate_raw_to(std::span<const uint8_t> in, bool deflate64, const Sink& sink) {
  // Faults unwind only inside this function; nothing escapes it.
  Inflater inf(in, deflate64, sink);
  try {
    return inf.run();
  } catch (const Fault& f) {
    if (inf.sink_error) return std::move(*inf.sink_error);
    return err(f.text);
  }
}

Result<InflateResult> inflate_raw(std::span<const uint8_t> in, std::span<uint8_t> out,
                                  bool deflate64) {
  size_t produced = 0;
  auto consumed = inflate_raw_to(in, deflate64, [&](std::span<const uint8_t> piece) -> Status {
    if (out.size() - produced < piece.size()) return err("output larger than expected");
    std::memcpy(out.data() + produced, piece.data(), piece.size());
    produced += piece.size();
    return {};
  });
  if (!consumed) return std::move(consumed).take_error();
  return InflateResult{*consumed, produced};
}

}  // namespace mokrel::zip
