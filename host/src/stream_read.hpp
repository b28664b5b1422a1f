// Reads a GIO input stream to its end without holding up the thread that runs the main
// context: each piece is read asynchronously (GIO reads in its own threads where the stream
// has no asynchronous reads of its own) and appended when it arrives. An upload's body is
// read this way, so the window answers while a large package reaches the host.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "base/result.hpp"

namespace host {

using StreamDone = std::function<void(mokrel::Result<std::vector<uint8_t>>)>;

// Calls `done` once, from the thread-default main context, with the whole contents or the
// stream's error ("cancelled" when `cancel` fired). `size_hint`, when known, is reserved up
// front. The stream and `cancel` are held until then.
void read_stream_async(GInputStream* stream, GCancellable* cancel, size_t size_hint,
                       StreamDone done);

}  // namespace host
