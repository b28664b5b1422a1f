// plovik.offsets: key=value lines giving every module and field offset the reader uses.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace plovik {

// The keys in lookup order.
enum Key : int {
  kBuild,
  kGameEntitySystem,
  kGameRules,
  kPlantedC4,
  kBuildNumber,
  kNetworkGameClient,
  kServerTickCount,
  kDesignerName,
  kNextByClass,
  kEntityIdentity,
  kSceneNode,
  kAbsVelocity,
  kTeamNum,
  kHealth,
  kAbsOrigin,
  kPlayerName,
  kSteamId,
  kIsHltv,
  kPawn,
  kPlayerPawn,
  kObserverPawn,
  kMoneyServices,
  kHasDefuser,
  kHasHelmet,
  kArmor,
  kPawnIsAlive,
  kScore,
  kMvps,
  kAccount,
  kEyeAngles,
  kLastPlaceName,
  kSpottedState,
  kSpottedByMask,
  kFlashDuration,
  kIsScoped,
  kIsDefusing,
  kIsWalking,
  kShotsFired,
  kWeaponServices,
  kMovementServices,
  kObserverServices,
  kViewAngle,
  kObserverMode,
  kObserverTarget,
  kActiveWeapon,
  kMyWeapons,
  kDuckAmount,
  kClip1,
  kBombTicking,
  kBombSite,
  kC4Blow,
  kBeingDefused,
  kDefuseCountDown,
  kBombDefused,
  kFreezePeriod,
  kWarmupPeriod,
  kRoundStartTime,
  kRoundTime,
  kTotalRoundsPlayed,
  kBombPlanted,
  kTerroristTimeOut,
  kCtTimeOut,
  kTechnicalTimeOut,
  kWaitingForResume,
  kGamePaused,
  kFirePositions,
  kFireIsBurning,
  kFireCount,
  kDidSmokeEffect,
  kSmokeDetonationPos,
  kThrower,
  kKeyCount
};

extern const char* const kKeyNames[kKeyCount];

// Value of a key the file lacks. Added to any address the reader uses it lands at or above
// 2^63, which no guarded read accepts.
constexpr int64_t kAbsent = INT64_MIN;
constexpr uint16_t kDefaultPort = 9941;

struct Offsets {
  std::map<std::string, int64_t, std::less<>> table;  // every key of the file
  std::string missing;                                // missing keys in lookup order, ", "-joined
  std::string secret;        // `secret`: what the reader says first on a connection; empty: nothing
  int64_t value[kKeyCount];  // kNextByClass holds the identity stride (the value plus 8)

  Offsets();
  int64_t operator[](Key k) const { return value[k]; }
  int64_t identity_stride() const { return value[kNextByClass]; }
  int64_t build() const { return value[kBuild]; }
  // `port` from the file when it lies in 1..65535, else 9941.
  uint16_t port() const;
  // The value stored for `key`, or kAbsent; a key without a usable value joins `missing`.
  int64_t lookup(std::string_view key);
};

// Reads the file text into `out` and looks up every key. True when no core key is absent.
bool parse_offsets(std::string_view text, Offsets& out);

// The signed decimal at the start of `text` (leading white space, optional sign, digits),
// clamped to the 64-bit range; 0 without digits.
int64_t parse_decimal(std::string_view text);

}  // namespace plovik
