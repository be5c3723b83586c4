// The player's input in a browser component's view: presses numbered for the windows they open,
// and Escape giving back the page's full screen and pointer lock. Apart from browser.cpp, which
// keeps the component's life, its navigation and the engine's signals about the page.
#include <cstdint>
#include <utility>

#include "platform/gtk/browser.h"

namespace tk::gtk {

namespace {

// A new window that the engine says a user gesture asked for is a click's of the player's when
// the player pressed in the view this recently and that press has opened none yet (the engine
// counts keys and timers a click started as gestures too). Browsers let a page open a popup for
// as long after a click.
constexpr gint64 kClickReachUs = 5 * 1000 * 1000;

// Numbers the player's clicks in every view, so that one click opens one window (NewWindowAsk).
std::uint64_t next_click_number() {
  static std::uint64_t clicks = 0;
  return ++clicks;
}

// Run in a script world of the client's own, where the page's replacements of these functions
// are not seen: the Escape that gives the screen back gives the pointer back with it, and the
// engine does only one of them at a time.
constexpr char kExitScreenAndPointer[] =
    "if (document.pointerLockElement) document.exitPointerLock();"
    "if (document.fullscreenElement) document.exitFullscreen();";
constexpr char kClientWorld[] = "lumdera";

}  // namespace

void Browser::set_full_screen(bool allowed) {
  full_screen_ = allowed;
  apply_full_screen_setting();
}

void Browser::apply_full_screen_setting() {
  // The page's full screen is the engine's own once allowed; while given back by Escape the page
  // is told it has none, as a page in a frame that may not have it is.
  if (view_) webkit_settings_set_enable_fullscreen(webkit_web_view_get_settings(view_.get()), full_screen_ && !given_back_);
}

void Browser::give_back_screen_and_pointer() {
  if (!full_screen_ || !view_) return;
  given_back_ = true;
  apply_full_screen_setting();
  webkit_web_view_evaluate_javascript(view_.get(), kExitScreenAndPointer, -1, kClientWorld, nullptr, nullptr, nullptr,
                                      nullptr);
}

gboolean Browser::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* b = static_cast<Browser*>(self);
  // A press the X server saw from the player's pointer, not one sent by another program. GDK
  // follows the second press of a double click with a double-press event: it is the same click.
  if (!event->send_event) {
    if (event->type == GDK_BUTTON_PRESS) {
      b->forget_old_clicks();
      b->unused_clicks_.push_back(Click{next_click_number(), g_get_monotonic_time()});
      if (b->given_back_) {
        // Ahead of the press itself, which the engine passes to the page after this returns.
        b->given_back_ = false;
        b->apply_full_screen_setting();
      }
    } else if ((event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) && !b->unused_clicks_.empty()) {
      b->unused_clicks_.pop_back();
    }
  }
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY) return FALSE;
  // The press always reaches the page, whatever the document window's procedure does with it.
  b->document_passes(tk::wm::kRButtonDown, 0x0002,
                     tk::native::pack_point(static_cast<int>(event->x), static_cast<int>(event->y)));
  return FALSE;
}

gboolean Browser::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* b = static_cast<Browser*>(self);
  if (event->button != GDK_BUTTON_SECONDARY) return FALSE;
  const bool passes = b->document_passes(
      tk::wm::kRButtonUp, 0, tk::native::pack_point(static_cast<int>(event->x), static_cast<int>(event->y)));
  return passes ? FALSE : TRUE;
}

void Browser::forget_old_clicks() {
  const gint64 now = g_get_monotonic_time();
  while (!unused_clicks_.empty() && now - unused_clicks_.front().at_us > kClickReachUs) unused_clicks_.pop_front();
}

gboolean Browser::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* b = static_cast<Browser*>(self);
  // Before the engine's own handler, which ends full screen on it; every repeat of a held key too.
  if (event->keyval != GDK_KEY_Escape || event->send_event) return FALSE;
  b->give_back_screen_and_pointer();
  if (b->in_full_screen_ && b->full_screen_ && !b->escape_press_) {
    // The engine keeps this Escape from the page, whose own handling of it ends the pointer lock
    // of any frame: it is passed on once full screen has gone.
    b->escape_press_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    b->escape_press_->key.send_event = TRUE;
    b->escape_release_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    b->escape_release_->key.type = GDK_KEY_RELEASE;
    b->escape_release_->key.send_event = TRUE;
  }
  return FALSE;
}

gboolean Browser::on_enter_full_screen(WebKitWebView*, gpointer self) {
  static_cast<Browser*>(self)->in_full_screen_ = true;
  return FALSE;
}

gboolean Browser::on_leave_full_screen(WebKitWebView*, gpointer self) {
  auto* b = static_cast<Browser*>(self);
  b->in_full_screen_ = false;
  // From the main loop, once the engine has finished leaving.
  if (b->escape_press_ && !b->escape_again_) b->escape_again_ = g_timeout_add(100, on_escape_again, b);
  return FALSE;
}

gboolean Browser::on_escape_again(gpointer self) {
  auto* b = static_cast<Browser*>(self);
  b->escape_again_ = 0;
  const GdkEventHolder press = std::move(b->escape_press_), release = std::move(b->escape_release_);
  if (b->view_ && press && release && !b->in_full_screen_) {
    gtk_widget_event(GTK_WIDGET(b->view_.get()), press.get());
    gtk_widget_event(GTK_WIDGET(b->view_.get()), release.get());
  }
  return G_SOURCE_REMOVE;
}

gboolean Browser::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
  // The engine would lock the pointer for any page that asks; everything else it already
  // refuses, and refusing it here keeps it so whatever the engine's default. After Escape the
  // page asks in vain until the player clicks in it: keys, moves and the page's own events are
  // gestures to the engine, and would take the pointer straight back.
  auto* b = static_cast<Browser*>(self);
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request) && b->full_screen_ && !b->given_back_) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace tk::gtk
