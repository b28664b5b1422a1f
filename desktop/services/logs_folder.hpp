// Opening the logs folder in the desktop's file manager.
#pragma once

#include "base/result.hpp"

namespace mokrel {

// Creates the logs folder when missing and opens it; the viewer is not waited for.
// Errors: those of logs_dir, "spawn explorer: {0}".
Status open_logs_folder();

}  // namespace mokrel
