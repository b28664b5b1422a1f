/*
 * Reads a store file into a JSON object and writes one back. Reading goes through read_stored_file
 * and then parse_store_text, with failures given an error code and the file's name. Writing dumps
 * the object to a uniquely named temporary file, syncs it, renames it over the target and syncs
 * the folder; that order is what makes a crash harmless to the old contents. The hook is called
 * between the steps.
 */
#include "plugins/store/store_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <string>

#include "base/error_codes.hpp"
#include "platform/stored_file.hpp"

namespace host::plugins {
namespace {

std::string sys_error(int e) { return std::strerror(e); }

// write may take fewer bytes than asked: if 4 of 10 are taken, the loop goes on with the remaining
// 6. A call interrupted by a signal is repeated.
mokrel::Status write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return mokrel::err(sys_error(errno));
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

// Unique per process and per save, so a forked copy of this process never picks the same one.
std::string temp_name(const std::filesystem::path& file) {
  // For prefs.json in process 812 the first name is .prefs.json.tmp-812-0. remove_stale_temps in
  // the store service matches the part up to ".tmp-", so the two must change together.
  static std::atomic<unsigned> counter{0};
  return "." + file.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

}  // namespace

mokrel::Result<Json> read_store_file(const std::filesystem::path& file) {
  const mokrel::ErrorValues name = {{"file", file.filename().string()}};
  auto read = mokrel::platform::read_stored_file(file, mokrel::platform::kStoreFileCap);
  if (!read) {
    const std::string& why = read.error();
    // The code is picked by the wording of the reader's message; text that matches neither test
    // counts as a failed read.
    const char* code = why == "not a regular file"        ? mokrel::codes::kStoreNotAFile
                       : why.rfind("larger than", 0) == 0 ? mokrel::codes::kStoreUnreadable
                                                          : mokrel::codes::kStoreReadFailed;
    return mokrel::err(code, "read " + file.string() + ": " + why, name);
  }
  if (read->missing) return Json::object();
  return parse_store_text(read->bytes, file.string());
}

mokrel::Result<Json> parse_store_text(const std::string& text, const std::string& name) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  // With exceptions off, bad JSON gives a discarded value instead of throwing, and the next check
  // turns it into an error.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return mokrel::err(
        mokrel::codes::kStoreUnreadable,
        "read " + name + (j.is_discarded() ? ": not valid JSON" : ": not a JSON object"),
        {{"file", std::filesystem::path(name).filename().string()}});
  return j;
}

mokrel::Status write_store_file(const std::filesystem::path& file, const Json& object,
                                const SaveHook& hook) {
  auto step = [&hook](SaveStep s) {
    if (hook) hook(s);
  };
  const std::filesystem::path dir = file.parent_path();
  const std::filesystem::path tmp = dir / temp_name(file);
  const mokrel::ErrorValues name = {{"file", file.filename().string()}};
  // Takes the errno as an argument because unlink may overwrite it before the text is built.
  auto fail = [&](const std::string& what, int e) {
    ::unlink(tmp.c_str());
    return mokrel::err(mokrel::codes::kStoreNotSaved,
                       what + " " + file.string() + ": " + sys_error(e), name);
  };

  // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
  // would throw.
  std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace);
  // A leftover of a crashed process that had our pid is replaced.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Returns without going through fail, as no temporary file was opened that would need removing.
  if (fd < 0)
    return mokrel::err(mokrel::codes::kStoreNotSaved,
                       "write " + file.string() + ": " + sys_error(errno), name);
  ::fchmod(fd, 0600);
  step(SaveStep::TempCreated);
  // Written in two parts so the hook can stop at a half-written file: 7 bytes go out as 3 and then
  // 4.
  size_t half = text.size() / 2;
  auto w = write_all(fd, text.data(), half);
  if (w) step(SaveStep::PartWritten);
  if (w) w = write_all(fd, text.data() + half, text.size() - half);
  if (!w) {
    int e = errno;
    ::close(fd);
    return fail("write", e);
  }
  step(SaveStep::Written);
  // Must come before the rename, or a crash could leave the new name on data that never reached
  // the disk. errno is saved before close can change it.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return fail("flush", e);
  }
  ::close(fd);
  step(SaveStep::Synced);
  if (::rename(tmp.c_str(), file.c_str()) != 0) return fail("replace", errno);
  step(SaveStep::Renamed);
  // The rename itself reaches the disk with the folder's entry.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened does not fail the save, since the new file is already in place.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace host::plugins
