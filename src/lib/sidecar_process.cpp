#include "lib/sidecar_process.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/utf8.hpp"

namespace mokrel {
namespace {

struct Slot {
  std::mutex m;
  std::optional<platform::Child> child;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> sidecar_env(const SidecarPaths& p,
                                                             const std::string& gsi_token) {
  return {{"MOKREL_DB_PATH", utf8_lossy(p.db.string())},
          {"MOKREL_SETTINGS_PATH", utf8_lossy(p.settings.string())},
          {"MOKREL_MEDIA_DIR", utf8_lossy(p.media.string())},
          {"MOKREL_GSI_TOKEN", gsi_token}};
}

std::string describe_exit(const platform::ExitStatus& s) {
  std::string code = s.code ? std::to_string(*s.code) : "none";
  std::string sig = s.signal ? std::to_string(*s.signal) : "none";
  return "code " + code + ", signal " + sig;
}

void forward_sidecar_output(int out_fd, int err_fd, std::FILE* out, std::FILE* err) {
  struct Stream {
    int fd;
    std::FILE* sink;
    const char* prefix;
    std::string buf;
  } streams[2] = {{out_fd, out, "[sidecar] ", {}}, {err_fd, err, "[sidecar:err] ", {}}};
  auto emit = [](Stream& s, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string text = s.prefix + utf8_lossy(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), s.sink);
    std::fflush(s.sink);
  };
  for (;;) {
    pollfd fds[2];
    int n = 0;
    for (auto& s : streams)
      if (s.fd >= 0) fds[n++] = {s.fd, POLLIN, 0};
    if (n == 0) break;
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Stream& s = streams[0].fd == fds[i].fd ? streams[0] : streams[1];
      char chunk[4096];
      ssize_t r = ::read(s.fd, chunk, sizeof chunk);
      if (r <= 0) {
        if (r < 0 && errno == EINTR) continue;
        if (!s.buf.empty()) emit(s, s.buf);
        s.buf.clear();
        ::close(s.fd);
        s.fd = -1;
        continue;
      }
      s.buf.append(chunk, static_cast<size_t>(r));
      size_t nl;
      while ((nl = s.buf.find('\n')) != std::string::npos) {
        emit(s, std::string_view(s.buf).substr(0, nl));
        s.buf.erase(0, nl + 1);
      }
    }
  }
}

Status start_sidecar(const std::filesystem::path& exe, const SidecarPaths& paths,
                     const std::string& gsi_token) {
  platform::SpawnOptions o;
  o.program = exe.string();
  o.env = sidecar_env(paths, gsi_token);
  o.capture_output = true;
  o.die_with_parent = true;
  auto child = platform::spawn(o);
  if (!child) return std::move(child).take_error();
  pid_t pid = child->pid();
  int out = child->release_stdout(), errfd = child->release_stderr();
  {
    std::lock_guard<std::mutex> l(slot().m);
    slot().child = std::move(child).value();  // an earlier handle is released unkilled
  }
  std::thread([pid, out, errfd] {
    forward_sidecar_output(out, errfd, stdout, stderr);
    // Observe the end without reaping; the exit handling reaps it.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) {
      platform::ExitStatus st;
      if (info.si_code == CLD_EXITED) st.code = info.si_status;
      else st.signal = info.si_status;
      std::fprintf(stderr, "[sidecar] terminated: %s\n", describe_exit(st).c_str());
      std::fflush(stderr);
    }
  }).detach();
  return {};
}

void kill_sidecar() {
  std::optional<platform::Child> child;
  {
    std::lock_guard<std::mutex> l(slot().m);
    child.swap(slot().child);
  }
  if (child) (void)child->kill();
}

}  // namespace mokrel
