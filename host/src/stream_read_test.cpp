/*
 * Checks the asynchronous reader against memory streams, a pipe and a stream that cannot be read.
 * A helper turns the callback into a plain return value by running a main loop until the result
 * arrives. The tests then compare the bytes or the error text.
 */
#include "stream_read.hpp"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace host {
namespace {

using Got = mokrel::Result<std::vector<uint8_t>>;

// Runs the default main context until the read is done.
Got read_all(GInputStream* s, GCancellable* cancel = nullptr, size_t hint = 0) {
  std::optional<Got> got;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  read_stream_async(s, cancel, hint, [&](Got r) {
    got.emplace(std::move(r));
    g_main_loop_quit(loop);
  });
  // A quit that comes before the run is forgotten, so a loop entered with the result already there
  // would not return.
  if (!got) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return std::move(*got);
}

// The second term keeps pieces from looking alike: byte 0 is 0, while byte 1048576 is 4177 modulo
// 256, which is 81. A piece put in the wrong place therefore shows.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

// The bytes are copied, so `v` may go before the stream does; the caller unrefs the stream.
GInputStream* memory_stream(const std::vector<uint8_t>& v) {
  GBytes* b = g_bytes_new(v.data(), v.size());
  GInputStream* s = g_memory_input_stream_new_from_bytes(b);
  g_bytes_unref(b);
  return s;
}

TEST(StreamRead, ReadsTheWholeStreamWithOrWithoutASizeHint) {
  struct Case {
    // The sizes lie around the 1 MiB piece, and the last hint is far too small: a hint must not
    // limit what is read.
    size_t size, hint;
  } cases[] = {{0, 0},
               {1, 0},
               {(1 << 20) - 1, 0},
               {1 << 20, 0},
               {3 * (1 << 20) + 12345, 0},
               {3 * (1 << 20) + 12345, 3 * (1 << 20) + 12345},
               {5000, 10}};
  for (const auto& c : cases) {
    auto want = pattern(c.size);
    GInputStream* s = memory_stream(want);
    Got got = read_all(s, nullptr, c.hint);
    g_object_unref(s);
    ASSERT_TRUE(got.ok()) << c.size;
    EXPECT_TRUE(*got == want) << c.size << " bytes, hint " << c.hint;
  }
}

// The body comes from a writer that runs on the same main context, as the web view's does:
// a read that held the context up would never see the second piece.
TEST(StreamRead, TheMainContextRunsWhileThePiecesArrive) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  GInputStream* s = g_unix_input_stream_new(fds[0], TRUE);
  struct Writer {
    int fd;
    int pieces = 0;
  } writer{fds[1]};
  // Closing the write end is what ends the read. The timer removes itself in that same call, so it
  // does not outlive `writer`, which is on the stack.
  g_timeout_add(
      5,
      [](gpointer d) -> gboolean {
        auto* w = static_cast<Writer*>(d);
        if (w->pieces == 3) {
          close(w->fd);
          return G_SOURCE_REMOVE;
        }
        std::string piece = "piece " + std::to_string(w->pieces++) + ";";
        EXPECT_EQ(write(w->fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        return G_SOURCE_CONTINUE;
      },
      &writer);
  Got got = read_all(s);
  g_object_unref(s);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(std::string(got->begin(), got->end()), "piece 0;piece 1;piece 2;");
}

TEST(StreamRead, AFailedOrCancelledReadGivesItsErrorAndNoBytes) {
  // A directory opens but cannot be read: the stream fails on its first read.
  int dir = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  GInputStream* s = g_unix_input_stream_new(dir, TRUE);
  Got failed = read_all(s);
  g_object_unref(s);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("reading the body failed: ", 0), 0u) << failed.error();

  GCancellable* cancel = g_cancellable_new();
  // Cancelled before the read starts, so even a stream with its bytes ready must give the error.
  g_cancellable_cancel(cancel);
  s = memory_stream(pattern(100));
  Got cancelled = read_all(s, cancel);
  g_object_unref(s);
  g_object_unref(cancel);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "cancelled");
}

}  // namespace
}  // namespace host
