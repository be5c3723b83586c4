#include "app/state.h"
#include "game/game.h"
#include "guard/guard.h"
#include "launcher/launcher.h"

namespace launcher {

tk::Reply on_login_about_to_navigate() {
  guard::install_guard(tk::browser_window(kLoginBrowser));
  int at = -1;
  {
    const tk::Text address = tk::read_address(kLoginBrowser);
    // The game window shows what the player trusts: a page of the web, never data or a file
    // the login page names. Any other address is an ordinary navigation, marker or not.
    if (tk::is_web_address(address.c_str())) at = tk::find_text(address.c_str(), kGameStartMarker, 1, 0);
  }
  if (at <= 0) return tk::kNoReply;
  // Stored before the load: the game window's created handler reads it during the load.
  app::set_game_address(tk::read_address(kLoginBrowser));
  tk::load_window(game::kWindow);
  // A game window that could not be built must not leave the user with no window at all.
  if (tk::is_loaded(game::kWindow)) tk::set_visible(kWindow, false);
  return tk::kCancelNavigation;
}

tk::Reply on_login_document_complete() {
  guard::install_guard(tk::browser_window(kLoginBrowser));
  return tk::kNoReply;
}

}  // namespace launcher
