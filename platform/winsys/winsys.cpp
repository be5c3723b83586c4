#include "platform/winsys/winsys.h"

#include <algorithm>

namespace tk::winsys {

void WindowSystem::reset() {
  windows_.clear();
  next_handle_ = kFirstHandle;
  capture_ = 0;
  posted_.clear();
  quit_ = false;
  quit_code_ = 0;
  timers_.clear();
  due_.clear();
  next_timer_ = 1;
}

WindowSystem::Entry* WindowSystem::find(Handle h) {
  auto it = windows_.find(h);
  return it == windows_.end() ? nullptr : &it->second;
}

const WindowSystem::Entry* WindowSystem::find(Handle h) const {
  auto it = windows_.find(h);
  return it == windows_.end() ? nullptr : &it->second;
}

// --- windows -------------------------------------------------------------------------------------

Handle WindowSystem::create(Handle parent, WindowProc proc) {
  if (parent && !find(parent)) return 0;
  const Handle h = next_handle_;
  next_handle_ += kHandleStep;
  Entry e;
  e.parent = parent;
  e.proc = proc;
  windows_.emplace(h, std::move(e));
  if (parent) find(parent)->children.push_back(h);
  return h;
}

bool WindowSystem::is_dying(Handle h) const {
  const Entry* e = find(h);
  return e && e->dying;
}

Handle WindowSystem::parent(Handle h) const {
  const Entry* e = find(h);
  return e ? e->parent : 0;
}

std::vector<Handle> WindowSystem::children(Handle h) const {
  const Entry* e = find(h);
  return e ? e->children : std::vector<Handle>{};
}

Handle WindowSystem::first_child(Handle h) const {
  const Entry* e = find(h);
  return e && !e->children.empty() ? e->children.front() : 0;
}

void WindowSystem::destroy(Handle h) {
  const Entry* e = find(h);
  // A window already on its way is left to the destruction that started it.
  if (!e || e->dying) return;
  send_destroy(h);
  if (find(h)) free_tree(h, h);
}

void WindowSystem::send_destroy(Handle h) {
  Entry* e = find(h);
  if (!e || e->dying) return;
  e->dying = true;
  if (capture_ == h) release_capture();
  send(h, tk::wm::kDestroy, 0, 0);
  // The children as they are now: a procedure may have destroyed some or made new ones.
  for (Handle c : children(h)) send_destroy(c);
}

Handle WindowSystem::next_to_free(Handle h) const {
  const Entry* e = find(h);
  if (!e) return 0;
  for (Handle c : e->children) {
    if (const Entry* ce = find(c); ce && !ce->freeing) return c;
  }
  return 0;
}

void WindowSystem::free_tree(Handle h, Handle root) {
  Entry* e = find(h);
  // One that is being freed already is finished by the call that started on it.
  if (!e || e->freeing) return;
  e->freeing = true;
  // Children made by a procedure on the way are freed as well, so that none outlives its parent.
  for (Handle c = next_to_free(h); c; c = next_to_free(h)) free_tree(c, root);
  send(h, tk::wm::kNcDestroy, 0, 0);
  for (Handle c = next_to_free(h); c; c = next_to_free(h)) free_tree(c, root);
  e = find(h);
  if (!e) return;
  if (Entry* p = find(e->parent)) std::erase(p->children, h);
  windows_.erase(h);
  if (capture_ == h) capture_ = 0;
  host_.window_gone(h, h == root);
}

// --- procedures ----------------------------------------------------------------------------------

WindowProc WindowSystem::set_window_proc(Handle h, WindowProc proc) {
  Entry* e = find(h);
  if (!e) return nullptr;
  WindowProc previous = e->proc;
  e->proc = proc;
  return previous;
}

WindowProc WindowSystem::window_proc(Handle h) const {
  const Entry* e = find(h);
  return e ? e->proc : nullptr;
}

LResult WindowSystem::send(Handle h, std::uint32_t id, WParam w, LParam l) {
  const Entry* e = find(h);
  if (!e) return 0;
  return call(e->proc, h, id, w, l);
}

LResult WindowSystem::call(WindowProc previous, Handle h, std::uint32_t id, WParam w, LParam l) {
  return previous ? previous(h, id, w, l) : default_proc(h, id, w, l);
}

LResult WindowSystem::default_proc(Handle h, std::uint32_t id, WParam, LParam) {
  if (id == tk::wm::kClose) destroy(h);
  return 0;
}

// --- mouse capture -------------------------------------------------------------------------------

void WindowSystem::set_capture(Handle h) {
  if (!find(h)) return;
  const Handle old = capture_;
  capture_ = h;
  if (old && old != h) send(old, tk::wm::kCaptureChanged, 0, static_cast<LParam>(h));
}

void WindowSystem::release_capture() {
  const Handle old = capture_;
  capture_ = 0;
  if (old) send(old, tk::wm::kCaptureChanged, 0, 0);
}

// --- the queue -----------------------------------------------------------------------------------

void WindowSystem::post(Handle h, std::uint32_t id, WParam w, LParam l) {
  posted_.push_back(Message{h, id, w, l});
  host_.queue_changed();
}

void WindowSystem::post_quit(int exit_code) {
  quit_ = true;
  quit_code_ = exit_code;
  host_.queue_changed();
}

bool WindowSystem::peek(Message& out) {
  if (!posted_.empty()) {
    out = posted_.front();
    posted_.pop_front();
    return true;
  }
  if (quit_) {
    quit_ = false;
    out = Message{0, tk::wm::kQuit, static_cast<WParam>(quit_code_), 0};
    return true;
  }
  while (!due_.empty()) {
    const std::uintptr_t id = due_.front();
    due_.pop_front();
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;
    out = Message{0, tk::wm::kTimer, id, reinterpret_cast<LParam>(it->second)};
    return true;
  }
  return false;
}

void WindowSystem::dispatch(const Message& m) {
  if (m.window == 0) {
    if (m.id != tk::wm::kTimer || !timers_.count(m.wparam) || !m.lparam) return;
    reinterpret_cast<TimerProc>(m.lparam)(0, tk::wm::kTimer, m.wparam, host_.tick_count());
    return;
  }
  send(m.window, m.id, m.wparam, m.lparam);
}

// --- thread timers -------------------------------------------------------------------------------

std::uintptr_t WindowSystem::set_timer(std::uint32_t period_ms, TimerProc proc) {
  const std::uintptr_t id = next_timer_++;
  timers_[id] = proc;
  host_.start_timer(id, std::clamp(period_ms, kTimerMinimumMs, kTimerMaximumMs));
  return id;
}

bool WindowSystem::kill_timer(std::uintptr_t id) {
  if (!timers_.erase(id)) return false;
  std::erase(due_, id);
  host_.stop_timer(id);
  return true;
}

void WindowSystem::timer_due(std::uintptr_t id) {
  if (!timers_.count(id) || std::find(due_.begin(), due_.end(), id) != due_.end()) return;
  due_.push_back(id);
  host_.queue_changed();
}

}  // namespace tk::winsys
