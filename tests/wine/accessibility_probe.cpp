// What a screen reader reads of the running launcher through Windows' accessibility interface,
// from a process of its own as a screen reader is: run beside the client by the end-to-end tests
// under Wine (tests/wine/e2e/client_test.cpp).
//
//   AccessibilityProbe.exe list         one line a picture button of the window titled Lumdera:
//                                       name, role, left, top, width, height, default action
//                                       (tab-separated, UTF-8)
//   AccessibilityProbe.exe press NAME   carries out the default action of the button of that name
//
// Exits 0 when it could, 1 with the reason on stderr when not.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <oleacc.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
  if (!text) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// One reference to a COM object, released when it goes.
template <typename T>
struct Held {
  T* p = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (p) p->Release();
  }
};

struct Text {
  BSTR b = nullptr;
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { SysFreeString(b); }
};

BOOL CALLBACK collect(HWND child, LPARAM out) {
  wchar_t name[64] = {};
  GetClassNameW(child, name, 64);
  if (std::wstring(name) == L"LumderaPictureButton") reinterpret_cast<std::vector<HWND>*>(out)->push_back(child);
  return TRUE;
}

int fail(const char* what, HRESULT hr = S_OK) {
  std::fprintf(stderr, "accessibility probe: %s (0x%08lx)\n", what, static_cast<unsigned long>(hr));
  return 1;
}

}  // namespace

int main() {
  // Lines end in \n alone, as the driver on Linux reads them.
  _setmode(_fileno(stdout), _O_BINARY);
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return fail("usage: AccessibilityProbe.exe list | press NAME");
  const std::wstring command = argv[1];
  const std::wstring wanted = argc > 2 ? argv[2] : L"";
  LocalFree(argv);
  if (command != L"list" && !(command == L"press" && !wanted.empty())) return fail("unknown command");

  const HRESULT init = CoInitialize(nullptr);
  if (FAILED(init)) return fail("CoInitialize failed", init);
  int status = 0;
  {
    const HWND launcher = FindWindowW(nullptr, L"Lumdera");
    std::vector<HWND> buttons;
    if (launcher) EnumChildWindows(launcher, collect, reinterpret_cast<LPARAM>(&buttons));
    if (!launcher) status = fail("no window titled Lumdera");
    else if (buttons.empty()) status = fail("the launcher has no picture buttons");
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    bool pressed = false;
    for (HWND button : buttons) {
      Held<IAccessible> object;
      const HRESULT hr = AccessibleObjectFromWindow(button, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&object.p));
      if (FAILED(hr) || !object.p) {
        status = fail("AccessibleObjectFromWindow failed", hr);
        continue;
      }
      Text name, action;
      VARIANT role;
      VariantInit(&role);
      LONG x = 0, y = 0, width = 0, height = 0;
      object.p->get_accName(self, &name.b);
      object.p->get_accRole(self, &role);
      object.p->accLocation(&x, &y, &width, &height, self);
      object.p->get_accDefaultAction(self, &action.b);
      if (command == L"list") {
        std::printf("%s\t%ld\t%ld\t%ld\t%ld\t%ld\t%s\n", utf8(name.b).c_str(), role.vt == VT_I4 ? role.lVal : -1L, x, y,
                    width, height, utf8(action.b).c_str());
      } else if (name.b && wanted == name.b) {
        const HRESULT done = object.p->accDoDefaultAction(self);
        if (FAILED(done)) status = fail("accDoDefaultAction failed", done);
        pressed = true;
      }
      VariantClear(&role);
    }
    if (command == L"press" && !pressed && status == 0) status = fail("no button of that name");
  }
  std::fflush(stdout);
  CoUninitialize();
  return status;
}
