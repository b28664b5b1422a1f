/*
 * Parses Valve's nested key and value text into a tree of nodes and looks nodes up in it. Reader
 * splits the text into tokens, and entries() turns them into children, calling itself for each
 * `{`. The first error stops the parse and is passed up with its line number, so no partial tree
 * is returned. child() finds one key in a block, and find() chains it along a slash-separated
 * path.
 */
#include "steam/vdf.hpp"

#include <fmt/format.h>

#include "text/path_text.hpp"

namespace mokrel::vdf {
namespace {

constexpr int kMaxDepth = 128;

class Reader {
 public:
  explicit Reader(std::string_view t) : t_(t) {
    // A UTF-8 byte order mark would otherwise be read as part of the first key.
    if (t_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }

  Result<Node> document() {
    Node root;
    root.is_block = true;
    if (auto s = entries(root, 0, false); !s) return std::move(s).take_error();
    return root;
  }

 private:
  enum class Tok { End, Open, Close, String };

  Error fail(std::string_view what) const {
    return err(fmt::format("vdf line {}: {}", line_, what));
  }

  void skip_space() {
    for (;;) {
      while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\r' ||
                                  t_[pos_] == '\n' || t_[pos_] == '\f' || t_[pos_] == '\v')) {
        if (t_[pos_] == '\n') ++line_;
        ++pos_;
      }
      // Comments are recognised between tokens, so `//` inside quoted or bare text stays text. The
      // loop repeats because more space or another comment may follow.
      if (t_.substr(pos_, 2) == "//") {
        while (pos_ < t_.size() && t_[pos_] != '\n') ++pos_;
        continue;
      }
      return;
    }
  }

  // Reads one token; a quoted or bare string lands in `text`.
  Result<Tok> next(std::string& text) {
    skip_space();
    if (pos_ >= t_.size()) return Tok::End;
    char c = t_[pos_];
    if (c == '{') {
      ++pos_;
      return Tok::Open;
    }
    if (c == '}') {
      ++pos_;
      return Tok::Close;
    }
    text.clear();
    if (c == '"') {
      ++pos_;
      while (pos_ < t_.size() && t_[pos_] != '"') {
        char ch = t_[pos_++];
        if (ch == '\n') ++line_;
        if (ch == '\\' && pos_ < t_.size()) {
          char e = t_[pos_];
          switch (e) {
            case '\\':
              text.push_back('\\');
              ++pos_;
              continue;
            case '"':
              text.push_back('"');
              ++pos_;
              continue;
            case 'n':
              text.push_back('\n');
              ++pos_;
              continue;
            case 't':
              text.push_back('\t');
              ++pos_;
              continue;
            // An unknown escape keeps its backslash, and the next character is read in the
            // following round: `\S` stays `\S`.
            default:
              break;
          }
        }
        text.push_back(ch);
      }
      if (pos_ >= t_.size()) return fail("unterminated quoted text");
      ++pos_;
      return Tok::String;
    }
    // Space, braces and quotes were handled above, so at least one character is taken here and the
    // reader always moves forward.
    while (pos_ < t_.size()) {
      char ch = t_[pos_];
      if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '{' || ch == '}' ||
          ch == '"')
        break;
      text.push_back(ch);
      ++pos_;
    }
    return Tok::String;
  }

  // A `[$...]` conditional after a key or value is accepted and ignored.
  void skip_condition() {
    size_t save = pos_;
    int save_line = line_;
    skip_space();
    if (pos_ < t_.size() && t_[pos_] == '[') {
      size_t end = t_.find(']', pos_);
      size_t nl = t_.find('\n', pos_);
      // Without a newline `nl` is npos, the largest value, so the test also works on the last
      // line. A `[` not closed on its own line is no conditional.
      if (end != std::string_view::npos && end < nl) {
        pos_ = end + 1;
        return;
      }
    }
    // Position and line number go back together, so the skipped space is read again without
    // counting its newlines twice.
    pos_ = save;
    line_ = save_line;
  }

  // `nested` tells which ending is legal: `}` for an inner block, end of input for the root.
  Status entries(Node& block, int depth, bool nested) {
    // Bounds the recursion so that deep input gives an error instead of using up the stack. The
    // root has depth 0, so 128 nested blocks pass and the 129th fails.
    if (depth > kMaxDepth) return fail("nested too deeply");
    std::string key, value;
    for (;;) {
      auto tok = next(key);
      if (!tok) return std::move(tok).take_error();
      if (*tok == Tok::End) {
        if (nested) return fail("unexpected end of input inside a block");
        return {};
      }
      if (*tok == Tok::Close) {
        if (!nested) return fail("unexpected '}'");
        return {};
      }
      if (*tok == Tok::Open) return fail("'{' without a key");
      // A conditional may stand between a key and its value or `{`.
      skip_condition();
      Node n;
      n.key = key;
      auto vt = next(value);
      if (!vt) return std::move(vt).take_error();
      if (*vt == Tok::End) return fail("key without a value at end of input");
      if (*vt == Tok::Close) return fail("key without a value before '}'");
      if (*vt == Tok::Open) {
        n.is_block = true;
        if (auto s = entries(n, depth + 1, true); !s) return s;
      } else {
        n.value = value;
        skip_condition();
      }
      block.children.push_back(std::move(n));
    }
  }

  std::string_view t_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

Result<Node> parse(std::string_view text) { return Reader(text).document(); }

// With duplicate keys the first one wins. The pointer refers into `block`, so it is valid only
// while that tree lives unchanged.
const Node* child(const Node& block, std::string_view key) {
  for (const auto& c : block.children)
    if (paths::iequals_ascii(c.key, key)) return &c;
  return nullptr;
}

const Node* find(const Node& root, std::string_view path) {
  const Node* n = &root;
  size_t start = 0;
  // Empty steps are skipped, so `a//b` equals `a/b` and an empty path gives the root. For `a/b`,
  // start goes 0, 2, 4 and the loop ends as 4 exceeds the size 3.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view step = path.substr(start, end - start);
    if (!step.empty()) {
      if (!n->is_block) return nullptr;
      n = child(*n, step);
      if (n == nullptr) return nullptr;
    }
    start = end + 1;
  }
  return n;
}

}  // namespace mokrel::vdf
