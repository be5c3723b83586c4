// The toolkit's life: start-up with the reading and checking of the window descriptions, the
// message loop, the end processing and the fatal error path.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "toolkit/resources.h"
#include "toolkit/internal.h"

namespace tk {
namespace detail {

ToolkitState toolkit;
std::optional<std::vector<DescriptionSource>> description_override;
std::vector<testing::MadeWindow>* made_windows = nullptr;
std::vector<std::pair<std::string, std::string>>* windows_told_ahead = nullptr;

std::vector<DescriptionSource> embedded_descriptions() {
  std::vector<DescriptionSource> out;
  for (std::string_view name : resources::descriptions()) {
    const resources::File* f = resources::find(name);
    out.push_back({std::string(name), f ? std::string(reinterpret_cast<const char*>(f->bytes.data()), f->bytes.size())
                                        : std::string()});
    if (!f) out.back().name += " (missing)";
  }
  return out;
}

namespace {

constexpr char kFatalNotice[] = "程序遇到无法继续运行的错误，即将关闭。请重新启动程序；如果问题仍然存在，请联系客服。";
constexpr char kFatalDetailLabel[] = "技术信息：";

void release_descriptions() {
  toolkit.descriptions.clear();
  toolkit.released.clear();
}

void end_processing() {
  toolkit.ending = true;
  release_descriptions();
  void (*hook)() = toolkit.exit_hook;
  toolkit.exit_hook = nullptr;
  if (hook) hook();
  // Taken at start-up; kept until the hook has run, as it may still ask for them.
  toolkit.run_directory = Text();
  toolkit.executable_name = Text();
  be().shutdown();
}

std::string check_names(const ControlDescription& c) {
  for (const auto& [event, handler] : c.handlers) {
    if (!toolkit.handlers.count(handler)) return c.name + ": no handler named \"" + handler + "\"";
  }
  for (const std::string* p : {&c.picture, &c.hot_picture, &c.pressed_picture, &c.disabled_picture}) {
    if (!p->empty() && !resources::find(*p)) return c.name + ": no picture named \"" + *p + "\"";
  }
  for (const ControlDescription& child : c.children) {
    std::string e = check_names(child);
    if (!e.empty()) return e;
  }
  return {};
}

void initialise(std::span<const HandlerEntry> handlers) {
  if (const Result<void> up = be().initialise(); !up) {
    fatal_error("The window system cannot be used: " + up.failure().text());
  }
  const std::string exe = be().executable_path();
  const std::size_t cut = last_path_separator(exe);
  toolkit.run_directory = Text::copy(cut == std::string::npos ? std::string_view() : std::string_view(exe).substr(0, cut));
  toolkit.executable_name = Text::copy(cut == std::string::npos ? std::string_view(exe) : std::string_view(exe).substr(cut + 1));
  be().set_current_directory(std::string(toolkit.run_directory.view()) + be().path_separator());

  for (const HandlerEntry& h : handlers) toolkit.handlers.emplace(std::string(h.name), h.fn);
  const std::vector<DescriptionSource> sources = description_override ? *description_override : embedded_descriptions();
  for (const DescriptionSource& s : sources) {
    Result<std::unique_ptr<WindowDescription>> parsed = parse_description(s.text);
    std::string error = parsed ? std::string() : parsed.failure().text();
    std::unique_ptr<WindowDescription> d = std::move(parsed).value_or(nullptr);
    if (d) {
      for (const auto& [event, handler] : d->handlers) {
        if (error.empty() && !toolkit.handlers.count(handler)) error = "no handler named \"" + handler + "\"";
      }
      if (error.empty() && !d->background_picture.empty() && !resources::find(d->background_picture)) {
        error = "no picture named \"" + d->background_picture + "\"";
      }
      for (const ControlDescription& c : d->controls) {
        if (error.empty()) error = check_names(c);
      }
      if (error.empty() && find_description(d->name)) error = "a second window named \"" + d->name + "\"";
    }
    if (!error.empty()) fatal_error("The window description \"" + s.name + "\" cannot be used: " + error);
    toolkit.descriptions.push_back(std::move(d));
  }
  // Which windows with a browser may come, so that the platform can get one ready ahead.
  for (const auto& d : toolkit.descriptions) {
    const auto browser = std::find_if(d->controls.begin(), d->controls.end(),
                                      [](const ControlDescription& c) { return c.kind == ControlKind::kWebBrowser; });
    if (browser == d->controls.end()) continue;
    const native::WindowSpec window = window_spec(*d), control = control_spec(*d, *browser, 0);
    if (windows_told_ahead) windows_told_ahead->emplace_back(window.key, control.key);
    be().may_build_later(window, control);
  }
}

// Every window goes on the next turns of the loop, as when the user closes them; the last one
// gone ends the loop, and the end processing runs as after a close. The start-up window goes
// first, so that no handler of another window's end shows it again on the way.
void end_all_windows() {
  std::vector<WindowInstance*> order;
  for (auto& [name, w] : toolkit.windows) {
    if (w->marked) continue;
    if (name == toolkit.startup_window) order.insert(order.begin(), w.get());
    else order.push_back(w.get());
  }
  for (WindowInstance* w : order) {
    w->marked = true;
    be().post_message(w->handle, kDestroyNow, 0, 0);
  }
}

// The platform may end the process once its call returns, and has made the end request. Once the
// end processing has run there is nothing left to do; the fatal error path, whose message box no
// one will answer, ends the process as answering it would. Where what runs allows it
// (may_end_now) the end is carried out here: every window goes through the loop, run here, which
// returns when the last window's end asks to quit, and the loop below the platform's call must end
// too, finding the end processing done. (The toolkit's quit always carries 0; the exit code is the
// program's.) Elsewhere the request waits for the loop's next turn, as a close would.
bool finish_session_end() {
  if (toolkit.ending) return true;
  if (toolkit.failing) {
    toolkit.exit_hook = nullptr;
    end_processing();
    be().exit_process(-1);
  }
  if (!may_end_now()) return false;
  end_all_windows();
  run_message_loop();
  end_processing();
  // After the end processing: a platform's shutdown may run what is queued.
  be().post_quit(0);
  return true;
}

}  // namespace
}  // namespace detail

using namespace detail;

int run(std::span<const HandlerEntry> handlers, int (*entry)()) {
  toolkit = ToolkitState{};
  be().set_session_end_handler(finish_session_end);
  initialise(handlers);
  const int code = entry();
  if (!toolkit.ending) end_processing();  // a session's end may have run it already
  return code;
}

void register_exit_hook(void (*hook)()) { toolkit.exit_hook = hook; }

void load_startup_window(WindowRef window) {
  toolkit.startup_window = window.name ? window.name : "";
  if (const Result<void> loaded = load(window); !loaded) {
    fatal_error(std::string("The start-up window \"") + (window.name ? window.name : "") +
                "\" cannot be loaded: " + loaded.failure().text());
  }
}

void run_message_loop() {
  toolkit.loop_entered = true;
  if (toolkit.windows.empty()) return;
  const Scope turn(Running::kLoop);
  native::Message m;
  for (;;) {
    while (!be().peek_message(m)) {
      toolkit.released.clear();  // idle work: windows destroyed since the last idle time
      be().wait_message();
    }
    if (m.id == tk::wm::kQuit) break;
    if (m.id == tk::wm::kEndSession && m.window == 0) {
      end_all_windows();
      continue;
    }
    if (be().pre_translate(m)) continue;
    be().dispatch(m);
  }
}

void fatal_error(std::string_view message) {
  if (!toolkit.failing) {
    toolkit.failing = true;
    // The player reads Chinese everywhere else in the program; what went wrong follows for
    // whoever is asked for help.
    be().message_box("Lumdera", std::string(kFatalNotice) + "\n\n" + kFatalDetailLabel + std::string(message));
    toolkit.exit_hook = nullptr;
    end_processing();
  }
  be().exit_process(-1);
  std::abort();  // exit_process does not return
}

}  // namespace tk
