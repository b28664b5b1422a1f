// Named moments of our state writes where a test may end the process, to see what a crash
// there leaves behind. With MOKREL_CRASH_AT=<subject>:<point>@<n> in the environment (only
// tests set it), the n-th pass (from 1) of a crash point whose subject and point match ends
// the process at once, as kill -9 would (SIGKILL; TerminateProcess on Windows). A `*` in the
// variable's subject stands for any run of characters ("*-mirage.json"). Without the variable,
// or a pass that does not match, nothing happens.
#pragma once

#include <string_view>

namespace mokrel::platform {

// `subject` names what is written (a file's name: "settings.json"; a step's owner: "pack"),
// `point` the moment ("renamed").
void crash_point(std::string_view subject, std::string_view point);

}  // namespace mokrel::platform
