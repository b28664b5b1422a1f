#include "platform/proc_snapshot.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace mokrel::platform {
namespace {

// Empty when the file cannot be read. Plain reads on purpose: a process that exits while its
// /proc files are read fails the read with ESRCH, which a file stream turns into an exception.
std::string read_small(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.clear();
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    uint64_t pid = 0;
    bool digits = *n != '\0';
    for (const char* p = n; *p; ++p) {
      if (*p < '0' || *p > '9') {
        digits = false;
        break;
      }
      pid = pid * 10 + static_cast<uint64_t>(*p - '0');
      if (pid > 0xFFFFFFFFu) {
        digits = false;
        break;
      }
    }
    if (!digits) continue;
    std::string base = std::string("/proc/") + n;
    // A process that has ended but is not yet reaped is no longer running.
    std::string stat = read_small(base + "/stat");
    size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') continue;
    std::string cmdline = read_small(base + "/cmdline");
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    std::string comm = read_small(base + "/comm");
    if (argv0.empty() && comm.empty()) continue;  // gone while we looked
    out.push_back({static_cast<uint32_t>(pid), process_name(argv0, comm)});
  }
  ::closedir(d);
  return out;
}

ProcessWait wait_process_exit(uint32_t pid) {
  ProcessWait w;
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return w;
  w.opened = true;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  ::close(fd);
  return w;
}

}  // namespace mokrel::platform
