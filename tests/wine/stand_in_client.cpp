// The Windows client as it is (tk::run with the program's handlers and window descriptions, on
// the win32 backend) with the stand-in WebBrowser component of platform/win32/tests in place of
// the system's, whose Wine version shows no page. The stand-in nests its windows as the real
// component does, raises BeforeNavigate2 inside Navigate, commits what is let through on a later
// turn of the message loop, and plays the pages' part:
// - every page takes the focus when clicked and records the player's keys, buttons and context
//   menu messages;
// - on a login page (an address with "/login/"), Return logs in: the page navigates to the game's
//   start address on the same site; N goes on to the next login page, a new document; X leaves
//   the component without a document, and a moment later its script logs in.
// Everything the stand-in does and receives goes, one line each, to the file named by
// LUMDERA_STAND_IN_LOG: "browser N: what", N counting the components in the order they are made
// (1 the login browser, 2 the first game browser). tests/wine/e2e drives it through X.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/program.h"
#include "platform/win32/tests/fake_web_browser.h"

namespace {

std::FILE* g_log = nullptr;

void log_line(int browser, const std::string& what) {
  std::fprintf(g_log, "browser %d: %s\n", browser, what.c_str());
  std::fflush(g_log);
}

// "http://host:port" of an address.
std::wstring origin_of(const std::wstring& address) {
  const std::size_t scheme = address.find(L"://");
  const std::size_t path = scheme == std::wstring::npos ? std::wstring::npos : address.find(L'/', scheme + 3);
  return address.substr(0, path);
}

std::wstring play_address(const fake::WebBrowser& page) {
  return origin_of(page.location) + L"/game/play.php?server=1&game=lmdr&token=stand-in";
}

fake::WebBrowser* g_logging_in_later = nullptr;

void CALLBACK log_in_now(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (fake::WebBrowser* page = std::exchange(g_logging_in_later, nullptr)) page->page_navigates(play_address(*page));
}

// What the flooding page asks windows for, in order: web pages, with other schemes among them.
void flood(fake::WebBrowser& page) {
  const std::wstring origin = origin_of(page.location);
  const wchar_t* const others[] = {L"file:///C:/windows/win.ini", L"javascript:alert(1)", L"mailto:player@example.com",
                                   L"ms-settings:display", L"about:blank"};
  for (int i = 0; i < 40; ++i) {
    page.page_opens_window(origin + L"/popup/" + std::to_wstring(i));
    page.page_opens_window(others[i % std::size(others)]);
  }
}

void page_script(fake::WebBrowser& page, const fake::WebBrowser::Input& in) {
  if (in.message != WM_KEYDOWN || page.location.find(L"/login/") == std::wstring::npos) return;
  if (in.wparam == VK_RETURN) page.page_navigates(play_address(page));
  if (in.wparam == 'N') page.page_navigates(origin_of(page.location) + L"/login/next.php");
  if (in.wparam == 'W') flood(page);
  if (in.wparam == 'X' && !g_logging_in_later) {
    g_logging_in_later = &page;
    // Not from inside the document window's own procedure, which goes with it.
    SetTimer(nullptr, 0, 300, log_in_now);
    page.drop_document();
  }
}

int stand_in_entry() {
  // After the toolkit's OLE initialisation, before the launcher makes its browser.
  fake::Registration registration;
  if (!registration.registered()) return 3;
  int made = 0;
  registration.on_made = [&made](fake::WebBrowser& b) {
    const int index = ++made;
    b.loads_pages = true;
    // As the real component: ordinary keys are not its accelerators and reach the page.
    b.accelerator_answer = S_FALSE;
    b.log = [index](const std::string& what) { log_line(index, what); };
    fake::WebBrowser* page = &b;  // kept alive by the registration
    b.on_input = [page](const fake::WebBrowser::Input& in) { page_script(*page, in); };
    log_line(index, "made");
  };
  return app::entry();
}

}  // namespace

int main() {
  const char* path = std::getenv("LUMDERA_STAND_IN_LOG");
  g_log = path && *path ? std::fopen(path, "wb") : nullptr;
  if (!g_log) return 2;
  const int code = tk::run(app::handlers(), stand_in_entry);
  std::fclose(g_log);
  return code;
}
