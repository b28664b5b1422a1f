// Library entry: loading the library starts its single worker thread, which is never
// joined; everything else happens on that thread.
#include <locale.h>
#include <pthread.h>
#include <signal.h>

#include "linux/linux_platform.hpp"
#include "worker.hpp"

namespace {

void* worker_main(void*) {
  // A fault inside a guarded read must reach the guard, whatever mask the loading thread
  // passed on.
  sigset_t faults;
  sigemptyset(&faults);
  sigaddset(&faults, SIGSEGV);
  sigaddset(&faults, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
  // Numbers in messages use a full stop whatever locale the host process has chosen.
  locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (classic) uselocale(classic);
  auto* os = new plovik::LinuxPlatform();  // lives as long as the process
  plovik::run_worker(*os);
  return nullptr;
}

__attribute__((constructor)) void plovik_attach() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  pthread_create(&thread, &attr, worker_main, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace
