/*
 * Runs system-wide hotkeys on a thread of their own. The constructor starts the thread and waits
 * for its id; adding and removing post a request to its message loop and block until it answers,
 * and presses call on_press from that loop. So on_press must not add or remove hotkeys: it would
 * wait for the loop it is holding up.
 */
#include "platform/win32/hotkey.hpp"

#include <windows.h>

#include <future>
#include <thread>

#include "platform/win32/wide.hpp"

namespace mokrel::platform::win32 {
namespace {

// A hotkey belongs to the thread that registers it, so registering and removing run on the
// hotkey thread too: they are posted to it as these messages.
constexpr UINT kAdd = WM_APP + 1;
constexpr UINT kRemove = WM_APP + 2;

struct Request {
  int id = 0;
  HotkeySpec spec;
  std::promise<Status> done;
};

}  // namespace

struct HotkeyThread::Impl {
  std::function<void(int)> on_press;
  std::thread thread;
  DWORD thread_id = 0;

  void run(std::promise<DWORD>& started) {
    MSG msg;
    ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // creates the queue
    // Given out only once the queue exists, as a post to a thread without one fails.
    started.set_value(::GetCurrentThreadId());
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_HOTKEY) {
        on_press(static_cast<int>(msg.wParam));
      } else if (msg.message == kAdd || msg.message == kRemove) {
        auto* r = reinterpret_cast<Request*>(msg.lParam);
        BOOL ok =
            msg.message == kAdd
                ? ::RegisterHotKey(nullptr, r->id, r->spec.modifiers | MOD_NOREPEAT, r->spec.key)
                : ::UnregisterHotKey(nullptr, r->id);
        r->done.set_value(ok ? Status{} : Status(err(last_error_text())));
      }
    }
  }

  Status ask(UINT what, int id, HotkeySpec spec) {
    // Lives on this stack while the other thread uses it, which holds because get() below waits
    // for the answer.
    Request r{id, spec, {}};
    auto f = r.done.get_future();
    if (!::PostThreadMessageW(thread_id, what, 0, reinterpret_cast<LPARAM>(&r)))
      return err(last_error_text());
    return f.get();
  }
};

HotkeyThread::HotkeyThread(std::function<void(int id)> on_press) : impl_(std::make_unique<Impl>()) {
  impl_->on_press = std::move(on_press);
  std::promise<DWORD> started;
  auto id = started.get_future();
  impl_->thread = std::thread([this, &started] { impl_->run(started); });
  impl_->thread_id = id.get();
}

HotkeyThread::~HotkeyThread() {
  ::PostThreadMessageW(impl_->thread_id, WM_QUIT, 0, 0);
  // WM_QUIT makes GetMessageW return 0, which ends the loop.
  impl_->thread.join();
}

Status HotkeyThread::add(int id, HotkeySpec spec) { return impl_->ask(kAdd, id, spec); }
Status HotkeyThread::remove(int id) { return impl_->ask(kRemove, id, {}); }

}  // namespace mokrel::platform::win32
