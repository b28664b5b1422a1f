// The sidecar child: started once by the main process, its output drained to ours, killed at
// exit. The slot is process-wide behind its own mutex.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "platform/result.hpp"

namespace mokrel {

struct SidecarPaths {
  std::filesystem::path db;        // mokrel.db in the per-application data folder
  std::filesystem::path settings;  // settings.json beside it
  std::filesystem::path media;     // the data folder
};

// The environment handed to the sidecar, in order: the three paths, then the token the game
// sends with its state posts (the sidecar refuses posts without it).
std::vector<std::pair<std::string, std::string>> sidecar_env(const SidecarPaths& p,
                                                             const std::string& gsi_token);

// Starts `exe` with no arguments and the environment, stores the child in the slot and
// starts the output-draining thread.
Status start_sidecar(const std::filesystem::path& exe, const SidecarPaths& paths,
                     const std::string& gsi_token);

// Takes the child out of the slot and kills it; does nothing when the slot is empty.
void kill_sidecar();

// "[sidecar] terminated: code 3" / "signal 9" / "code ?, signal ?" style rendering.
std::string describe_exit(const platform::ExitStatus& s);

// Reads both pipes line by line until they close, writing "[sidecar] " lines to `out` and
// "[sidecar:err] " lines to `err`; used by the draining thread.
void forward_sidecar_output(int out_fd, int err_fd, std::FILE* out, std::FILE* err);

}  // namespace mokrel
