#include "low/low.hpp"
#include "base/result.hpp"
#include "low/missing.hpp"
#include "high/high.hpp"
