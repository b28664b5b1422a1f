// After the game ends badly or early: the newest Windows "Application Error" event of
// cs2.exe and the lines the game wrote to console.log during this launch. Each failure
// becomes one app-log line; nothing is reported to a caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag_env.hpp"
#include "diag/launch_records.hpp"

namespace mokrel {

// The five XML entities decoded, each once, in the order lt, gt, quot, apos, amp.
std::string unescape_xml(std::string_view text);

// The event-log query's arguments.
std::vector<std::string> event_query_args();

// The Data values of each event in the query output, newest first.
std::vector<std::vector<std::string>> event_data_values(std::string_view output);

// The "cs2" line for the query output and the followed game's process id.
std::string crash_line_for(std::string_view output, uint32_t pid);

// Pauses 4 s, runs the query (bounded by env.event_query_limit) and logs the result.
void report_crash_event(uint32_t pid, const DiagEnv& env);

// Where reading console.log starts: the size at launch, or at most the last 64 KiB.
uint64_t console_start_offset(uint64_t size_now, uint64_t size_at_launch);

// The last 30 non-blank lines of the bytes, each cut to 300 characters.
std::vector<std::string> console_tail_lines(std::string_view bytes);

void report_console_tail(const LaunchSnapshot& snap, const DiagEnv& env);

}  // namespace mokrel
