// The program-wide state of the application core: the address at which the game starts.
#pragma once

#include "toolkit/toolkit.h"

namespace app {

// Takes the text over; the text held before is released first. Only the latest is held.
void set_game_address(tk::Text address);
// The held text, or the empty text when none is held. It stays with the shared state.
const char* game_address();
// Releases the game address at the normal end of the program.
void exit_hook();
// The program's own initialisation: every program-wide value back to zero or absent.
void initialise_program_values();

}  // namespace app
