// Observer models as the account service hands them out and the engines take them: a 16-byte
// header of our own, then a JSON object with the engine's weights.
//
//   bytes 0..7    "MKOBSMDL"
//   bytes 8..9    format version, little-endian: 1
//   byte  10      engine: 1 classic ("aware"), 2 the ao2 engine ("ao2")
//   byte  11      0
//   bytes 12..15  payload length, little-endian; the file is exactly 16 + that long
//   payload       UTF-8 JSON object: "name" (text), "weights" (object of numbers 0..10)
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavrel {

enum class ModelEngine : unsigned char { classic = 1, ao2 = 2 };

constexpr std::size_t kModelHeaderBytes = 16;
constexpr std::size_t kModelMaxBytes = 16 * 1024 * 1024;

struct ObserverModel {
  std::string name;
  std::map<std::string, double> weights;  // only the members the model gives

  // The model's weight for `key`, else `fallback`.
  double weight(const std::string& key, double fallback) const {
    auto it = weights.find(key);
    return it == weights.end() ? fallback : it->second;
  }
};

// Checks the bytes as a model for `engine`. Errors name what is wrong: "model too small
// (3 bytes)", "not an observer model (bad magic)", "model format version 2 is not supported",
// "this model is for the observer-2 engine", "model length does not match its header",
// "model payload is not a JSON object", "model weight duel: expected a number from 0 to 10".
mokrel::Result<ObserverModel> read_observer_model(std::string_view bytes, ModelEngine engine);

// The bytes of a model (samples and tests).
std::string write_observer_model(ModelEngine engine, std::string_view name,
                                 const std::map<std::string, double>& weights);

}  // namespace tavrel
