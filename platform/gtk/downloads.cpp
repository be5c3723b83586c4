#include "platform/gtk/downloads.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/gtk/download_folder.h"
#include "platform/gtk/kept_window.h"
#include "platform/gtk/trace.h"

namespace tk::gtk {

namespace {

constexpr char kDialogTitle[] = "保存文件";
constexpr char kLostTitle[] = "下载未完成：";

// How long after the player's act in a view a download of it may ask: about as long as a page
// takes from a click to starting the download it answers.
constexpr gint64 kActMicroseconds = 2 * G_USEC_PER_SEC;
// How long a site whose question the player refused is refused without asking, as browsers
// stop a page that asks again and again.
constexpr gint64 kRestMicroseconds = 30 * G_USEC_PER_SEC;
constexpr std::size_t kNavigationsKept = 32;


// What the player did in a view, kept on the view itself.
struct PlayerActs {
  // When the player last pressed a button or key in the view or picked from its context menu
  // (monotonic microseconds); 0 once a question has used it up.
  gint64 last_act = 0;
  struct Navigation {
    std::string uri;
    bool by_player = false;  // the engine counts it the page's answer to a gesture, right after an act
  };
  std::deque<Navigation> navigations;  // the latest last
};

GQuark acts_quark() {
  static const GQuark quark = g_quark_from_static_string("lumdera-player-acts");
  return quark;
}

PlayerActs* acts_of(WebKitWebView* view) {
  return view ? static_cast<PlayerActs*>(g_object_get_qdata(G_OBJECT(view), acts_quark())) : nullptr;
}

bool recent(gint64 at) { return at > 0 && g_get_monotonic_time() - at <= kActMicroseconds; }

gboolean on_player_input(GtkWidget*, GdkEvent* event, gpointer acts) {
  // Events another program sent are not the player's.
  if (!event->any.send_event) static_cast<PlayerActs*>(acts)->last_act = g_get_monotonic_time();
  return FALSE;
}

void on_menu_dismissed(WebKitWebView*, gpointer acts) { static_cast<PlayerActs*>(acts)->last_act = g_get_monotonic_time(); }

gboolean on_navigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* acts = static_cast<PlayerActs*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return FALSE;
  bool by_player = webkit_navigation_action_is_user_gesture(action) && recent(acts->last_act);
  // A server's redirect answers the navigation before it.
  if (webkit_navigation_action_is_redirect(action) && !acts->navigations.empty()) {
    by_player = by_player || acts->navigations.back().by_player;
  }
  acts->navigations.push_back({uri, by_player});
  if (acts->navigations.size() > kNavigationsKept) acts->navigations.pop_front();
  return FALSE;
}

// Whether the player can see the view: a question from a view that is not shown (the launcher
// behind the game window, a window being built or closed) would come from nowhere they can tell.
bool shown(WebKitWebView* view) {
  if (!view || !gtk_widget_is_drawable(GTK_WIDGET(view))) return false;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(top) || !gtk_widget_get_visible(top)) return false;
  GdkWindow* window = gtk_widget_get_window(top);
  if (!window || !gdk_window_is_viewable(window)) return false;
  return (gdk_window_get_state(window) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
}

GtkWindow* window_of(WebKitWebView* view) {
  return shown(view) ? GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))) : nullptr;
}

std::string request_uri(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// The site a refusal rests: the page the player saw, or the download's own when it had none.
std::string site_asking(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  std::string site = view ? KeptWindow::site_of(webkit_web_view_get_uri(view)) : std::string();
  return site.empty() ? KeptWindow::site_of(request_uri(download).c_str()) : site;
}

// Where the question starts: the desktop's Downloads folder, or the home folder without one.
std::string downloads_folder() {
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder && g_file_test(folder, G_FILE_TEST_IS_DIR)) return folder;
  return g_get_home_dir();
}

// The page's name for the file, as one name inside the folder: no folders of its own.
std::string offered_name(const char* suggested) {
  std::string name = suggested ? suggested : "";
  std::replace(name.begin(), name.end(), '/', '_');
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}


}  // namespace

void Downloads::watch(WebKitWebView* view) {
  if (acts_of(view)) return;
  auto* acts = new PlayerActs;
  g_object_set_qdata_full(G_OBJECT(view), acts_quark(), acts, [](gpointer p) { delete static_cast<PlayerActs*>(p); });
  // The acts live as long as the view, and these handlers with them.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_player_input), acts);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_player_input), acts);
  g_signal_connect(view, "context-menu-dismissed", G_CALLBACK(on_menu_dismissed), acts);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_navigation), acts);
}

Downloads::Downloads(WebKitWebContext* context) : context_(add_ref(context)) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
}

