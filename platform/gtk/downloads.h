// Downloads the pages start: each one asks the player where to save it, in the desktop's save
// dialog, and nothing reaches the file system without the player's yes.
//
// A page may ask only right after the player's own act in its view (a press, a key, a pick from
// its context menu), only while its view is shown, once for each act, and not again for a while
// after the player said no. The question belongs to the view's window but holds no other window:
// the client's windows can be closed while it is open, and a view that is hidden (its window
// closed, the launcher behind the game) withdraws it.
//
// The engine writes into a folder made for the one download inside the chosen folder (so that the
// finished file is renamed, not copied, into place) and readable by the player alone, under a
// name of ours: no name in the chosen folder that someone else could plant a link at is written
// through. The finished file is moved into place without following links, replacing what is
// there only when the player agreed to; whatever the end, that folder goes with everything in it.
// A download stops when the disk it writes to would be left with less than a margin free.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/gtk/download_folder.h"
#include "platform/gtk/holders.h"

namespace tk::gtk {

class Downloads {
 public:
  // Takes every download of the engine's context from now on.
  explicit Downloads(WebKitWebContext* context);
  // A question still open is withdrawn and its download cancelled, downloads being saved are
  // cancelled and their folders removed.
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Follows the player's acts in the view and the navigations its pages start, which a download
  // of the view is judged by. Before any other handler of the view's "decide-policy" is
  // connected (one that decides stops the signal); once for each view, later calls do nothing.
  static void watch(WebKitWebView* view);

 private:
  // Why a download the player said yes to ends without its file.
  enum class Loss { kNone, kFailed, kNoSpace, kNameTaken, kNotPlaced };

  // A download the player said yes to, written by the engine into a folder of ours inside the
  // chosen one.
  struct Saving {
    GRef<WebKitDownload> download;
    DownloadFolder files;
    Loss loss = Loss::kNone;
    std::string failure;  // the engine's words for a failure
  };

  // A download of the engine's, and whether it may ask the player as it was judged when it
  // started, and how many questions had been asked by then.
  struct Started {
    GRef<WebKitDownload> download;
    bool may_ask = false;
    unsigned questions = 0;
  };

  // Whether the download started from the player's act in a view of ours; traces why not.
  bool may_ask(WebKitDownload* download);
  bool resting(const std::string& site);
  void ask(WebKitDownload* download, const char* suggested);
  void answer(gint response);
  // Ends the question open: its dialog goes, and its download is returned (with the path the
  // player chose in `chosen`, when given).
  GRef<WebKitDownload> close_question(GText* chosen);
  // The question goes unanswered, and its download with it.
  void withdraw();
  void start_saving(GRef<WebKitDownload> download, const std::string& chosen);
  Loss put_in_place(const Saving& s);
  void end_saving(WebKitDownload* download);
  void forget(WebKitDownload* download);
  Started* started(WebKitDownload* download);
  Saving* saving(WebKitDownload* download);
  // Tells the player that the download of `name` left no file, and why.
  void tell(WebKitDownload* download, const std::string& name, Loss loss, const std::string& failure);

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_received_data(WebKitDownload* download, guint64, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);
  static void on_response(GtkNativeDialog*, gint response, gpointer self);
  static void on_asker_hidden(GtkWidget*, gpointer self);
  static void on_told(GtkDialog* dialog, gint, gpointer self);
  static void on_told_gone(GtkWidget* told, gpointer self);

  GRef<WebKitWebContext> context_;
  // The one question open, the download it is about and the view that asked; later downloads are
  // refused meanwhile.
  GRef<GtkFileChooserNative> dialog_;
  GRef<WebKitDownload> asked_;
  GRef<WebKitWebView> asker_;
  std::string asker_site_;
  // Sites whose question the player said no to, and until when (monotonic microseconds) their
  // downloads are refused without a question.
  std::map<std::string, gint64> resting_;
  unsigned questions_ = 0;  // asked so far
  std::vector<Started> started_;  // ours to disconnect from, until they end
  std::vector<Saving> saving_;
  std::vector<GtkWidget*> told_;  // the messages of lost downloads still shown
};

}  // namespace tk::gtk
