// The engine half (engine.h): the engine's one context, shared by both views (where the pages'
// data lives and how much of it a site may keep, the engine process's memory limits, and the
// downloads), the browser component's making, and which closing browser's view is kept.
#include "platform/gtk/engine.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/gtk/browser.h"
#include "platform/gtk/engine_limits.h"

namespace tk::gtk {
namespace {

// A page that allocates without end grew the engine without end. The client's own watch
// (engine_watch.h) ends a process past its limit (engine_limits.h); the control's rules for an
// engine's end then bring the page back, a few times a minute at most. The engine's own handling
// releases memory on the way there, at the levels it had before (1 GB and 1.5 GB), and would end
// the process at the same limit; it looks at its use at its own default interval, as looking
// every second cost the idle login page's process 8 ms of CPU a second and saw a fast page only
// gigabytes past the limit (bench/README.md).
constexpr guint kEngineMemoryLimitMb = limits::kWebProcessBytes / limits::kMiB;
constexpr double kEngineConservativeRelease = 0.5;
constexpr double kEngineStrictRelease = 0.75;
constexpr double kEngineEndsAt = 1.0;
constexpr double kEngineMemoryPollSeconds = 30.0;

// What the pages of one site may store (IndexedDB, the cache API, local storage and the like),
// and all sites together: the engine refuses more to the page, and keeps less than that from run
// to run.
constexpr double kSiteStorageBytes = 50.0 * 1024 * 1024;
constexpr double kAllStorageBytes = 200.0 * 1024 * 1024;

// The engine sets its storage quotas as shares of the volume its data lives on.
double share_of_volume(const char* folder, double bytes) {
  g_mkdir_with_parents(folder, 0700);
  const GRef<GFile> file(g_file_new_for_path(folder));
  const GRef<GFileInfo> info(g_file_query_filesystem_info(file.get(), G_FILE_ATTRIBUTE_FILESYSTEM_SIZE, nullptr, nullptr));
  const guint64 size = info ? g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_SIZE) : 0;
  // A volume of unknown size gets no storage at all rather than the engine's 1 GiB a site.
  if (size == 0) return 0.0;
  return std::min(1.0, bytes / static_cast<double>(size));
}

}  // namespace

WebKitWebContext* Engine::web_context() {
  if (web_context_) return web_context_.get();
  // Cookies and cache live in the engine's own folders and are kept from run to run; both
  // browsers of the process share them.
  const GText data(g_build_filename(g_get_user_data_dir(), "zentapa-lumdera", nullptr));
  const GText cache(g_build_filename(g_get_user_cache_dir(), "zentapa-lumdera", nullptr));
  const GRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.get(), "base-cache-directory", cache.get(), "origin-storage-ratio",
      share_of_volume(data.get(), kSiteStorageBytes), "total-storage-ratio", share_of_volume(data.get(), kAllStorageBytes),
      nullptr));
  const std::unique_ptr<WebKitMemoryPressureSettings, Releaser<webkit_memory_pressure_settings_free>> memory(
      webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(memory.get(), kEngineMemoryLimitMb);
  // Each threshold must lie between its neighbours when it is set: the strict one goes up first.
  webkit_memory_pressure_settings_set_strict_threshold(memory.get(), kEngineStrictRelease);
  webkit_memory_pressure_settings_set_conservative_threshold(memory.get(), kEngineConservativeRelease);
  webkit_memory_pressure_settings_set_kill_threshold(memory.get(), kEngineEndsAt);
  webkit_memory_pressure_settings_set_poll_interval(memory.get(), kEngineMemoryPollSeconds);
  web_context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                                     "memory-pressure-settings", memory.get(), nullptr)));
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager.get());
  const GText cookie_file(g_build_filename(data.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  downloads_ = std::make_unique<Downloads>(web_context_.get());
  engine_watch_ = std::make_unique<EngineWatch>();
  return web_context_.get();
}

tk::Result<std::unique_ptr<tk::native::BrowserComponent>> Engine::create_browser(Handle browser_window,
                                                                                tk::native::BrowserSink& sink) {
  if (!windows_.is_window(browser_window)) return tk::Failure{0, "gtk: no browser window " + std::to_string(browser_window)};
  auto b = std::make_unique<Browser>(*this, windows_, browser_window, sink);
  if (!b->component_window()) return tk::Failure{0, "gtk: the component window cannot be made"};
  if (!b->ok()) return tk::Failure{0, "WebKit: no web view for the component"};
  return std::unique_ptr<tk::native::BrowserComponent>(std::move(b));
}

bool Engine::keep_view(Handle component, WebKitWebView* view, WebKitUserContentManager* content,
                       const std::vector<std::string>& sites) {
  if (!kept_.may_keep(view, sites)) return false;
  const std::optional<KeptWindow::Closing> closing = windows_.lend_closing_window(component, GTK_WIDGET(view));
  if (!closing) return false;
  kept_.offer(*closing, view, content, sites);
  return true;
}

void Engine::page_loaded() {
  if (prepare_ || kept_.stage() != KeptWindow::Stage::kNone) return;
  prepare_ = g_idle_add_full(G_PRIORITY_LOW, on_idle_to_prepare, this, nullptr);
}

gboolean Engine::on_idle_to_prepare(gpointer self) {
  auto* e = static_cast<Engine*>(self);
  e->prepare_ = 0;
  if (e->kept_.stage() != KeptWindow::Stage::kNone) return G_SOURCE_REMOVE;
  Size component;
  const std::optional<KeptWindow::Closing> ahead = e->windows_.build_window_ahead(component);
  if (!ahead) return G_SOURCE_REMOVE;
  e->kept_.prepare(*ahead, Browser::new_view(*e), component.width, component.height);
  return G_SOURCE_REMOVE;
}

void Engine::shutdown() {
  if (prepare_) g_source_remove(prepare_);
  prepare_ = 0;
  engine_watch_.reset();
  kept_.drop();
}

}  // namespace tk::gtk
