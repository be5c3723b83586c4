#include "platform/gtk/web_opener.h"

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/gtk/holders.h"

namespace tk::gtk {
namespace {

// A page's address may be long: the start of it says which it was.
constexpr std::size_t kAddressShown = 200;

std::string shown_address(const std::string& uri) {
  std::string shown = uri.substr(0, kAddressShown);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return uri.size() > kAddressShown ? shown + "..." : shown;
}

std::string failure_line(const WebOpening& o) {
  std::string line = "cannot open " + shown_address(o.uri);
  const char* between = ": ";
  for (const std::string& t : o.tried) {
    line += between + t;
    between = "; ";
  }
  return line;
}

std::string ending_of(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// One opening on its way. It owns itself between the GLib callbacks that carry it: each takes it
// back into a unique_ptr and releases it again only while a source of its own still holds it.
struct Opening {
  explicit Opening(WebOpening w) : what(std::move(w)) {}
  ~Opening() {
    if (taken_timer) g_source_remove(taken_timer);
  }
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;

  void finish(const std::string& failure) {
    if (!what.done) return;
    auto done = std::move(what.done);
    what.done = nullptr;
    done(failure);
  }

  WebOpening what;
  std::size_t next = 0;
  std::string running;    // the program whose end is awaited
  guint taken_timer = 0;  // until the running program counts as having taken the address
  bool taken = false;
};

void try_next(std::unique_ptr<Opening> o);

void on_program_end(GPid pid, gint status, gpointer data) {
  std::unique_ptr<Opening> o(static_cast<Opening*>(data));
  g_spawn_close_pid(pid);
  if (o->taken) return;
  if (o->taken_timer) g_source_remove(std::exchange(o->taken_timer, 0));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    o->taken = true;
    o->finish({});
    return;
  }
  o->what.tried.push_back(o->running + ": " + ending_of(status));
  try_next(std::move(o));
}

gboolean on_taken(gpointer data) {
  auto* o = static_cast<Opening*>(data);
  o->taken_timer = 0;
  o->taken = true;
  // Still owned by the watch over the program, which reaps it whenever it ends.
  o->finish({});
  return G_SOURCE_REMOVE;
}

void try_next(std::unique_ptr<Opening> o) {
  while (o->next < o->what.programs.size()) {
    const std::string& program = o->what.programs[o->next++];
    // The address as the one argument after the program's name: no shell, and is_web_uri has
    // made sure no program reads it as an option.
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(o->what.uri.c_str()), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDIN_FROM_DEV_NULL);
    if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, &error)) {
      const GErrorHolder held(error);
      const bool missing = error && error->domain == G_SPAWN_ERROR && error->code == G_SPAWN_ERROR_NOENT;
      o->what.tried.push_back(program + ": " + (missing ? std::string("not installed") : error ? error->message : "not started"));
      continue;
    }
    o->running = program;
    o->taken_timer = g_timeout_add(o->what.taken_after_ms, on_taken, o.get());
    g_child_watch_add(pid, on_program_end, o.release());
    return;
  }
  o->finish(failure_line(o->what));
}

void say_failure(const std::string& failure) {
  if (!failure.empty()) std::fprintf(stderr, "zentapa-lumdera: %s\n", failure.c_str());
}

struct DefaultLaunch {
  std::string uri;
  GRef<GAppLaunchContext> context;  // held until the launch has ended
};

void on_default_launched(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<DefaultLaunch> launch(static_cast<DefaultLaunch*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) return;
  const GErrorHolder held(error);
  const std::string why = std::string("the desktop's default handler: ") + (error ? error->message : "failed");
  if (!is_web_uri(launch->uri)) {
    say_failure("cannot open " + shown_address(launch->uri) + ": " + why);
    return;
  }
  WebOpening opening;
  opening.uri = launch->uri;
  opening.tried.push_back(why);
  opening.done = say_failure;
  open_with_programs(std::move(opening));
}

}  // namespace

bool is_web_uri(std::string_view uri) {
  auto starts = [&](std::string_view scheme) {
    if (uri.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      if (g_ascii_tolower(uri[i]) != scheme[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

void open_with_programs(WebOpening opening) {
  auto o = std::make_unique<Opening>(std::move(opening));
  if (!is_web_uri(o->what.uri)) {
    o->what.tried.push_back("not a web address, given to no program");
    o->finish(failure_line(o->what));
    return;
  }
  try_next(std::move(o));
}

void open_on_desktop(const std::string& uri, GAppLaunchContext* context) {
  // Asked without waiting: finding the handler may ask other processes over the session bus.
  g_app_info_launch_default_for_uri_async(uri.c_str(), context, nullptr, on_default_launched,
                                          new DefaultLaunch{uri, context ? add_ref(context) : nullptr});
}

}  // namespace tk::gtk
