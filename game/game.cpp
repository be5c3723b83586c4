#include "game/game.h"

#include "app/state.h"
#include "guard/guard.h"
#include "launcher/launcher.h"

namespace game {

tk::Reply on_created() {
  tk::write_address(kGameBrowser, app::game_address());
  return tk::kNoReply;
}

tk::Reply on_size_changed() {
  const double width = tk::width(kWindow);
  tk::set_width(kGameBrowser, static_cast<int>(width - kWidthMargin));
  const double height = tk::height(kWindow);
  tk::set_height(kGameBrowser, static_cast<int>(height - kHeightMargin));
  return tk::kNoReply;
}

tk::Reply on_closing() {
  tk::set_visible(launcher::kWindow, true);
  return tk::kNoReply;
}

tk::Reply on_about_to_navigate() { return tk::kNoReply; }

tk::Reply on_document_complete() {
  guard::install_guard(tk::browser_window(kGameBrowser));
  return tk::kNoReply;
}

}  // namespace game
