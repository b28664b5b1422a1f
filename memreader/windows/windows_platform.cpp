#include "windows/windows_platform.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>

#include "stdio_file.hpp"

// The guarded copy: a leaf routine that touches no stack and only volatile registers, so a
// fault anywhere inside it is resumed at its failure exit, which returns 0, by pointing the
// instruction pointer there (see resume_guarded_copy). It returns 1 when all bytes were
// copied; a fault leaves the bytes before it copied.
extern "C" int plovik_guarded_copy(void* dst, const void* src, size_t size);
extern "C" const char plovik_guarded_copy_fault[];
asm(R"(
    .text
    .p2align 4
    .globl plovik_guarded_copy
    .def plovik_guarded_copy; .scl 2; .type 32; .endef
plovik_guarded_copy:
    xorq %r9, %r9
1:  cmpq %r8, %r9
    jae 2f
    movb (%rdx,%r9), %al
    movb %al, (%rcx,%r9)
    incq %r9
    jmp 1b
2:  movl $1, %eax
    ret
    .globl plovik_guarded_copy_fault
plovik_guarded_copy_fault:
    xorl %eax, %eax
    ret
)");

namespace plovik {
namespace {

// Every exception raised inside the guarded copy (access violations, in-page errors, guard
// pages alike) ends that copy with 0; any other exception goes on to the process's handlers.
LONG CALLBACK resume_guarded_copy(EXCEPTION_POINTERS* e) {
  DWORD64 at = e->ContextRecord->Rip;
  auto begin = reinterpret_cast<DWORD64>(&plovik_guarded_copy);
  auto fault = reinterpret_cast<DWORD64>(plovik_guarded_copy_fault);
  if (at < begin || at >= fault) return EXCEPTION_CONTINUE_SEARCH;
  e->ContextRecord->Rip = fault;
  return EXCEPTION_CONTINUE_EXECUTION;
}

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string utf8(const wchar_t* s, size_t len) {
  if (len == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), out.data(), n, nullptr, nullptr);
  return out;
}

// The last region found readable on this thread, so walking one object costs one query.
thread_local uint64_t t_readable_begin = 0, t_readable_end = 0;

// True when every byte lies in committed memory that may be read (no PAGE_NOACCESS, no
// guard page), as the game itself would see it.
bool readable(uint64_t address, size_t size) {
  uint64_t end = address + size;
  if (end < address) return false;
  if (address >= t_readable_begin && end <= t_readable_end) return true;
  for (uint64_t at = address; at < end;) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) return false;
    DWORD p = info.Protect;
    if (info.State != MEM_COMMIT || p == 0 || (p & (PAGE_NOACCESS | PAGE_GUARD)) != 0) return false;
    uint64_t region_begin = reinterpret_cast<uint64_t>(info.BaseAddress);
    uint64_t region_end = region_begin + info.RegionSize;
    if (at == address && region_end >= end)
      t_readable_begin = region_begin, t_readable_end = region_end;
    at = region_end;
  }
  return true;
}

// Reads the host process's own memory. The region check refuses what the game could not
// read (and never touches a guard page, which would disturb a thread's stack); the guarded
// copy then turns a fault into false, for memory the game frees between the check and the
// copy.
bool read_own(uint64_t address, void* dst, size_t size) {
  if (size == 0) return true;
  if (!readable(address, size)) return false;
  return plovik_guarded_copy(dst, reinterpret_cast<const void*>(address), size) != 0;
}

constexpr uint64_t kPage = 4096;

// Waits for `events` on the socket until the deadline; true when they came.
bool wait_socket(SOCKET s, short events, uint64_t deadline) {
  for (;;) {
    uint64_t now = GetTickCount64();
    if (now >= deadline) return false;
    WSAPOLLFD p{s, events, 0};
    int r = WSAPoll(&p, 1, static_cast<int>(deadline - now));
    if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (r == 0) return false;
    if (WSAGetLastError() != WSAEINTR) return false;
  }
}

}  // namespace

WindowsPlatform::WindowsPlatform() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    AddVectoredExceptionHandler(1, resume_guarded_copy);
  });
}

