/*
 * Formats log lines and appends them to the app log, moving a full file aside first. app_log_line
 * stamps a message with the current time and passes it through format_log_line to append_app_log,
 * which finds the logs folder and leaves the cutting, rotation and writing to append_line_in. The
 * file is opened and closed for each line, so no descriptor outlives a rotation.
 */
#include "services/app_log.hpp"

#include "platform/atomic_file.hpp"

#include <chrono>
#include <cstring>
#include <fmt/format.h>
#include <mutex>
#include <system_error>

#include "platform/file_io.hpp"
#include "services/data_dir.hpp"

namespace mokrel {
namespace {

// Rotation and append from any thread go through this one lock, so a rotation never
// moves the file away under a concurrent writer.
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string_view cut_to_chars(std::string_view text, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    // Skipping these bytes makes the cut fall just before a lead byte: "aéb" cut to 2 gives the 3
    // bytes of "aé".
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == max_chars) return text.substr(0, i);
    ++chars;
  }
  return text;
}

std::string log_time_text(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  int64_t days = seconds / 86400;
  int64_t s = seconds % 86400;
  int64_t hour = s / 3600, minute = (s % 3600) / 60, second = s % 60;
  // Days are counted from 1 March of year 0, which puts the leap day at the end of a year; 146097
  // days make 400 years. For day 0, era is 4, yoe 369, doy 306 and mp 10, which gives 1970-01-01.
  int64_t z = days + 719468;
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, hour, minute,
                     second);
}

std::string format_log_line(int64_t seconds, std::string_view tag, std::string_view message) {
  return fmt::format("{} [{}] {}", log_time_text(seconds), tag, message);
}

Status append_line_in(const std::filesystem::path& logs, std::string_view line) {
  std::string text(cut_to_chars(line, kLogLineChars));
  text.push_back('\n');
  auto file = logs / "app.log";

  std::lock_guard<std::mutex> lock(log_mutex());
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  // A missing file sets `ec` and skips the rotation. The size is taken before the write, so the
  // last line may carry the file past the limit.
  if (!ec && size >= kLogRotateAt) {
    std::filesystem::rename(file, logs / "app.log.old", ec);  // a failed rename is ignored
  }
  auto fd = platform::open_write(file, platform::WriteMode::Append);
  if (!fd) return err(fmt::format("open log: {}", fd.error()));
  if (int e = platform::write_all(*fd, text)) {
    platform::close_fd(*fd);
    return err(fmt::format("write log: {}", std::strerror(e)));
  }
  platform::close_fd(*fd);
  return {};
}

Status append_app_log(std::string_view line) {
  auto logs = logs_dir();
  if (!logs) return std::move(logs).take_error();
  return append_line_in(*logs, line);
}

void app_log_line(std::string_view tag, std::string_view message) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  (void)append_app_log(format_log_line(secs, tag, message));
}

}  // namespace mokrel
