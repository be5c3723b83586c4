// The in-memory platform's scripted browser component: a test plays the page's part, the
// component raises what a real one would raise for it.
#include "platform/sim/sim.h"

#include <algorithm>

namespace tk::sim {
namespace {
}  // namespace

tk::Result<std::unique_ptr<tk::native::BrowserComponent>> SimBackend::create_browser(Handle browser_window,
                                                                                   tk::native::BrowserSink& sink) {
  if (fail_browser_) {
    fail_browser_ = false;
    return tk::Failure{0, "sim: browser component set to fail"};
  }
  if (!find(browser_window)) return tk::Failure{0, "sim: no browser window " + std::to_string(browser_window)};
  auto b = std::make_unique<Browser>(*this, browser_window, sink);
  browsers_.push_back(b.get());
  return std::unique_ptr<tk::native::BrowserComponent>(std::move(b));
}

void SimBackend::forget_browser(Browser* b) { std::erase(browsers_, b); }

Browser* SimBackend::browser(Handle browser_window) {
  for (Browser* b : browsers_) {
    if (b->browser_window() == browser_window) return b;
  }
  return nullptr;
}

Browser::Browser(SimBackend& p, Handle browser_window, tk::native::BrowserSink& sink)
    : p_(p),
      browser_window_(browser_window),
      sink_(sink),
      windows_(p, [&p](Handle parent, const Rect& rect) { return p.create_internal_window(parent, rect); }) {
  const Size s = p_.client_size(browser_window);
  windows_.adopt(p_.create_internal_window(browser_window, Rect{0, 0, s.width, s.height}));
}

Browser::~Browser() { p_.forget_browser(this); }

void Browser::resize(Size client) {
  for (Handle h : {windows_.component(), windows_.view(), windows_.document()}) {
    if (SimBackend::Window* w = p_.find(h)) w->normal = Rect{0, 0, client.width, client.height};
  }
}

void Browser::navigate(const std::string& address) {
  page_lost_shown_ = false;
  started_.push_back(address);
  if (p_.late_decisions_) {
    undecided_.push_back(address);
    p_.post_message(windows_.component(), SimBackend::kDecide, 0, 0);
    return;
  }
  decide(address);
}

void Browser::decide_next() {
  if (undecided_.empty()) return;
  const std::string address = undecided_.front();
  undecided_.pop_front();
  decide(address);
}

void Browser::decide(const std::string& address) {
  const Liveness::Watch alive = alive_.watch();
  if (!sink_.about_to_navigate(address) || !alive) return;
  pending_ = address;
  sink_.top_level_load_started(address);
  if (p_.auto_load_) p_.post_message(windows_.component(), SimBackend::kCommitLoad, 0, 0);
}

void Browser::stop() {
  ++stops_;
  // The engine gives the load up: an answer that comes for it later is dropped.
  pending_.reset();
}

void Browser::finish_load() {
  if (!pending_) return;
  if (p_.unreachable_) {
    fail_load(p_.unreachable_why_);
    return;
  }
  const std::string address = *pending_;
  pending_.reset();
  commit(address);
}

void Browser::fail_load(tk::native::LoadFailure why) {
  if (!pending_) return;
  const std::string address = *pending_;
  pending_.reset();
  // What commits is the engine's own error page, reported as no document.
  replace_document_windows();
  location_ = address;
  sink_.top_level_load_failed(address, why);
}

void Browser::engine_dies() {
  pending_.reset();
  failure_page_shown_ = false;
  destroy_document_windows();
  sink_.engine_ended();
}

void Browser::commit(const std::string& address) {
  page_lost_shown_ = false;
  failure_page_shown_ = false;
  replace_document_windows();
  location_ = address;
  sink_.top_level_load_committed();
  sink_.document_complete(address);
}

bool Browser::page_navigates(const std::string& address, bool in_frame) {
  const Liveness::Watch alive = alive_.watch();
  if (!sink_.about_to_navigate(address) || !alive) return false;
  if (in_frame) {
    sink_.document_complete(address);
    return true;
  }
  sink_.top_level_load_started(address);
  commit(address);
  return true;
}

void Browser::page_asks_for_window(const std::string& address) { sink_.new_window_requested(address); }

void Browser::player_clicks_for_window(const std::string& address, std::uint64_t click) {
  sink_.new_window_requested(address, {tk::native::NewWindowAsk::By::kPlayersClick, click});
}

void Browser::document_message(std::uint32_t id) {
  switch (id) {
    case tk::wm::kRButtonDown: ++page_.right_presses; break;
    case tk::wm::kRButtonUp: ++page_.right_releases; break;
    case tk::wm::kContextMenu: ++page_.menus_opened; break;
    default: break;
  }
}

}  // namespace tk::sim
