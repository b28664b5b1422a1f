#include "linux/linux_platform.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "stdio_file.hpp"

#if defined(__x86_64__)

// The guarded copies are two small routines whose every instruction may fault: a fault at an
// instruction between plovik_guarded_begin and plovik_guarded_end is a read that failed, and
// the handler resumes the routine at plovik_guarded_failed, which returns false. A copy costs
// a call and no more: nothing is saved beforehand for the handler to jump back to.
extern "C" {
bool plovik_guarded_copy(void* dst, const void* src, size_t size);
bool plovik_guarded_cstring(char* dst, const char* src, size_t capacity);
extern const char plovik_guarded_begin[], plovik_guarded_end[], plovik_guarded_failed[];
}

// rdi: destination, rsi: source, rdx: size or capacity. The copy reads eight bytes at a time
// within its range and the last few one by one. The string copy reads sixteen or eight bytes
// at a time while they lie in one 4096-byte piece (4096 divides every page size) and the
// capacity leaves room for them, else one byte: a byte read only because its block was being
// read cannot fault, so it reads no page that a byte-by-byte copy would not have read. A block
// that holds the NUL ends the copy at once, stored whole (sixteen: the NUL and what followed it
// come along) or up to its NUL and zeros (eight: the lowest flag of the zero-byte test is
// exact; only flags above a zero byte can be false). Fewer than eight bytes before the
// capacity, once eight were copied, are read as the last eight: the copy steps back over bytes
// it copied already, which hold no NUL.
asm(R"(
  .text
  .p2align 4
  .globl plovik_guarded_copy, plovik_guarded_cstring
  .globl plovik_guarded_begin, plovik_guarded_end, plovik_guarded_failed
  .hidden plovik_guarded_copy, plovik_guarded_cstring
  .hidden plovik_guarded_begin, plovik_guarded_end, plovik_guarded_failed
  .type plovik_guarded_copy, @function
  .type plovik_guarded_cstring, @function
plovik_guarded_begin:
plovik_guarded_copy:
  cmp $256, %rdx
  jae 3f
1:
  cmp $8, %rdx
  jb 2f
  mov (%rsi), %rax
  mov %rax, (%rdi)
  add $8, %rsi
  add $8, %rdi
  sub $8, %rdx
  jmp 1b
2:
  test %rdx, %rdx
  jz 4f
  movzbl (%rsi), %eax
  mov %al, (%rdi)
  inc %rsi
  inc %rdi
  dec %rdx
  jmp 2b
3:
  mov %rdx, %rcx
  rep movsb
4:
  mov $1, %eax
  ret
  .size plovik_guarded_copy, .-plovik_guarded_copy
  .p2align 4
plovik_guarded_cstring:
  lea -1(%rdx), %rcx
  mov %rcx, %rdx
  movabs $0x0101010101010101, %r8
  movabs $0x8080808080808080, %r9
  pxor %xmm1, %xmm1
5:
  cmp $16, %rcx
  jb 9f
  mov %esi, %eax
  and $4095, %eax
  cmp $4080, %eax
  ja 9f
  movdqu (%rsi), %xmm0
  movdqa %xmm0, %xmm2
  pcmpeqb %xmm1, %xmm2
  pmovmskb %xmm2, %eax
  movdqu %xmm0, (%rdi)
  test %eax, %eax
  jnz 11f
  add $16, %rsi
  add $16, %rdi
  sub $16, %rcx
  jmp 5b
9:
  cmp $8, %rcx
  jb 10f
  mov %esi, %eax
  and $4095, %eax
  cmp $4088, %eax
  ja 7f
  mov (%rsi), %rax
  mov %rax, %r10
  sub %r8, %r10
  mov %rax, %r11
  not %r11
  and %r11, %r10
  and %r9, %r10
  jnz 8f
  mov %rax, (%rdi)
  add $8, %rsi
  add $8, %rdi
  sub $8, %rcx
  jmp 5b
8:
  bsf %r10, %rcx
  sub $7, %ecx
  mov $1, %r11d
  shl %cl, %r11
  dec %r11
  and %r11, %rax
  mov %rax, (%rdi)
11:
  mov $1, %eax
  ret
10:
  test %rcx, %rcx
  jz 6f
  mov %rdx, %rax
  sub %rcx, %rax
  cmp $8, %rax
  jb 7f
  lea -8(%rsi,%rcx), %r10
  mov %r10d, %eax
  and $4095, %eax
  cmp $4088, %eax
  ja 7f
  mov $8, %eax
  sub %rcx, %rax
  sub %rax, %rsi
  sub %rax, %rdi
  mov $8, %ecx
  jmp 9b
7:
  test %rcx, %rcx
  jz 6f
  movzbl (%rsi), %eax
  test %al, %al
  jz 6f
  mov %al, (%rdi)
  inc %rsi
  inc %rdi
  dec %rcx
  jmp 5b
6:
  movb $0, (%rdi)
  mov $1, %eax
  ret
plovik_guarded_end:
plovik_guarded_failed:
  xor %eax, %eax
  ret
  .size plovik_guarded_cstring, .-plovik_guarded_cstring
)");

