// Reader for Valve's text key-value format (`.vdf`): quoted or bare tokens, nested blocks
// in braces, `//` comments, `[$COND]` conditionals (skipped), and the escapes \\ \" \n \t
// inside quotes. Keys keep their order and duplicates; lookups ignore ASCII letter case,
// as Steam's own reader does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mokrel::vdf {

struct Node {
  std::string key;
  std::string value;           // for a pair
  std::vector<Node> children;  // for a block
  bool is_block = false;
};

// The whole text as one unnamed block holding the top-level entries.
Result<Node> parse(std::string_view text);

// The first child whose key equals `key` (ASCII letter case ignored), or null.
const Node* child(const Node& block, std::string_view key);

// Walks the blocks named by `path` (separated by `/`); null when a step is missing.
const Node* find(const Node& root, std::string_view path);

}  // namespace mokrel::vdf
