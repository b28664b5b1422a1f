// One program per profile. The first start holds a lock in the per-application data folder for
// its whole run and listens beside it; a later start on the same profile finds the lock held,
// asks the holder to bring its window forward and ends before it starts anything of its own (no
// second sidecar, no second check or refresh of the stored sign-in, no second writer of the
// store files).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace mokrel {

class ProfileLock {
 public:
  // Takes the lock of the profile in `dir` (created for the user only when missing). The
  // result tells whether this process now holds it or another one does.
  static Result<ProfileLock> take(const std::filesystem::path& dir);

  ProfileLock(ProfileLock&&) noexcept;
  ProfileLock& operator=(ProfileLock&&) noexcept;
  ~ProfileLock();  // stops serving and lets the lock go

  bool held() const;
  // For the holder: answers later starts, calling `raise` (on the listener's thread) for each
  // one that asks; only a process of the same user is heard.
  Status serve(std::function<void()> raise);
  // Stops answering (the program is ending); the lock is still held until the object goes.
  void stop_serving();

  struct Impl;

 private:
  explicit ProfileLock(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// For a later start: asks the holder of the lock in `dir` to bring its window forward, waiting
// at most `wait` (the holder may be starting and not listen yet). True when it answered.
bool ask_to_come_forward(const std::filesystem::path& dir, std::chrono::milliseconds wait);

// A start's claim on the profile in `dir`: the lock when this start is the first (also once a
// program that was ending has let it go); `forwarded` when a running program answered and
// brought its window forward; neither when the lock itself cannot be had (`unlocked` says why:
// the start goes on without it). `wait` bounds the whole claim; the error is a holder that does
// not answer within it.
struct ProfileClaim {
  std::optional<ProfileLock> lock;
  bool forwarded = false;
  std::string unlocked;
};
Result<ProfileClaim> claim_profile(const std::filesystem::path& dir,
                                   std::chrono::milliseconds wait);

}  // namespace mokrel
