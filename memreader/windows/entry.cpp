// Library entry: attaching the library starts its single worker thread, which is never
// joined; everything else happens on that thread. Nothing runs under the loader lock but
// the thread's creation.
#include <windows.h>
#include <mmsystem.h>

#include <clocale>

#include "windows/windows_platform.hpp"
#include "worker.hpp"

namespace {

DWORD WINAPI worker_main(void*) {
  // Numbers in messages use a full stop whatever locale the host process has chosen.
  _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
  std::setlocale(LC_ALL, "C");
  // The message cadence counts in milliseconds.
  timeBeginPeriod(1);
  auto* os = new plovik::WindowsPlatform();  // lives as long as the process
  plovik::run_worker(*os);
  return 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  DisableThreadLibraryCalls(self);
  // The worker never stops, so the library stays loaded for the life of the process.
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&worker_main), &pinned);
  HANDLE thread = CreateThread(nullptr, 0, worker_main, nullptr, 0, nullptr);
  if (thread) CloseHandle(thread);
  return TRUE;
}
