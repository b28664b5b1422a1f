// The benchmark's global operator new counts every allocation of the process.
#pragma once

// Allocations made through operator new since the process started.
long allocations_so_far();
