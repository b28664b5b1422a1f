// Text put into the HTML pages our programs serve.
#pragma once

#include <string>
#include <string_view>

namespace mokrel {

// Text made safe inside HTML elements and quoted attributes.
std::string html_escape(std::string_view s);

}  // namespace mokrel
