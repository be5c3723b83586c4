// Where a view paints while its page has WebGL (webgl_view.h).
#include "platform/gtk/webgl_view.h"

#include "platform/gtk/trace.h"

namespace tk::gtk {

namespace {

constexpr char kChannel[] = "lumderaWebGL";

// Tells once a document, in the page's own world and at the document's start, ahead of the page's
// scripts: a script of another world would wrap that world's prototypes, not the page's. A page
// can post to the channel itself or undo the wrapper; either costs it no more than CPU in its own
// view. An OffscreenCanvas has no WebGL in this engine (2.50), so only the element's are watched.
constexpr char kScript[] = R"js(
(function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.lumderaWebGL;
  var proto = window.HTMLCanvasElement && HTMLCanvasElement.prototype;
  var original = proto && proto.getContext;
  if (!channel || typeof original !== 'function') return;
  var told = false;
  proto.getContext = function getContext(kind) {
    var context = original.apply(this, arguments);
    if (!told && context && (kind === 'webgl' || kind === 'webgl2' || kind === 'experimental-webgl')) {
      told = true;
      try { channel.postMessage(''); } catch (e) {}
    }
    return context;
  };
})();
)js";

}  // namespace

const char kWebGLSignal[] = "script-message-received::lumderaWebGL";

void watch_for_webgl(WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler(content, kChannel);
  WebKitUserScript* script = webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void stop_watching_for_webgl(WebKitUserContentManager* content) {
  webkit_user_content_manager_unregister_script_message_handler(content, kChannel);
}

void composite_while_webgl(WebKitWebView* view, bool webgl) {
  // The engine takes the view's new policy under its running page: the WebGL context and its
  // frames go on, and no blank frame shows (webgl_view_test.cpp).
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  const WebKitHardwareAccelerationPolicy policy =
      webgl ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  if (webkit_settings_get_hardware_acceleration_policy(settings) == policy) return;
  trace("view %p %s", static_cast<void*>(view), webgl ? "composited for WebGL" : "painted on the CPU");
  webkit_settings_set_hardware_acceleration_policy(settings, policy);
}

}  // namespace tk::gtk
