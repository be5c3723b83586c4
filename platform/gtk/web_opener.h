// Handing a web address to the desktop: its default handler first, then, where none is set or it
// fails, the programs Debian desktops open web addresses with, one after the other until one
// takes the address. Nothing here waits: the programs run as children whose ends the GLib main
// context hears of and reaps, and a shell never sees the address.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tk::gtk {

// The programs tried after the default handler, in order, looked up on PATH: the desktop's own
// opener, Debian's alternative for the web browser, and Debian's choice among the browsers.
inline const std::vector<std::string>& web_openers() {
  static const std::vector<std::string> programs{"xdg-open", "x-www-browser", "sensible-browser"};
  return programs;
}

// Whether a program may be given the address as its argument: only an http or https address,
// which no program takes for an option.
bool is_web_uri(std::string_view uri);

// How long a program runs before it counts as having taken the address. An opener that cannot
// open it ends at once, saying so with its exit status; a browser runs for as long as it is used,
// and its end, however it ends, is no news of the address any more: going on to the next program
// then would open the address a second time.
inline constexpr unsigned kTakenAfterMs = 10000;

struct WebOpening {
  std::string uri;
  std::vector<std::string> programs = web_openers();
  // What could not open the address already, for the account of the attempts.
  std::vector<std::string> tried;
  unsigned taken_after_ms = kTakenAfterMs;
  // Called once: with an empty text when a program took the address, else with the line that
  // says what was tried ("cannot open ADDRESS: ...").
  std::function<void(const std::string& failure)> done;
};

// Tries the programs in turn; returns at once.
void open_with_programs(WebOpening opening);

// The desktop's default handler for the address (launched in `context`, when there is one);
// where it cannot open a web address, the programs above. A failure is said on stderr, once.
void open_on_desktop(const std::string& uri, GAppLaunchContext* context);

}  // namespace tk::gtk
