/*
 * Replaces the five markup characters in a single pass over the input, so inserted ampersands are
 * not escaped again and UTF-8 multibyte text passes through unchanged.
 */
#include "base/html.hpp"

namespace mokrel {

std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace mokrel
