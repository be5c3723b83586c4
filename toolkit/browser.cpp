// The web-browser control's side of its browser component: the about-to-navigate and
// document-complete events, and its own rules for the engine's faults and for the windows pages
// ask for, the same on every platform. After the engine ends abnormally it shows its last
// top-level document again, a few times a minute at most; a failed top-level load of a web page
// is tried again with growing waits until a top-level document completes, and a load whose
// answer does not come in time is stopped and counts as failed. Both are plain navigations that
// raise about-to-navigate. A page left after its engine's ends says so on a page
// of the component's own, from which the player can try again; and it is shown afresh when its
// window is shown again, as the launcher is when the game window closes. A page's request for a
// new window hands a web address to the desktop's web browser, at a bounded rate unless the
// player's own click asked for it. A failed load for a reason of the network's is said once on
// stderr for each reason and address, and the component shows a page of its own that counts down
// to the next try, from which the player may try at once or go back to the control's start.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "toolkit/internal.h"

namespace tk::detail {
namespace {

// A page that takes its engine down at every load is shown again this often at most, then left.
constexpr std::size_t kMaxEngineRestarts = 3;
constexpr std::uint32_t kEngineRestartWindowMs = 60000;
// Waits before the retries of a failed top-level load, the last one repeated.
constexpr std::uint32_t kRetryWaitsMs[] = {2000, 4000, 8000, 15000, 30000};
// A component waits for a server's answer as long as its engine's own settings say, minutes on
// some, without end on others: a top-level load not answered this long after it started is
// stopped and counts as failed, and so is tried again as any failed load is.
constexpr std::uint32_t kAnswerBoundMs = 30000;
// A page that asks for windows without end would start a web browser process for each: the
// desktop's browser gets one address a second and ten a minute at most, and the rest go nowhere.
constexpr std::uint32_t kPageWindowSpacingMs = 1000;
constexpr std::size_t kMaxPageWindowsPerMinute = 10;
constexpr std::uint32_t kPageWindowPeriodMs = 60000;
// No link of a page needs more; a longer one is a page's attack on the desktop's browser (and on
// the command line that starts it, which takes 128 KB an argument at most on Linux).
constexpr std::size_t kLongestPageWindowAddress = 64 * 1024;
// What of a refused address is written out.
constexpr std::size_t kAddressShownInFull = 100;

// An address as it may be written out: its first bytes, no control characters.
std::string printable(const std::string& address) {
  std::string shown = address.substr(0, kAddressShownInFull);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (address.size() > kAddressShownInFull) shown += "...";
  return shown;
}

// The reasons a player can be told, and what stderr calls them; kOther is shown as the engine
// shows it.
bool told_in_plain_words(native::LoadFailure why) { return why != native::LoadFailure::kOther; }

const char* reason_text(native::LoadFailure why) {
  switch (why) {
    case native::LoadFailure::kRefused: return "the connection was refused";
    case native::LoadFailure::kUnreachable: return "the server cannot be reached";
    case native::LoadFailure::kNameNotFound: return "the server's name was not found";
    case native::LoadFailure::kTimedOut: return "the server did not answer in time";
    case native::LoadFailure::kTls: return "no secure connection could be made";
    case native::LoadFailure::kOther: break;
  }
  return "it could not be loaded";
}

// The control a one-shot timer of the control's runs for; none once the toolkit ends or when the
// timer is no longer the control's (a tick that came after it was killed), which goes then.
BrowserControl* owner_of(const std::map<std::uintptr_t, BrowserControl*>& timers, std::uintptr_t id) {
  auto it = timers.find(id);
  if (!toolkit.ending && it != timers.end()) return it->second;
  be().kill_timer(id);
  return nullptr;
}

void TK_CALLBACK retry_due(Handle, std::uint32_t, std::uintptr_t id, std::uint32_t) {
  const Scope running(Running::kProcedure);
  BrowserControl* c = owner_of(toolkit.retry_timers, id);
  if (!c) return;
  c->stop_retrying();
  if (c->component) navigate(*c, c->retry_address);
}

void TK_CALLBACK answer_overdue(Handle, std::uint32_t, std::uintptr_t id, std::uint32_t) {
  const Scope running(Running::kProcedure);
  BrowserControl* c = owner_of(toolkit.answer_timers, id);
  if (!c) return;
  const std::string address = c->awaited_address;
  c->stop_answer_bound();
  const native::Liveness::Watch loaded = c->window->loaded.watch();
  // The stop may raise events of the load it ends, whose handlers may destroy the window.
  if (c->component) c->component->stop();
  if (loaded && c->component) c->top_level_load_failed(address, native::LoadFailure::kTimedOut);
}

}  // namespace

bool BrowserControl::about_to_navigate(const std::string& address) {
  const Scope running(Running::kProcedure);
  if (toolkit.ending) return false;
  if (inside(Running::kBuild) || build_navigation_pending || !desc->handlers.count(Event::kAboutToNavigate)) return true;
  const native::Liveness::Watch loaded = window->loaded.watch();
  std::optional<std::string> outer = std::move(event_address);
  event_address = address;
  const Reply r = raise_event(desc->handlers, Event::kAboutToNavigate);
  const bool go = !(r.has_value && r.value == 0);
  if (!loaded) return go;
  event_address = std::move(outer);
  // A load the component reported before it asked (our own navigation, on an object that asks
  // later) does not happen once cancelled.
  if (!go && address == awaited_address) stop_answer_bound();
  return go;
}

void BrowserControl::document_complete(const std::string& address) {
  const Scope running(Running::kProcedure);
  if (toolkit.ending) return;
  // A frame's document completes at its own address, the top-level one at the control's.
  if (component && address == component->location_url()) {
    shown_address = address;
    stop_answer_bound();
    stop_retrying();
    retry_step = 0;
    page_lost = false;
    failure_shown = false;
  }
  if (inside(Running::kBuild) || !desc->handlers.count(Event::kDocumentComplete)) return;
  const native::Liveness::Watch loaded = window->loaded.watch();
  std::optional<std::string> outer = std::move(event_address);
  event_address = address;
  raise_event(desc->handlers, Event::kDocumentComplete);
  if (loaded) event_address = std::move(outer);
}

void BrowserControl::engine_ended() {
  const Scope running(Running::kProcedure);
  if (toolkit.ending) return;
  build_navigation_pending = false;
  stop_answer_bound();
  page_lost = true;
  failure_shown = false;
  const std::uint32_t now = be().tick_count();
  while (!engine_restarts.empty() && now - engine_restarts.front() >= kEngineRestartWindowMs) {
    engine_restarts.pop_front();
  }
  if (engine_restarts.size() >= kMaxEngineRestarts) {
    // Left, and the player told so rather than shown the page's last picture.
    if (component) component->show_page_lost();
    return;
  }
  engine_restarts.push_back(now);
  // From the message loop, not from inside the engine's report.
  be().post_message(handle, kShowAgain, 0, 0);
}

void BrowserControl::show_again() {
  if (!component) return;
  const std::string address = shown_address.empty() ? component->location_url() : shown_address;
  if (!address.empty()) navigate(*this, address);
}

void BrowserControl::try_again() {
  const Scope running(Running::kProcedure);
  if (toolkit.ending) return;
  if (page_lost) {
    engine_restarts.clear();
    be().post_message(handle, kShowAgain, 0, 0);
    return;
  }
  // The try the page counts down to, brought forward: only while it is still to come, so that
  // the button gives one try a failure however often it is pressed.
  if (!failure_shown || !retry_timer || !component) return;
  stop_retrying();
  navigate(*this, retry_address);
}

void BrowserControl::back_to_start() {
  const Scope running(Running::kProcedure);
  if (toolkit.ending || !failure_shown || desc->address.empty() || !component) return;
  // The failures since the last document still count: a start page on the same server that is
  // down waits as long as the page it stands for.
  stop_retrying();
  failure_shown = false;
  navigate(*this, desc->address);
}

void BrowserControl::show_afresh() {
  engine_restarts.clear();
  stop_retrying();
  retry_step = 0;
  be().post_message(handle, kShowAgain, 0, 0);
}

void BrowserControl::top_level_load_started(const std::string& address) {
  const Scope running(Running::kProcedure);
  build_navigation_pending = false;
  // Only a web server's answer makes a document: a mail or other program's address, or a
  // script's, is let through and never commits one, which is no failure to wait for; the load
  // it interrupts, if any, is waited for still.
  if (toolkit.ending || !is_web_address(address.c_str())) return;
  stop_answer_bound();
  awaited_address = address;
  answer_timer = be().set_timer(kAnswerBoundMs, answer_overdue);
  if (answer_timer) toolkit.answer_timers[answer_timer] = this;
}

void BrowserControl::top_level_load_committed() {
  build_navigation_pending = false;
  stop_answer_bound();
  failure_shown = false;
}

void BrowserControl::top_level_load_failed(const std::string& address, native::LoadFailure why) {
  const Scope running(Running::kProcedure);
  build_navigation_pending = false;
  stop_answer_bound();
  // Only a web page can be tried again: a mail, script or download address that did not open
  // would open the same program or prompt once more at every retry.
  if (toolkit.ending || !is_web_address(address.c_str())) return;
  retry_address = address;
  stop_retrying();
  const std::uint32_t wait = kRetryWaitsMs[std::min(retry_step, std::size(kRetryWaitsMs) - 1)];
  ++retry_step;
  retry_timer = be().set_timer(wait, retry_due);
  if (retry_timer) toolkit.retry_timers[retry_timer] = this;
  if (toolkit.failures_told.emplace(why, address).second) {
    std::fprintf(stderr, "lumdera: %s: %s; tried again in %u s and then until it loads\n", printable(address).c_str(),
                 reason_text(why), static_cast<unsigned>(wait / 1000));
  }
  if (!retry_timer || !told_in_plain_words(why) || !component) return;
  failure_shown = true;
  component->show_load_failed({why, address, wait, desc->address});
}

void BrowserControl::new_window_requested(const std::string& address, native::NewWindowAsk ask) {
  if (toolkit.ending || !is_web_address(address.c_str())) return;
  if (address.size() > kLongestPageWindowAddress) {
    std::fprintf(stderr, "lumdera: a page's new window refused: its address is %zu bytes long (%s)\n",
                 address.size(), printable(address).c_str());
    return;
  }
  const std::uint32_t now = be().tick_count();
  std::deque<std::uint32_t>& opened = toolkit.page_windows_opened;
  while (!opened.empty() && now - opened.front() >= kPageWindowPeriodMs) opened.pop_front();
  // As browsers let a click open its popup: the window goes whatever the pages asked before, and
  // takes its place in the allowance, so that what the page asks around it gets no more.
  const bool players = ask.by == native::NewWindowAsk::By::kPlayersClick && ask.click != 0 &&
                       ask.click != toolkit.players_click_opened;
  if (!players) {
    if (opened.size() >= kMaxPageWindowsPerMinute) return;
    if (!opened.empty() && now - opened.back() < kPageWindowSpacingMs) return;
  } else {
    toolkit.players_click_opened = ask.click;
  }
  opened.push_back(now);
  be().open_address(address);
}

void BrowserControl::stop_retrying() {
  if (!retry_timer) return;
  be().kill_timer(retry_timer);
  toolkit.retry_timers.erase(retry_timer);
  retry_timer = 0;
}

void BrowserControl::stop_answer_bound() {
  awaited_address.clear();
  if (!answer_timer) return;
  be().kill_timer(answer_timer);
  toolkit.answer_timers.erase(answer_timer);
  answer_timer = 0;
}

void navigate(BrowserControl& c, const std::string& address) {
  // Set before the call: a component that asks inside it is answered as inside the build anyway.
  c.build_navigation_pending = inside(Running::kBuild);
  c.component->navigate(address);
}

void end_browser(BrowserControl& c) {
  c.stop_retrying();
  c.stop_answer_bound();
  c.component.reset();
}

}  // namespace tk::detail
