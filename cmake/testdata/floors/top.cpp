#include "high/high.hpp"
#include "mid/mid.hpp"
#include "side/side.hpp"
