// Pages for the engine in the backend's tests, served over HTTP on loopback from this process:
// the browser opens web pages only. Served from the thread's main context, which the tests run.
#pragma once

#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace gtk_test {

struct PageServer {
  SoupServer* soup = nullptr;
  std::string base;
  std::map<std::string, std::string> html_of_path, path_of_html;
  std::vector<std::string> requested;  // every path asked for, served or not
};

// Requests for paths under this one get no answer at all.
inline constexpr char kSilentPath[] = "/silent/";

inline PageServer& page_server() {
  static PageServer* s = [] {
    auto* made = new PageServer;
    made->soup = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(
        made->soup, nullptr,
        [](SoupServer*, SoupServerMessage* m, const char* path, GHashTable*, gpointer data) {
          auto* server = static_cast<PageServer*>(data);
          server->requested.push_back(path);
          if (std::string(path).rfind(kSilentPath, 0) == 0) {
            soup_server_message_pause(m);  // and never answered
            return;
          }
          auto it = server->html_of_path.find(path);
          if (it == server->html_of_path.end()) {
            soup_server_message_set_status(m, 404, nullptr);
            return;
          }
          soup_server_message_set_status(m, 200, nullptr);
          soup_server_message_set_response(m, "text/html; charset=utf-8", SOUP_MEMORY_COPY, it->second.data(),
                                           it->second.size());
        },
        made, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(made->soup, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) g_error("%s", error->message);
    GSList* uris = soup_server_get_uris(made->soup);
    made->base = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return made;
  }();
  return *s;
}

// The address of a page with that HTML; the same HTML always has the same address, and the path
// keeps the HTML's letters and digits, so that a test can tell pages by their address.
inline std::string page(const std::string& html) {
  PageServer& s = page_server();
  auto known = s.path_of_html.find(html);
  if (known != s.path_of_html.end()) return s.base + known->second;
  std::string path = "/";
  for (char c : html) {
    if (std::isalnum(static_cast<unsigned char>(c)) && path.size() < 40) path += c;
  }
  path += "-" + std::to_string(s.html_of_path.size());
  s.html_of_path[path] = html;
  s.path_of_html[html] = path;
  return s.base + path;
}

// The same page on another site: the server by the name "localhost" rather than its address.
inline std::string page_of_another_site(const std::string& html) {
  const std::string address = page(html);
  return "http://localhost" + address.substr(address.find(':', std::string("http://").size()));
}

// Whether the server has been asked for that path.
inline bool requested(const std::string& path) {
  const std::vector<std::string>& r = page_server().requested;
  return std::find(r.begin(), r.end(), path) != r.end();
}

// A loopback port that was free a moment ago: a connection to it is refused at once.
inline int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace gtk_test