#endif

namespace plovik {

namespace {

#if defined(__x86_64__)

// A fault inside the guarded routines: the read that faulted gives false.
bool recover_guarded(void* context) {
  auto& ip = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP];
  auto at = static_cast<uintptr_t>(ip);
  if (at < reinterpret_cast<uintptr_t>(plovik_guarded_begin) ||
      at >= reinterpret_cast<uintptr_t>(plovik_guarded_end)) {
    return false;
  }
  ip = static_cast<greg_t>(reinterpret_cast<uintptr_t>(plovik_guarded_failed));
  return true;
}

bool guarded_copy(void* dst, const void* src, size_t size) {
  return plovik_guarded_copy(dst, src, size);
}

bool guarded_cstring(char* dst, const char* src, size_t capacity) {
  return plovik_guarded_cstring(dst, src, capacity);
}

#else

// The jump target of the thread's guarded copy in progress, or null.
__thread sigjmp_buf* t_guard __attribute__((tls_model("initial-exec"))) = nullptr;

bool recover_guarded(void*) {
  sigjmp_buf* guard = t_guard;
  if (!guard) return false;
  t_guard = nullptr;
  siglongjmp(*guard, 1);
}

// The signal stays unblocked inside the handler (SA_NODEFER), so jumping out of it with
// sigsetjmp(..., 0) leaves the thread's mask as it was.
__attribute__((noinline)) bool guarded_copy(void* dst, const void* src, size_t size) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  t_guard = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(dst, src, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard = nullptr;
  return true;
}

// Copies eight bytes at a time while they lie in one 4096-byte piece (4096 divides every
// page size): a byte read only because its word was being read cannot fault, so this reads
// no page that a byte-by-byte copy would not have read.
__attribute__((noinline)) bool guarded_cstring(char* dst, const char* src, size_t capacity) {
  constexpr uintptr_t kPiece = 4096;
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  t_guard = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  size_t n = 0;
  while (n + 1 < capacity) {
    uintptr_t from = reinterpret_cast<uintptr_t>(src) + n;
    if (capacity - 1 - n >= 8 && kPiece - (from & (kPiece - 1)) >= 8) {
      uint64_t word;
      std::memcpy(&word, src + n, 8);
      uint64_t zeros = (word - kOnes) & ~word & kHighs;
      if (zeros == 0) {  // no NUL among the eight
        std::memcpy(dst + n, &word, 8);
        n += 8;
        continue;
      }
      // The lowest flag is exact: the bytes before it, then the NUL and zeros.
      int before = __builtin_ctzll(zeros) - 7;
      word &= (uint64_t{1} << before) - 1;
      std::memcpy(dst + n, &word, 8);
      n += static_cast<size_t>(before / 8);
      break;
    }
    char c = src[n];
    if (c == '\0') break;
    dst[n++] = c;
  }
  dst[n] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard = nullptr;
  return true;
}

#endif

struct sigaction g_previous_segv;
struct sigaction g_previous_bus;

void on_fault(int sig, siginfo_t* info, void* context) {
  if (recover_guarded(context)) return;
  const struct sigaction& prev = sig == SIGSEGV ? g_previous_segv : g_previous_bus;
  if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
    prev.sa_sigaction(sig, info, context);
    return;
  }
  if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
    return;
  }
  // Not ours and nobody else's: the faulting instruction runs again and takes the default.
  signal(sig, SIG_DFL);
}

