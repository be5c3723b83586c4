// The Browser component: the WebBrowser object it starts in its browser window, with the site
// (browser_site.h) through which the object calls back, declared here for the site's calls into
// it and for the backend's free functions in browser.cpp.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <cstdint>
#include <deque>
#include <string>

#include "platform/native.h"
#include "platform/win32/browser_site.h"
#include "platform/win32/com_values.h"
#include "platform/win32/holders.h"

namespace tk::win32 {

class Browser final : public native::BrowserComponent {
 public:
  Browser(HWND browser_window, native::BrowserSink& sink) : window_(browser_window), sink_(sink) {}
  ~Browser() override;
  Result<void> start();

  native::Handle component_window() const override { return reinterpret_cast<native::Handle>(component_); }
  void navigate(const std::string& address) override;
  std::string location_url() const override;
  void set_text_zoom(int level) override;
  void set_offline(bool offline) override;
  void set_silent(bool silent) override;
  void resize(native::Size client) override;
  void stop() override;

  // Called by the site.
  bool ambient(DISPID id, VARIANT& out) const;
  void before_navigate(DISPPARAMS& params);
  void navigate_complete(DISPPARAMS& params);
  void document_complete(DISPPARAMS& params);
  void navigate_error(DISPPARAMS& params);
  void file_download(DISPPARAMS& params);
  void modeless(bool enable) {
    if (!enable) ++dialogs_;
    else if (dialogs_ > 0) --dialogs_;
  }
  bool dialog_running() const { return dialogs_ > 0; }
  void new_window(DISPPARAMS& params);
  void new_window_without_address(DISPPARAMS& params);
  // The player asked the page for a new window with the component's own key (Ctrl+N).
  void new_window_by_key();
  // The player pressed a button in the browser window or below it.
  void pressed();
  RECT client_rect() const;
  void apply_rect(const RECT& position);

  // The browser holding the keyboard focus, if any.
  static Browser* with_focus();
  // Gives the page the keyboard focus as a host does, by UI-activating the object, which puts it
  // into its document window; true when the focus is in the page afterwards.
  bool take_focus();
  // A new top-level document is shown: while its window is active with the focus on nothing inside
  // it (a new window, or the last document went with the focus) or on the component around the
  // page, the page takes it.
  void offer_focus();
  HWND window() const { return window_; }
  // The innermost first child of the component window: the document window while a document is
  // shown, else the component window itself.
  HWND page_window() const {
    HWND page = component_;
    while (HWND inner = page ? GetWindow(page, GW_CHILD) : nullptr) page = inner;
    return page;
  }
  bool in(HWND top_level) const { return GetAncestor(window_, GA_ROOT) == top_level; }
  IOleInPlaceActiveObject* active_object() const {
    IOleInPlaceActiveObject* given = site_ ? site_->active_object() : nullptr;
    return given ? given : in_place_active_.get();
  }

 private:
  bool is_top_level(IDispatch* event_source) const { return same_object(event_source, object_.get()); }
  void apply_text_zoom();
  void tear_down();
  // A top-level load let through: the sink bounds its wait for an answer.
  void load_started(const std::string& address);
  // The number of the oldest press that is recent and has opened no window yet, which it now has;
  // 0 when there is none.
  std::uint64_t take_press();
  void forget_old_presses();

  HWND window_;
  native::BrowserSink& sink_;
  HWND component_ = nullptr;
  ComPtr<Site> site_;
  ComPtr<IOleObject> object_;
  ComPtr<IOleInPlaceObject> in_place_;
  ComPtr<IOleInPlaceActiveObject> in_place_active_;
  ComPtr<IWebBrowser2> web_;
  ComPtr<IConnectionPoint> events_;
  DWORD cookie_ = 0;
  bool activated_ = false;
  bool site_set_ = false;
  // The last top-level address our sink cancelled, until it allows that address again: an error
  // the component reports for it is our own cancellation, not a failure to reach it.
  std::string cancelled_;
  struct Press {
    std::uint64_t number;
    DWORD at;  // tick count
  };
  std::deque<Press> unused_presses_;
  // The sink stopped the top-level load (stop()), until the next one starts: a NavigateError the
  // stop brings for it is the sink's own doing, which it counts itself.
  bool stopped_ = false;
  // Top-level BeforeNavigate2 events heard, to tell whether one came inside our own Navigate.
  unsigned top_level_decisions_ = 0;
  int text_zoom_ = 2;
  int dialogs_ = 0;  // the object's own modal dialogs running
  bool offline_ = false;
  bool silent_ = false;
  native::Liveness alive_;
};

}  // namespace tk::win32
