#pragma once
// The sidecar's exit codes that the program that starts it tells apart.

namespace mokrel {

// The sidecar could not listen on its HTTP port or on the memory reader's port (another
// program holds one, or both are the same port).
inline constexpr int kSidecarExitCannotListen = 3;

}  // namespace mokrel