Downloads::~Downloads() {
  g_signal_handlers_disconnect_by_data(context_.get(), this);
  for (const Started& s : started_) g_signal_handlers_disconnect_by_data(s.download.get(), this);
  if (dialog_) withdraw();
  for (Saving& s : saving_) {
    webkit_download_cancel(s.download.get());
    s.files.remove_own();
  }
  for (GtkWidget* told : told_) {
    g_signal_handlers_disconnect_by_data(told, this);
    gtk_widget_destroy(told);
  }
}

void Downloads::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  // Judged now, while what led to it is fresh: the answer the engine decides on may come long after.
  d->started_.push_back({add_ref(download), d->may_ask(download), d->questions_});
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

bool Downloads::may_ask(WebKitDownload* download) {
  const std::string uri = request_uri(download);
  WebKitWebView* view = webkit_download_get_web_view(download);
  PlayerActs* acts = acts_of(view);
  if (!acts) {
    trace("download %s refused: no view of ours", uri.c_str());
    return false;
  }
  // A navigation the page started answers for the download it became; one started otherwise (the
  // context menu's) by the player's act right before.
  auto led = std::find_if(acts->navigations.rbegin(), acts->navigations.rend(),
                          [&](const PlayerActs::Navigation& n) { return n.uri == uri; });
  const bool by_player = led != acts->navigations.rend() ? led->by_player : recent(acts->last_act);
  if (!by_player) {
    trace("download %s refused: the player did not start it", uri.c_str());
    return false;
  }
  return true;
}

bool Downloads::resting(const std::string& site) {
  auto it = resting_.find(site);
  if (it == resting_.end()) return false;
  if (it->second > g_get_monotonic_time()) return true;
  resting_.erase(it);
  return false;
}

Downloads::Started* Downloads::started(WebKitDownload* download) {
  for (Started& s : started_) {
    if (s.download.get() == download) return &s;
  }
  return nullptr;
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  const Started* s = d->started(download);
  WebKitWebView* view = webkit_download_get_web_view(download);
  const std::string site = site_asking(download);
  // Handled here in every case: the engine's own default writes into the Downloads folder
  // without asking, and deletes a file of the same name it finds there. One question at a time,
  // one for each act of the player's (a page that starts downloads in a loop gets no more), none
  // from a view the player cannot see and none from a site refused a moment ago.
  const bool asks = s && s->may_ask && s->questions == d->questions_ && !d->dialog_ && shown(view) && !d->resting(site);
  if (!asks) {
    trace("download %s refused without a question", request_uri(download).c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  d->ask(download, suggested);
  return TRUE;
}

void Downloads::ask(WebKitDownload* download, const char* suggested) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  ++questions_;
  if (PlayerActs* acts = acts_of(view)) {
    acts->last_act = 0;
    acts->navigations.clear();
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(kDialogTitle, window_of(view), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                             nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, downloads_folder().c_str());
  gtk_file_chooser_set_current_name(chooser, offered_name(suggested).c_str());
  // Above its window but holding none: a modal question would take every window of the client
  // with it, so that a page asking again and again keeps the player from closing them.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
  dialog_.reset(dialog);
  asked_ = add_ref(download);
  asker_ = add_ref(view);
  asker_site_ = site_asking(download);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), this);
  // A view hidden (its window closed, the hand-off to the game) takes its question with it.
  g_signal_connect(view, "unmap", G_CALLBACK(on_asker_hidden), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

GRef<WebKitDownload> Downloads::close_question(GText* chosen) {
  GRef<GtkFileChooserNative> dialog = std::move(dialog_);
  GRef<WebKitDownload> download = std::move(asked_);
  if (asker_) g_signal_handlers_disconnect_by_data(asker_.get(), this);
  asker_.reset();
  if (!dialog) return download;
  g_signal_handlers_disconnect_by_data(dialog.get(), this);
  if (chosen) {
    const GRef<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog.get())));
    if (file) chosen->reset(g_file_get_path(file.get()));
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
  return download;
}

void Downloads::withdraw() {
  GRef<WebKitDownload> download = close_question(nullptr);
  if (download) webkit_download_cancel(download.get());
}

void Downloads::on_asker_hidden(GtkWidget*, gpointer self) {
  trace("download question withdrawn: its view was hidden");
  static_cast<Downloads*>(self)->withdraw();
}

void Downloads::on_response(GtkNativeDialog*, gint response, gpointer self) { static_cast<Downloads*>(self)->answer(response); }

void Downloads::answer(gint response) {
  const std::string site = asker_site_;
  GText chosen;
  GRef<WebKitDownload> download = close_question(response == GTK_RESPONSE_ACCEPT ? &chosen : nullptr);
  if (!download) return;
  if (!chosen) {
    // Cancel, or a place that is no file: nothing is written and nothing removed, and the site
    // gets no new question for a while.
    if (!site.empty()) resting_[site] = g_get_monotonic_time() + kRestMicroseconds;
    webkit_download_cancel(download.get());
    return;
  }
  start_saving(std::move(download), chosen.get());
}

