#include "testing/helper.hpp"
