#pragma once

#include <span>

#include "toolkit/toolkit.h"

namespace app {
// Every handler the window descriptions may bind.
std::span<const tk::HandlerEntry> handlers();
// Runs the whole program and returns the process exit code.
int program_main();
// The start sequence, called by the toolkit once it is initialised.
int entry();
}  // namespace app
