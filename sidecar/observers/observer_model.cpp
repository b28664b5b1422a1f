#include "observers/observer_model.hpp"

#include <cmath>
#include <cstdint>

#include "base/json.hpp"

namespace tavrel {

namespace {
constexpr std::string_view kMagic = "MKOBSMDL";
constexpr std::uint16_t kVersion = 1;

std::uint32_t le(std::string_view b, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i)
    v |= std::uint32_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

const char* engine_name(ModelEngine e) {
  return e == ModelEngine::classic ? "classic" : "observer-2";
}
}  // namespace

mokrel::Result<ObserverModel> read_observer_model(std::string_view bytes, ModelEngine engine) {
  if (bytes.size() < kModelHeaderBytes + 2)
    return mokrel::err("model too small (" + std::to_string(bytes.size()) + " bytes)");
  if (bytes.size() > kModelMaxBytes)
    return mokrel::err("model too large (" + std::to_string(bytes.size()) + " bytes)");
  if (bytes.substr(0, kMagic.size()) != kMagic)
    return mokrel::err("not an observer model (bad magic)");
  if (auto v = le(bytes, 8, 2); v != kVersion)
    return mokrel::err("model format version " + std::to_string(v) + " is not supported");
  auto kind = static_cast<unsigned char>(bytes[10]);
  if (kind != 1 && kind != 2)
    return mokrel::err("model names no engine we know (" + std::to_string(kind) + ")");
  if (kind != static_cast<unsigned char>(engine))
    return mokrel::err(std::string("this model is for the ") + engine_name(ModelEngine(kind)) +
                       " engine");
  if (le(bytes, 12, 4) != bytes.size() - kModelHeaderBytes)
    return mokrel::err("model length does not match its header");
  std::string_view payload = bytes.substr(kModelHeaderBytes);
  auto j = mokrel::Json::parse(payload.begin(), payload.end(), nullptr, false);
  if (!j.is_object()) return mokrel::err("model payload is not a JSON object");
  ObserverModel m;
  if (auto n = j.find("name"); n != j.end() && n->is_string()) m.name = *n;
  if (auto w = j.find("weights"); w != j.end()) {
    if (!w->is_object()) return mokrel::err("model weights: expected an object");
    for (auto it = w->begin(); it != w->end(); ++it) {
      if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0 ||
          it->get<double>() > 10)
        return mokrel::err("model weight " + it.key() + ": expected a number from 0 to 10");
      m.weights[it.key()] = it->get<double>();
    }
  }
  return m;
}

std::string write_observer_model(ModelEngine engine, std::string_view name,
                                 const std::map<std::string, double>& weights) {
  mokrel::Json w = mokrel::Json::object();
  for (const auto& [k, v] : weights) w[k] = v;
  std::string payload = mokrel::Json{{"name", name}, {"weights", w}}.dump();
  std::string out(kMagic);
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put(kVersion, 2);
  out.push_back(static_cast<char>(engine));
  out.push_back('\0');
  put(static_cast<std::uint32_t>(payload.size()), 4);
  return out + payload;
}

}  // namespace tavrel
