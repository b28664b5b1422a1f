// Stands in for a program we start (HLAE.exe, cs2.exe, ...). It appends the arguments the C
// runtime parsed from its command line to the file named by MOKREL_PROBE_OUT (UTF-8, each
// argument ended by a NUL, each run ended by a line feed), then sleeps MOKREL_PROBE_SLEEP_MS
// and ends with the code in MOKREL_PROBE_EXIT (decimal or 0x hexadecimal).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = ::GetEnvironmentVariableW(name, buf, 4096);
  return n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

std::string utf8(const wchar_t* s) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring out = env(L"MOKREL_PROBE_OUT");
  if (!out.empty()) {
    std::string rec;
    for (int i = 0; i < argc; ++i) rec += utf8(argv[i]) + '\0';
    rec += '\n';
    if (FILE* f = ::_wfopen(out.c_str(), L"ab")) {
      std::fwrite(rec.data(), 1, rec.size(), f);
      std::fclose(f);
    }
  }
  std::printf("argc=%d\n", argc);
  std::fprintf(stderr, "probe done\n");
  std::fflush(nullptr);
  std::wstring sleep = env(L"MOKREL_PROBE_SLEEP_MS");
  if (!sleep.empty()) ::Sleep(static_cast<DWORD>(std::wcstoul(sleep.c_str(), nullptr, 10)));
  std::wstring code = env(L"MOKREL_PROBE_EXIT");
  return code.empty() ? 0 : static_cast<int>(std::wcstoul(code.c_str(), nullptr, 0));
}
