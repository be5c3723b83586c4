// Downloads the pages start: each one asks the player where to save it, in the desktop's save
// dialog, and nothing reaches the file system without the player's yes.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/holders.h"

namespace gtkbe {

class Downloads {
 public:
  // Takes every download of the engine's context from now on.
  explicit Downloads(WebKitWebContext* context);
  // A question still open is withdrawn and its download cancelled; downloads being saved are
  // left to the engine, which ends them with the context.
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

 private:
  // A download the player said yes to: written under a name of our own next to the chosen file
  // and put in its place once complete, so that a download that fails halfway leaves the
  // chosen file, a replaced one included, as it was.
  struct Saving {
    GRef<WebKitDownload> download;
    std::string part;     // created by us, empty, before the engine writes it
    std::string chosen;
    bool replaces = false;  // the chosen file was there and the dialog asked before replacing it
    bool failed = false;
  };

  void ask(WebKitDownload* download, const char* suggested);
  void answer(gint response);
  void forget(WebKitDownload* download);
  Saving* saving(WebKitDownload* download);

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);
  static void on_response(GtkNativeDialog*, gint response, gpointer self);

  GRef<WebKitWebContext> context_;
  // The one question open, and the download it is about; later downloads are refused meanwhile.
  GRef<GtkFileChooserNative> dialog_;
  GRef<WebKitDownload> asked_;
  std::vector<GRef<WebKitDownload>> started_;  // ours to disconnect from, until they end
  std::vector<Saving> saving_;
};

}  // namespace gtkbe
