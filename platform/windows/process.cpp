/*
 * Starts child processes, with their output on pipes if asked, and waits for, polls or kills them.
 * spawn finds the program, builds its command line and environment, and hands the process handle
 * and the pipes' read ends to a Child, which owns them. kill, wait and a successful try_wait close
 * the process handle, so a later call finds no process; the descriptors stay open until the Child
 * is destroyed or assigned to. run_captured puts this together: two threads drain the pipes while
 * the calling thread polls against a deadline.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <thread>

#include "platform/command_line.hpp"
#include "platform/win32/wide.hpp"

namespace mokrel::platform {
namespace {

using win32::from_wide;
using win32::last_error_text;
using win32::to_wide;

void close_fd(int& fd) {
  if (fd >= 0) ::_close(fd);
  fd = -1;
}

bool is_file(const std::wstring& p) {
  DWORD a = ::GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool same_key(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

// The inherited environment with our entries replacing same-named ones (names compare
// without letter case on Windows), as a double-NUL-terminated block.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::wstring block;
  wchar_t* env = ::GetEnvironmentStringsW();
  for (const wchar_t* e = env; e != nullptr && *e != L'\0'; e += wcslen(e) + 1) {
    std::wstring_view kv(e);
    // For "=C:=C:\work" the search from index 1 finds the '=' at index 3, so the key is "=C:" and
    // not an empty name.
    size_t eq = kv.find(L'=', 1);  // names like "=C:" start with '='
    std::wstring_view key = kv.substr(0, eq);
    bool replaced = false;
    for (const auto& [k, v] : extra) replaced = replaced || same_key(key, to_wide(k));
    if (!replaced) block.append(kv).push_back(L'\0');
  }
  if (env != nullptr) ::FreeEnvironmentStringsW(env);
  for (const auto& [k, v] : extra) block.append(to_wide(k + "=" + v)).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// Children asked to die with us go into one job that ends its processes when we end.
HANDLE kill_on_close_job() {
  static std::once_flag once;
  // Nothing here closes this handle: the system does so when our process ends, and that last close
  // is what ends the children in the job.
  static HANDLE job = nullptr;
  std::call_once(once, [] {
    job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
  });
  return job;
}

struct Pipe {
  HANDLE read = nullptr, write = nullptr;
  ~Pipe() {
    if (read) ::CloseHandle(read);
    if (write) ::CloseHandle(write);
  }
  // The write end is inheritable, the read end stays ours.
  bool open() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!::CreatePipe(&read, &write, &sa, 0)) return false;
    return ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  }
  int take_read_fd() {
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(read), _O_RDONLY | _O_BINARY);
    // The descriptor now owns the handle, so it is cleared here to keep the destructor from
    // closing it too. On failure the Pipe still owns it.
    if (fd >= 0) read = nullptr;
    return fd;
  }
};

// Callers first make sure the process has ended, since a running one reports STILL_ACTIVE (259) as
// its code. Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
ExitStatus exit_of(HANDLE h) {
  ExitStatus s;
  DWORD code = 0;
  if (::GetExitCodeProcess(h, &code)) s.code = static_cast<int>(code);
  return s;
}

}  // namespace

// The source is left with -1 and null, so its destructor closes nothing. The process this object
// held before runs on, as closing a handle does not end it.
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    close_fd(out_);
    close_fd(err_);
    if (process_ != nullptr) ::CloseHandle(process_);
    pid_ = std::exchange(o.pid_, -1);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
    process_ = std::exchange(o.process_, nullptr);
  }
  return *this;
}

Child::~Child() {
  close_fd(out_);
  close_fd(err_);
  if (process_ != nullptr) ::CloseHandle(process_);
}

// TerminateProcess fails on a process that has already ended; the wait of zero length tells that
// case from a real failure and counts it as success. Termination is only begun by the call, hence
// the endless wait after it. On an error the handle is kept, so the Child can still be waited for.
Status Child::kill() {
  if (process_ == nullptr) return err("no process");
  if (!::TerminateProcess(process_, 1) && ::WaitForSingleObject(process_, 0) != WAIT_OBJECT_0)
    return err(last_error_text());
  ::WaitForSingleObject(process_, INFINITE);
  ::CloseHandle(std::exchange(process_, nullptr));
  pid_ = -1;
  return {};
}

Result<ExitStatus> Child::wait() {
  if (process_ == nullptr) return err("no process");
  if (::WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) return err(last_error_text());
  ExitStatus s = exit_of(process_);
  ::CloseHandle(std::exchange(process_, nullptr));
  pid_ = -1;
  return s;
}

// An empty result means either still running or no process held. The status is given out once: the
// next call after a success is empty again, so the caller must keep it.
std::optional<ExitStatus> Child::try_wait() {
  if (process_ == nullptr || ::WaitForSingleObject(process_, 0) != WAIT_OBJECT_0)
    return std::nullopt;
  ExitStatus s = exit_of(process_);
  ::CloseHandle(std::exchange(process_, nullptr));
  pid_ = -1;
  return s;
}

// A name with a separator or a drive is a path; a bare name is searched in PATH, trying it
// as given and then with the usual program endings.
std::optional<std::filesystem::path> find_program(const std::string& name) {
  std::wstring w = to_wide(name);
  if (w.empty()) return std::nullopt;
  if (w.find_first_of(L"/\\:") != std::wstring::npos) {
    if (is_file(w)) return std::filesystem::path(w);
    return std::nullopt;
  }
  std::wstring path;
  // The first call counts the ending NUL and the second does not, so the second resize drops it:
  // for a PATH of "C:\a" they return 5 and 4.
  DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (n > 0) {
    path.resize(n);
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), n));
  }
  size_t start = 0;
  // The last entry sets start to size + 1, which ends the loop. An empty PATH makes one pass over
  // an empty entry and finds nothing.
  while (start <= path.size()) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(start, end - start);
    start = end + 1;
    // Joined to an empty entry, the name would be looked up in the current directory.
    if (dir.empty()) continue;
    for (const wchar_t* ext : {L"", L".exe", L".com"}) {
      std::wstring cand = (std::filesystem::path(dir) / (w + ext)).wstring();
      if (is_file(cand)) return std::filesystem::path(cand);
    }
  }
  return std::nullopt;
}

Result<Child> spawn(const SpawnOptions& opts) {
  auto exe = find_program(opts.program);
  if (!exe) return err(std::string("program not found: ") + opts.program);

  std::wstring cmd = to_wide(windows_command_line(opts.program, opts.args));
  std::wstring env;
  if (!opts.env.empty()) env = environment_block(opts.env);

  // Tells the system that the block holds UTF-16; without it the block would be read as ANSI text.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (opts.no_window) flags |= CREATE_NO_WINDOW;
  if (opts.detach) flags |= CREATE_NEW_PROCESS_GROUP;

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  Pipe out, errp;
  HANDLE nul = nullptr;
  std::vector<char> attr_buf;
  LPPROC_THREAD_ATTRIBUTE_LIST attrs = nullptr;
  // The attribute list keeps a pointer to this array instead of a copy, so both it and attr_buf
  // are declared out here to outlive the CreateProcessW call.
  HANDLE inherit[3] = {};
  BOOL inherit_handles = FALSE;
  if (opts.capture_output) {
    if (!out.open() || !errp.open()) return err(last_error_text());
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                        OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return err(last_error_text());
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul;
    si.StartupInfo.hStdOutput = out.write;
    si.StartupInfo.hStdError = errp.write;
    // Only these three handles reach the child, not every inheritable handle we hold.
    inherit[0] = nul;
    inherit[1] = out.write;
    inherit[2] = errp.write;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    // The call above is expected to fail; it only reports the bytes needed for a list of one
    // attribute.
    attr_buf.resize(size);
    attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                     sizeof inherit, nullptr, nullptr)) {
      ::CloseHandle(nul);
      return err(last_error_text());
    }
    si.lpAttributeList = attrs;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
    // The handle list narrows inheritance but does not turn it on, so this must be TRUE as well.
    inherit_handles = TRUE;
  }

  PROCESS_INFORMATION pi{};
  std::wstring app = exe->wstring();
  // CreateProcessW may write into the command line, so it gets a buffer of our own. The program is
  // passed apart from it, so the file found above is what runs. A null environment lets the child
  // inherit ours.
  BOOL ok = ::CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, inherit_handles, flags,
                             env.empty() ? nullptr : env.data(), nullptr, &si.StartupInfo, &pi);
  // Taken before the cleanup calls below, which could change the last error.
  std::string spawn_error = ok ? "" : last_error_text();
  if (attrs != nullptr) ::DeleteProcThreadAttributeList(attrs);
  if (nul != nullptr) ::CloseHandle(nul);
  if (!ok) return err(spawn_error);
  ::CloseHandle(pi.hThread);
  if (opts.die_with_parent) {
    if (HANDLE job = kill_on_close_job()) ::AssignProcessToJobObject(job, pi.hProcess);
  }
  if (opts.detach) {
    ::CloseHandle(pi.hProcess);
    return Child(-1, -1, -1);
  }
  // Our copies of the write ends close now, so a read sees the end when the child ends.
  ::CloseHandle(std::exchange(out.write, nullptr));
  ::CloseHandle(std::exchange(errp.write, nullptr));
  int out_fd = opts.capture_output ? out.take_read_fd() : -1;
  int err_fd = opts.capture_output ? errp.take_read_fd() : -1;
  return Child(static_cast<pid_t>(pi.dwProcessId), pi.hProcess, out_fd, err_fd);
}

Result<CapturedRun> run_captured(SpawnOptions opts, std::chrono::milliseconds limit) {
  // Both options are forced: the readers need the pipes, and the polling needs a process handle.
  opts.capture_output = true;
  opts.detach = false;
  auto child = spawn(opts);
  if (!child) return std::move(child).take_error();
  CapturedRun r;
  auto drain = [](int fd, std::string& into) {
    char buf[8192];
    int n;
    while ((n = ::_read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
  };
  // Each pipe has its own reader, because a child that fills one pipe while we read only the other
  // would block for good.
  std::thread out(drain, child->stdout_fd(), std::ref(r.out));
  std::thread errs(drain, child->stderr_fd(), std::ref(r.err));
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The child is polled before the clock is checked, so one that has already ended counts as
  // finished even with a limit of 0.
  std::optional<ExitStatus> st;
  while (!(st = child->try_wait()) && std::chrono::steady_clock::now() < deadline) ::Sleep(10);
  if (!st) (void)child->kill();  // the pipes close with it, so the readers end
  // The threads write into r, so both must end before r is returned or destroyed.
  out.join();
  errs.join();
  if (!st) return err("timed out after " + std::to_string(limit.count()) + " ms");
  r.status = *st;
  return r;
}

}  // namespace mokrel::platform
