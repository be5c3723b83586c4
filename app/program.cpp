#include "app/program.h"

#include "app/state.h"
#include "game/game.h"
#include "guard/guard.h"
#include "launcher/launcher.h"

namespace app {
namespace {

// Every handler a window description may bind, by the name it binds it with.
constexpr tk::HandlerEntry kHandlers[] = {
    {"launcher_created", launcher::on_created},
    {"close_button_clicked", launcher::on_close_clicked},
    {"minimize_button_clicked", launcher::on_minimize_clicked},
    {"open_official_site", launcher::on_open_official_site},
    {"open_recharge_page", launcher::on_open_recharge_page},
    {"open_customer_service", launcher::on_open_customer_service},
    {"login_about_to_navigate", launcher::on_login_about_to_navigate},
    {"login_document_complete", launcher::on_login_document_complete},
    {"game_created", game::on_created},
    {"game_size_changed", game::on_size_changed},
    {"game_closing", game::on_closing},
    {"game_about_to_navigate", game::on_about_to_navigate},
    {"game_document_complete", game::on_document_complete},
};

}  // namespace

int entry() {
  initialise_program_values();
  tk::register_exit_hook(exit_hook);
  tk::load_startup_window(launcher::kWindow);
  tk::run_message_loop();
  return 0;
}

std::span<const tk::HandlerEntry> handlers() { return kHandlers; }

int program_main() { return tk::run(kHandlers, entry); }

}  // namespace app
