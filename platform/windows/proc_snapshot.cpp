/*
 * Lists the running processes from a system snapshot, and blocks until a given process ends.
 * Neither call reports an error text: a failed snapshot gives an empty list, and a process that
 * cannot be opened gives a result returned before opened is set.
 */
#include "platform/proc_snapshot.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include "platform/win32/wide.hpp"

namespace mokrel::platform {

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W e{};
  // Process32FirstW fails unless dwSize holds the size of the structure.
  e.dwSize = sizeof e;
  for (BOOL more = ::Process32FirstW(snap, &e); more; more = ::Process32NextW(snap, &e))
    out.push_back({e.th32ProcessID, win32::from_wide(e.szExeFile)});
  ::CloseHandle(snap);
  return out;
}

ProcessWait wait_process_exit(uint32_t pid) {
  ProcessWait w;
  HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (h == nullptr) return w;
  w.opened = true;
  ::WaitForSingleObject(h, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(h, &code)) w.exit_code = code;
  ::CloseHandle(h);
  return w;
}

}  // namespace mokrel::platform
