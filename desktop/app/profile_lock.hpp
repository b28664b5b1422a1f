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

  struct Impl;

 private:
  explicit ProfileLock(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// For a later start: asks the holder of the lock in `dir` to bring its window forward, waiting
// at most `wait` (the holder may be starting and not listen yet). True when it answered.
bool ask_to_come_forward(const std::filesystem::path& dir, std::chrono::milliseconds wait);

}  // namespace mokrel
