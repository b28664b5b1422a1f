// Files opened as C runtime descriptors for streamed reads and writes, and whole files mapped
// into memory, with the same calls on both systems. Descriptors are always binary (Windows
// would otherwise turn "\n" into "\r\n") and never inherited by programs we start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mokrel::platform {

enum class WriteMode { Truncate, Append };

// Errors are the system's text.
Result<int> open_read(const std::filesystem::path& p);
// Creates the file when missing. Without `follow_links` a symbolic link at `p` is refused
// instead of written through. A place that cannot be written is coded as write_error codes it.
Result<int> open_write(const std::filesystem::path& p, WriteMode mode = WriteMode::Truncate,
                       bool follow_links = true);

// Creates or truncates `p` and writes `bytes` into that same file (no temporary file, so a
// reader may see a part). The error is the system's text.
Status write_file_in_place(const std::filesystem::path& p, std::string_view bytes);

// A new, empty file in `dir` named `prefix` followed by random characters, made exclusively
// (never an existing file), readable by everyone and writable by its owner.
struct TempFile {
  std::filesystem::path path;
  int fd = -1;
};
Result<TempFile> create_temp_file(const std::filesystem::path& dir, std::string_view prefix);

// 0, or the errno of the failure.
int sync_fd(int fd);
int close_fd(int fd);

// Renames `from` to `to`, replacing a file already there in one step.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the names just added to `dir` (renames, links) survive a crash; best effort.
void sync_folder(const std::filesystem::path& dir);
// Puts the data of every file in `files`, all under `folder`, on disk before it returns:
// one sync of the folder's file system on Linux, each file's buffers on Windows.
Status sync_files(const std::filesystem::path& folder,
                  const std::vector<std::filesystem::path>& files);

// A regular file mapped read-only for the life of the object.
class MappedFile {
 public:
  // Errors: the system's text, "not a regular file".
  static Result<MappedFile> open(const std::filesystem::path& p);
  // The file open as `fd` (a C runtime descriptor), which stays the caller's to close.
  static Result<MappedFile> open_descriptor(int fd);
  MappedFile(MappedFile&&) noexcept;
  MappedFile& operator=(MappedFile&&) noexcept;
  ~MappedFile();
  std::span<const uint8_t> bytes() const;
  // Lets the pages of bytes [offset, offset + length) leave this process's memory; reading
  // them again reads the file again. A long read through the map that releases what it has
  // passed keeps its resident size to what it holds at a time, not the file's.
  void release(size_t offset, size_t length) const;

  struct Impl;

 private:
  explicit MappedFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mokrel::platform
