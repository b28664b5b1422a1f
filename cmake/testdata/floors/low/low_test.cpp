#include "low/low.hpp"
#include "testing/helper.hpp"
