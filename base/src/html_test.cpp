/*
 * Checks html_escape on markup with both quote kinds, an already escaped ampersand that is escaped
 * again, Cyrillic and empty text.
 */
#include "base/html.hpp"

#include <gtest/gtest.h>

namespace mokrel {
namespace {

TEST(HtmlEscape, MarkupAndQuotesBecomeText) {
  EXPECT_EQ(html_escape(R"(<a href="x" title='y'>&amp;</a>)"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(html_escape("Вход выполнен — «ok»"), "Вход выполнен — «ok»");
  EXPECT_EQ(html_escape(""), "");
}

}  // namespace
}  // namespace mokrel