struct ModuleQuery {
  const char* name;
  uint64_t base;
};

int match_module(struct dl_phdr_info* info, size_t, void* data) {
  auto* q = static_cast<ModuleQuery*>(data);
  if (info->dlpi_name && std::strcmp(module_file_name(info->dlpi_name), q->name) == 0) {
    q->base = info->dlpi_addr;
    return 1;
  }
  return 0;
}

uint64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Waits for `events` on the socket until the deadline; true when they came.
bool wait_socket(int sock, short events, uint64_t deadline) {
  for (;;) {
    uint64_t now = monotonic_ms();
    if (now >= deadline) return false;
    pollfd p{sock, events, 0};
    int r = poll(&p, 1, static_cast<int>(deadline - now));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void install_fault_guard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, &g_previous_segv);
    sigaction(SIGBUS, &sa, &g_previous_bus);
  });
}

const char* module_file_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

LinuxPlatform::LinuxPlatform() { install_fault_guard(); }

LinuxPlatform::~LinuxPlatform() {
  if (log_) std::fclose(log_);
}

bool LinuxPlatform::copy(uint64_t address, void* dst, size_t size) {
  return guarded_copy(dst, reinterpret_cast<const void*>(address), size);
}

bool LinuxPlatform::copy_cstring(uint64_t address, char* dst, size_t capacity) {
  return guarded_cstring(dst, reinterpret_cast<const char*>(address), capacity);
}

uint64_t LinuxPlatform::module_base(const char* name) {
  ModuleQuery q{name, 0};
  dl_iterate_phdr(match_module, &q);
  return q.base;
}

std::string LinuxPlatform::command_line() {
  std::string text;
  if (!read_file("/proc/self/cmdline", text)) return {};
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

std::string LinuxPlatform::module_dir() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&install_fault_guard), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool LinuxPlatform::read_file(const std::string& path, std::string& out) {
  return read_and_close(std::fopen(path.c_str(), "rbe"), out);
}

bool LinuxPlatform::open_log(const std::string& path) {
  if (log_) std::fclose(log_);
  log_ = std::fopen(path.c_str(), "we");
  return log_ != nullptr;
}

void LinuxPlatform::write_log(const std::string& line) { write_flushed(log_, line); }

TimeOfDay LinuxPlatform::local_time() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  localtime_r(&ts.tv_sec, &parts);
  return TimeOfDay{parts.tm_hour, parts.tm_min, parts.tm_sec, int(ts.tv_nsec / 1000000)};
}

uint64_t LinuxPlatform::now_ms() { return monotonic_ms(); }

void LinuxPlatform::sleep_ms(unsigned ms) {
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int LinuxPlatform::connect_loopback(uint16_t port, unsigned timeout_ms) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (sock < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int error = 0;
    socklen_t len = sizeof error;
    if (errno != EINPROGRESS || !wait_socket(sock, POLLOUT, monotonic_ms() + timeout_ms) ||
        getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
      ::close(sock);
      return -1;
    }
  }
  int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return sock;
}

long LinuxPlatform::send_some(int sock, const char* data, size_t size, unsigned timeout_ms) {
  uint64_t deadline = monotonic_ms() + timeout_ms;
  for (;;) {
    ssize_t n = send(sock, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (n == 0) return 0;
    if (!wait_socket(sock, POLLOUT, deadline)) return 0;
  }
}

long LinuxPlatform::receive_ready(int sock, char* buf, size_t capacity) {
  pollfd p{sock, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  ssize_t n = recv(sock, buf, capacity, MSG_DONTWAIT);
  if (n > 0) return static_cast<long>(n);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return -1;
}

void LinuxPlatform::close_socket(int sock) {
  if (sock >= 0) ::close(sock);
}

}  // namespace plovik
