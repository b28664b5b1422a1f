/*
 * Reads a stream through a chain of asynchronous reads run by one heap-allocated reader. Each
 * completion that brings bytes moves the fill mark and starts the next read; zero bytes or an
 * error ends the chain, hands over the result and frees the reader. The buffer may not be touched
 * while a read is pending, since GIO writes straight into it.
 */
#include "stream_read.hpp"

#include <memory>
#include <string>

namespace host {

namespace {

constexpr size_t kPiece = 1 << 20;

struct StreamRead {
  GInputStream* stream;
  GCancellable* cancel;
  std::vector<uint8_t> data;
  size_t filled = 0;
  StreamDone done;

  ~StreamRead() {
    g_object_unref(stream);
    if (cancel) g_object_unref(cancel);
  }

  // Reads the next piece straight into the end of `data`.
  void next() {
    // A short read leaves a tail, reused here: after 4096 bytes the next read starts at 4096.
    data.resize(filled + kPiece);
    g_input_stream_read_async(stream, data.data() + filled, kPiece, G_PRIORITY_DEFAULT, cancel,
                              &StreamRead::on_piece, this);
  }

  static void on_piece(GObject* source, GAsyncResult* res, gpointer d) {
    auto* r = static_cast<StreamRead*>(d);
    GError* error = nullptr;
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), res, &error);
    if (n > 0) {
      r->filled += static_cast<size_t>(n);
      r->next();
      return;
    }
    // Ownership is taken only on the last read, so the reader outlives `done` on both paths.
    std::unique_ptr<StreamRead> owned(r);
    if (n < 0) {
      std::string text = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                             ? "cancelled"
                             : std::string("reading the body failed: ") +
                                   (error ? error->message : "unknown error");
      g_clear_error(&error);
      owned->done(mokrel::err(text));
      return;
    }
    owned->data.resize(owned->filled);
    owned->done(std::move(owned->data));
  }
};

}  // namespace

void read_stream_async(GInputStream* stream, GCancellable* cancel, size_t size_hint,
                       StreamDone done) {
  auto* r = new StreamRead{G_INPUT_STREAM(g_object_ref(stream)),
                           cancel ? G_CANCELLABLE(g_object_ref(cancel)) : nullptr,
                           {},
                           0,
                           std::move(done)};
  // The extra piece leaves room for the final, empty read without reallocating.
  r->data.reserve(size_hint + kPiece);
  r->next();
}

}  // namespace host
