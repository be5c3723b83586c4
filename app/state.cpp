#include "app/state.h"

#include "guard/guard.h"

namespace app {
namespace {
tk::Text g_game_address;
}

void set_game_address(tk::Text address) {
  g_game_address = tk::Text();
  g_game_address = std::move(address);
}

const char* game_address() { return g_game_address.c_str(); }

void exit_hook() { g_game_address = tk::Text(); }

void initialise_program_values() {
  g_game_address = tk::Text();
  guard::reset_values();
}

}  // namespace app
