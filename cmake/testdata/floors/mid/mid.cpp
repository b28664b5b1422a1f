#include "mid/mid.hpp"
#include "low/low.hpp"
  #  include "side/side.hpp"  // a comment
