#include "platform/gtk/downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gtkbe {

namespace {

constexpr char kDialogTitle[] = "保存文件";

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

// The window the question belongs to: the page's, while the player can see it.
GtkWindow* shown_window_of(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(top) || !gtk_widget_get_visible(top)) return nullptr;
  return GTK_WINDOW(top);
}

// Puts the complete download in the chosen place. A file the player was not asked to replace
// (it came after the question) is never replaced.
bool put_in_place(const std::string& part, const std::string& chosen, bool replaces) {
  if (replaces) return g_rename(part.c_str(), chosen.c_str()) == 0;
  if (renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, chosen.c_str(), RENAME_NOREPLACE) == 0) return true;
  // File systems without the no-replace rename (FAT, some network ones): look, then rename.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (g_file_test(chosen.c_str(), G_FILE_TEST_EXISTS)) return false;
  return g_rename(part.c_str(), chosen.c_str()) == 0;
}

}  // namespace

Downloads::Downloads(WebKitWebContext* context) : context_(add_ref(context)) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
}

Downloads::~Downloads() {
  g_signal_handlers_disconnect_by_data(context_.get(), this);
  if (dialog_) {
    g_signal_handlers_disconnect_by_data(dialog_.get(), this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_.get()));
  }
  for (const GRef<WebKitDownload>& d : started_) g_signal_handlers_disconnect_by_data(d.get(), this);
  if (asked_) webkit_download_cancel(asked_.get());
}

void Downloads::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  d->started_.push_back(add_ref(download));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  // Handled here in every case: the engine's own default writes into the Downloads folder
  // without asking, and deletes a file of the same name it finds there.
  if (d->dialog_) {
    // One question at a time: a page that starts downloads in a loop gets no more of them.
    webkit_download_cancel(download);
    return TRUE;
  }
  d->ask(download, suggested);
  return TRUE;
}

void Downloads::ask(WebKitDownload* download, const char* suggested) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(kDialogTitle, shown_window_of(download),
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, downloads_folder().c_str());
  gtk_file_chooser_set_current_name(chooser, offered_name(suggested).c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  dialog_.reset(dialog);
  asked_ = add_ref(download);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void Downloads::on_response(GtkNativeDialog*, gint response, gpointer self) { static_cast<Downloads*>(self)->answer(response); }

void Downloads::answer(gint response) {
  GRef<GtkFileChooserNative> dialog = std::move(dialog_);
  GRef<WebKitDownload> download = std::move(asked_);
  g_signal_handlers_disconnect_by_data(dialog.get(), this);
  GRef<GFile> file;
  if (response == GTK_RESPONSE_ACCEPT) file.reset(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog.get())));
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
  const GText chosen(file ? g_file_get_path(file.get()) : nullptr);
  if (!chosen) {
    // Cancel, or a place that is no file: nothing is written and nothing removed.
    webkit_download_cancel(download.get());
    return;
  }
  Saving s;
  s.download = std::move(download);
  s.chosen = chosen.get();
  // The dialog asked before it gave a file that is there already.
  s.replaces = g_file_test(chosen.get(), G_FILE_TEST_EXISTS);
  const GText folder(g_path_get_dirname(chosen.get()));
  GText part(g_build_filename(folder.get(), ".download-XXXXXX.part", nullptr));
  const int fd = g_mkstemp_full(part.get(), O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    webkit_download_cancel(s.download.get());
    return;
  }
  close(fd);
  s.part = part.get();
  // The engine writes over the empty file just made for it, and nothing else.
  webkit_download_set_allow_overwrite(s.download.get(), TRUE);
  webkit_download_set_destination(s.download.get(), s.part.c_str());
  saving_.push_back(std::move(s));
}

Downloads::Saving* Downloads::saving(WebKitDownload* download) {
  for (Saving& s : saving_) {
    if (s.download.get() == download) return &s;
  }
  return nullptr;
}

void Downloads::on_failed(WebKitDownload* download, GError*, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  if (d->asked_.get() == download) {
    // Gone while the player was asked (the page went, the connection broke): no question left.
    g_signal_handlers_disconnect_by_data(d->dialog_.get(), d);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(d->dialog_.get()));
    d->dialog_.reset();
    d->asked_.reset();
  }
  if (Saving* s = d->saving(download)) s->failed = true;
}

void Downloads::on_finished(WebKitDownload* download, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  // A failed download ends here too, after its failure.
  if (Saving* s = d->saving(download)) {
    if (s->failed || !put_in_place(s->part, s->chosen, s->replaces)) g_unlink(s->part.c_str());
  }
  d->forget(download);
}

void Downloads::forget(WebKitDownload* download) {
  std::erase_if(saving_, [&](const Saving& s) { return s.download.get() == download; });
  auto it = std::find_if(started_.begin(), started_.end(), [&](const GRef<WebKitDownload>& d) { return d.get() == download; });
  if (it == started_.end()) return;
  g_signal_handlers_disconnect_by_data(download, this);
  started_.erase(it);
}

}  // namespace gtkbe