void Downloads::start_saving(GRef<WebKitDownload> download, const std::string& chosen) {
  Saving s;
  s.download = std::move(download);
  auto lose = [&](Loss loss, const std::string& why) {
    tell(s.download.get(), s.files.name(), loss, why);
    webkit_download_cancel(s.download.get());
  };
  if (!s.files.open(chosen)) {
    lose(Loss::kFailed, std::strerror(errno));
    return;
  }
  if (!s.files.keeps_margin()) {
    lose(Loss::kNoSpace, "");
    return;
  }
  if (!s.files.make_own()) {
    lose(Loss::kFailed, std::strerror(errno));
    return;
  }
  const std::string destination = s.files.engine_destination();
  trace("download %s saved through %s", request_uri(s.download.get()).c_str(), destination.c_str());
  WebKitDownload* engine = s.download.get();
  saving_.push_back(std::move(s));
  webkit_download_set_allow_overwrite(engine, FALSE);
  webkit_download_set_destination(engine, destination.c_str());
}

Downloads::Saving* Downloads::saving(WebKitDownload* download) {
  for (Saving& s : saving_) {
    if (s.download.get() == download) return &s;
  }
  return nullptr;
}

void Downloads::on_received_data(WebKitDownload* download, guint64, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  Saving* s = d->saving(download);
  if (!s || s->loss != Loss::kNone || s->files.keeps_margin()) return;
  trace("download %s stopped: the disk is nearly full", request_uri(download).c_str());
  s->loss = Loss::kNoSpace;
  // Its failure and end come from here or later; `s` may be gone when this returns.
  webkit_download_cancel(download);
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  if (d->asked_.get() == download) {
    // Gone while the player was asked (the page went, the connection broke): no question left.
    d->close_question(nullptr);
  }
  if (Saving* s = d->saving(download); s && s->loss == Loss::kNone) {
    s->loss = Loss::kFailed;
    s->failure = error && error->message ? error->message : "";
  }
}

void Downloads::on_finished(WebKitDownload* download, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  // A failed download ends here too, after its failure.
  if (d->saving(download)) d->end_saving(download);
  d->forget(download);
}

Downloads::Loss Downloads::put_in_place(const Saving& s) {
  switch (s.files.put_in_place()) {
    case DownloadFolder::Placed::kPlaced: return Loss::kNone;
    case DownloadFolder::Placed::kNameTaken: return Loss::kNameTaken;
    case DownloadFolder::Placed::kNotPlaced: break;
  }
  return Loss::kNotPlaced;
}

void Downloads::end_saving(WebKitDownload* download) {
  auto it = std::find_if(saving_.begin(), saving_.end(), [&](const Saving& s) { return s.download.get() == download; });
  Saving s = std::move(*it);
  saving_.erase(it);
  const Loss loss = s.loss != Loss::kNone ? s.loss : put_in_place(s);
  s.files.remove_own();
  if (loss != Loss::kNone) tell(download, s.files.name(), loss, s.failure);
}

void Downloads::tell(WebKitDownload* download, const std::string& name, Loss loss, const std::string& failure) {
  const GText shown_name(g_filename_display_name(name.c_str()));
  std::string why;
  switch (loss) {
    case Loss::kNoSpace: why = "磁盘剩余空间不足，下载已停止，已下载的部分已删除。"; break;
    case Loss::kNameTaken: why = "下载期间所选位置出现了同名的文件或链接，它没有被替换。"; break;
    case Loss::kNotPlaced: why = "文件无法放到所选的位置。"; break;
    case Loss::kFailed:
    case Loss::kNone: why = failure.empty() ? "下载失败。" : "下载失败：" + failure; break;
  }
  GtkWidget* told = gtk_message_dialog_new(window_of(webkit_download_get_web_view(download)), GTK_DIALOG_DESTROY_WITH_PARENT,
                                           GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "“%s”没有保存。", shown_name.get());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(told), "%s", why.c_str());
  gtk_window_set_title(GTK_WINDOW(told), (std::string(kLostTitle) + shown_name.get()).c_str());
  told_.push_back(told);
  g_signal_connect(told, "response", G_CALLBACK(on_told), this);
  g_signal_connect(told, "destroy", G_CALLBACK(on_told_gone), this);
  gtk_widget_show(told);
}

void Downloads::on_told(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

void Downloads::on_told_gone(GtkWidget* told, gpointer self) { std::erase(static_cast<Downloads*>(self)->told_, told); }

void Downloads::forget(WebKitDownload* download) {
  auto it = std::find_if(started_.begin(), started_.end(), [&](const Started& s) { return s.download.get() == download; });
  if (it == started_.end()) return;
  g_signal_handlers_disconnect_by_data(download, this);
  started_.erase(it);
}

}  // namespace tk::gtk