WindowsPlatform::~WindowsPlatform() {
  if (log_) std::fclose(log_);
}

bool WindowsPlatform::copy(uint64_t address, void* dst, size_t size) {
  return read_own(address, dst, size);
}

// Page by page, so a string that ends just before an unreadable page is still read.
bool WindowsPlatform::copy_cstring(uint64_t address, char* dst, size_t capacity) {
  size_t n = 0;
  while (n + 1 < capacity) {
    uint64_t at = address + n;
    size_t chunk = static_cast<size_t>(kPage - at % kPage);
    if (chunk > capacity - 1 - n) chunk = capacity - 1 - n;
    if (!read_own(at, dst + n, chunk)) return false;
    void* nul = std::memchr(dst + n, '\0', chunk);
    if (nul) return true;
    n += chunk;
  }
  dst[n] = '\0';
  return true;
}

uint64_t WindowsPlatform::module_base(const char* name) {
  return reinterpret_cast<uint64_t>(GetModuleHandleW(wide(name).c_str()));
}

std::string WindowsPlatform::command_line() {
  const wchar_t* line = GetCommandLineW();
  return line ? utf8(line, wcslen(line)) : std::string();
}

std::string WindowsPlatform::module_dir() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&read_own), &self))
    return {};
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(self, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  size_t cut = buf.find_last_of(L"/\\");
  return cut == std::wstring::npos ? std::string() : utf8(buf.data(), cut + 1);
}

bool WindowsPlatform::read_file(const std::string& path, std::string& out) {
  return read_and_close(_wfopen(wide(path).c_str(), L"rbN"), out);
}

bool WindowsPlatform::open_log(const std::string& path) {
  if (log_) std::fclose(log_);
  // A text file: each line feed reaches the disk as CR LF.
  log_ = _wfopen(wide(path).c_str(), L"wtN");
  return log_ != nullptr;
}

void WindowsPlatform::write_log(const std::string& line) { write_flushed(log_, line); }

TimeOfDay WindowsPlatform::local_time() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return TimeOfDay{t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

uint64_t WindowsPlatform::now_ms() { return GetTickCount64(); }

void WindowsPlatform::sleep_ms(unsigned ms) { Sleep(ms); }

int WindowsPlatform::connect_loopback(uint16_t port, unsigned timeout_ms) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long nonblocking = 1;
  ioctlsocket(s, FIONBIO, &nonblocking);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int error = 0;
    int len = sizeof error;
    if (WSAGetLastError() != WSAEWOULDBLOCK ||
        !wait_socket(s, POLLWRNORM, GetTickCount64() + timeout_ms) ||
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0 ||
        error != 0) {
      closesocket(s);
      return -1;
    }
  }
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return static_cast<int>(s);  // socket handles are small numbers that fit
}

long WindowsPlatform::send_some(int sock, const char* data, size_t size, unsigned timeout_ms) {
  SOCKET s = static_cast<SOCKET>(sock);
  uint64_t deadline = GetTickCount64() + timeout_ms;
  int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
  for (;;) {
    int n = send(s, data, chunk, 0);
    if (n > 0) return n;
    if (n == 0) return 0;
    int e = WSAGetLastError();
    if (e != WSAEWOULDBLOCK && e != WSAEINTR) return -1;
    if (!wait_socket(s, POLLWRNORM, deadline)) return 0;
  }
}

long WindowsPlatform::receive_ready(int sock, char* buf, size_t capacity) {
  SOCKET s = static_cast<SOCKET>(sock);
  WSAPOLLFD p{s, POLLRDNORM, 0};
  if (WSAPoll(&p, 1, 0) <= 0) return 0;
  int cap = capacity > (1u << 30) ? (1 << 30) : static_cast<int>(capacity);
  int n = recv(s, buf, cap, 0);
  if (n > 0) return n;
  if (n < 0 && (WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAEINTR)) return 0;
  return -1;
}

void WindowsPlatform::close_socket(int sock) {
  if (sock >= 0) closesocket(static_cast<SOCKET>(sock));
}

}  // namespace plovik
