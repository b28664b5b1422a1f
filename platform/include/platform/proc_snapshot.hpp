// Snapshots of the running processes and waiting on processes that are not our children.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mokrel::platform {

struct ProcessEntry {
  uint32_t pid = 0;
  std::string name;  // executable name, e.g. cs2.exe
};

// Every running process (ended ones not yet reaped left out), in the system's order;
// empty when no snapshot can be taken.
std::vector<ProcessEntry> list_processes();

// A process's name from its first argument (its final component, split at `/` and `\`),
// else from the kernel's short name.
std::string process_name(std::string_view argv0, std::string_view comm);

struct ProcessWait {
  bool opened = false;                // false: the process could not be opened
  std::optional<uint32_t> exit_code;  // the exit code when the system can give it
};

// Blocks until the process ends. On Windows the exit code comes from the process handle; on
// Linux the exit code of a process that is not our child cannot be read, so it stays empty.
ProcessWait wait_process_exit(uint32_t pid);

}  // namespace mokrel::platform
