// The program's start, step by step: with MOKREL_TRACE_START set, each step prints one line to
// stderr, "[start] <ms since the process began> <step>", so that a slow start shows where its
// time went. Without it a step costs one branch.
#pragma once

namespace host {

// Notes that `step` has just finished. Any thread; lines come out whole.
void start_step(const char* step);

// Whether steps are printed, for a caller that would build a step's text first.
bool start_traced();

}  // namespace host
