/*
 * Brings the reader up and then keeps it running. run_worker creates one Worker, start_worker
 * fills it in, and connection_pass is then called on it without end. Start-up opens the log first
 * so that each later refusal can be written there, checks the command line before it reads the
 * offsets, and waits for the game's modules last.
 */
#include "worker.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace plovik {

Worker::Worker(Platform& platform) : os(platform) {
  game.os = &os;
  // Points into this same object, so a copied or moved Worker would still use the old one's
  // offsets.
  game.off = &offsets;
}

void log_line(Worker& w, const char* format, ...) {
  if (!w.log_on) return;
  TimeOfDay t = w.os.local_time();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", t.hour, t.minute, t.second,
                t.millisecond);
  std::string line = stamp;
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring vsnprintf uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    size_t start = line.size();
    // One byte more than the text, for the terminator vsnprintf writes; the last resize cuts it
    // off again.
    line.resize(start + static_cast<size_t>(n) + 1);
    std::vsnprintf(line.data() + start, static_cast<size_t>(n) + 1, format, again);
    line.resize(start + static_cast<size_t>(n));
  }
  va_end(again);
  line += '\n';
  w.os.write_log(line);
}

bool start_worker(Worker& w) {
  Platform& os = w.os;
  std::string dir = os.module_dir();
  w.log_on = os.open_log(dir + "plovik.log");
  // A plain, case-sensitive substring search: "-INSECURE" does not pass.
  if (os.command_line().find("-insecure") == std::string::npos) {
    log_line(w, "CS2 not started with -insecure: staying dormant");
    return false;
  }
  std::string text;
  w.offsets_path = dir + "plovik.offsets";
  if (!os.read_file(w.offsets_path, text) || !parse_offsets(text, w.offsets)) {
    // Stays empty when the file could not be read, which selects the "no plovik.offsets" wording.
    const std::string& missing = w.offsets.missing;
    log_line(w, "core offsets missing (%s): staying dormant",
             missing.empty() ? "no plovik.offsets" : missing.c_str());
    return false;
  }
  if (!w.offsets.missing.empty()) {
    log_line(w, "offsets missing, those fields are skipped: %s", w.offsets.missing.c_str());
  }
  w.port = w.offsets.port();
  for (;;) {
    uint64_t client = os.module_base("client.dll");
    uint64_t engine = client ? os.module_base("engine2.dll") : 0;
    if (client && engine) {
      w.game.client_base = client;
      w.game.engine_base = engine;
      break;
    }
    os.sleep_ms(250);
  }
  // A failed read gives build 0 and does not stop the start-up.
  int32_t game_build = static_cast<int32_t>(
      read_or<uint32_t>(w.game, at(w.game.engine_base, w.game, kBuildNumber), 0));
  log_line(w, "v%d loaded: game build %d, offsets build %lld, identity stride %lld",
           kLibraryVersion, game_build, static_cast<long long>(w.offsets.build()),
           static_cast<long long>(w.offsets.identity_stride()));
  return true;
}

void run_worker(Platform& os) {
  // Lives for the rest of the process: the loop never ends, and nothing may tear this
  // state down under it at exit.
  Worker* w = new Worker(os);
  if (!start_worker(*w)) {
    delete w;
    return;
  }
  for (;;) connection_pass(*w);
}

}  // namespace plovik
