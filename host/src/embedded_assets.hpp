// The built front end, compiled into the program (zlib-compressed).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host {

struct EmbeddedFile {
  const char* path;  // "/index.html"
  const unsigned char* data;
  size_t compressed_size;
  size_t size;
};

std::span<const EmbeddedFile> embedded_files();

struct Asset {
  std::string body;
  std::string mime;
};

// The file for a request path; unknown paths without an extension fall back to index.html.
std::optional<Asset> find_asset(std::string_view path);

// Content type by file extension.
std::string mime_for(std::string_view path);

}  // namespace host
