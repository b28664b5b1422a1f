// The sidecar's engines on outside input: the bytes as an uploaded model for either engine and as
// a pack manifest, then, when they are JSON, as a game-state post and a memory-reader message
// fed twice (so a second frame sees changes). Nothing may throw or crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/cinematics.hpp"
#include "observers/observer_ao2.hpp"
#include "observers/observer_classic.hpp"
#include "observers/observer_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)tavrel::read_observer_model(bytes, tavrel::ModelEngine::classic);
  (void)tavrel::read_observer_model(bytes, tavrel::ModelEngine::ao2);
  auto pack = tavrel::parse_pack_manifest(bytes);

  auto j = mokrel::Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!j.is_object()) return 0;
  tavrel::ClassicObserver classic;
  tavrel::Ao2Observer ao2;
  tavrel::CinematicsEngine cine;
  tavrel::CinematicsInputs in{true, true, true, true, true, "mirage", pack ? &*pack : nullptr};
  ao2.on_roster(j);
  for (std::int64_t now : {1000, 30000}) {
    if (auto s = classic.observe(j, tavrel::ClassicTuning::from_json(j), now)) classic.commit(*s);
    if (auto s = ao2.on_tick(j, tavrel::Ao2Rules::from_json(j), now)) ao2.commit(*s);
    cine.on_post(j, in, now);
    (void)cine.active(now);
  }
  return 0;
}
