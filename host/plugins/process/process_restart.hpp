// Restarting the program: the same executable with the same arguments, started in place of
// this process once it has exited normally (after the exit handling stopped the sidecar and
// the child windows), so two copies never run side by side.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host::plugins {

// The NUL-separated argument list of /proc/<pid>/cmdline.
std::vector<std::string> read_cmdline(const std::filesystem::path& file = "/proc/self/cmdline");

// What a restart runs. Set at registration: the executable's path as it is now (an installed
// update replaces that file, which /proc/self/exe would no longer name) and our argv.
void set_restart_command(std::filesystem::path executable, std::vector<std::string> argv);

// Marks the restart; it happens when the process exits normally (returning from main or
// calling exit), or earlier through exec_restart_if_requested().
void request_restart();
bool restart_requested();

// Replaces this process with the restart command when one was requested; returns only when
// nothing was requested or the exec failed (the reason goes to the error stream).
void exec_restart_if_requested();

}  // namespace host::plugins
