#include "platform/win32/backend.h"

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
#include <cstdlib>
#include <vector>

#include "platform/win32/browser.h"
#include "platform/win32/codepage.h"
#include "platform/win32/dpi.h"

namespace tk::win32 {

Win32Backend& platform() {
  // Never destroyed: window procedures may still run while static objects are torn down.
  static Win32Backend* p = new Win32Backend;
  return *p;
}

// --- process --------------------------------------------------------------------------------------

Result<void> Win32Backend::initialise() {
  if (initialised_) return {};
  // OLE, not only COM: the browser's in-place activation and the shell link need it.
  const HRESULT ole = OleInitialize(nullptr);
  if (FAILED(ole)) return Failure{static_cast<std::uint32_t>(ole), "OleInitialize failed"};
  ole_ = true;
  if (!register_window_classes()) {
    const DWORD error = GetLastError();
    OleUninitialize();
    ole_ = false;
    return Failure{error, "RegisterClassExW failed"};
  }
  messages_ = CreateWindowExW(0, kMessagesClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                              nullptr);
  if (!messages_) {
    const DWORD error = GetLastError();
    OleUninitialize();
    ole_ = false;
    return Failure{error, "CreateWindowExW failed for the message window"};
  }
  end_request_kept_ = false;
  large_icon_ = application_icon(SM_CXICON, SM_CYICON);
  small_icon_ = application_icon(SM_CXSMICON, SM_CYSMICON);
  initialised_ = true;
  return {};
}

void Win32Backend::shutdown() {
  if (messages_) DestroyWindow(messages_);
  messages_ = nullptr;
  end_request_kept_ = false;
  if (ole_) OleUninitialize();
  ole_ = false;
  initialised_ = false;
}

std::string Win32Backend::executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A full buffer means the path was cut short.
    if (n < buffer.size()) {
      buffer.resize(n);
      return paths_.text_of(buffer);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

void Win32Backend::set_current_directory(const std::string& folder) {
  SetCurrentDirectoryW(paths_.path_of(folder).c_str());
}

void Win32Backend::message_box(const std::string& title, const std::string& text) {
  // Titles and texts shown to the user are UTF-8 at this interface; the wide call shows them
  // whatever the machine's ANSI code page is.
  const std::wstring wide_title = widen(title, kUtf8CodePage);
  const std::wstring wide_text = widen(text, kUtf8CodePage);
  MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

void Win32Backend::exit_process(int code) {
  ExitProcess(static_cast<UINT>(code));
}

// --- browser component ----------------------------------------------------------------------------

Result<std::unique_ptr<native::BrowserComponent>> Win32Backend::create_browser(Handle browser_window,
                                                                               native::BrowserSink& sink) {
  if (!is_window(browser_window)) return Failure{ERROR_INVALID_WINDOW_HANDLE, "win32: no browser window"};
  // The component makes its windows, and reads the screen's DPI, as its host window is.
  const ThreadDpiAwareness as_host(hwnd_of(browser_window));
  return create_web_browser(hwnd_of(browser_window), sink);
}

// --- shell ----------------------------------------------------------------------------------------

std::string Win32Backend::desktop_folder() {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, buffer))) return {};
  std::wstring folder = buffer;
  if (folder.empty()) return {};
  // Remembered without its separator, as the folders on the way to the executable are.
  if (folder.size() > 1 && folder.back() == L'\\') folder.pop_back();
  return paths_.text_of(folder) + '\\';
}

bool Win32Backend::path_exists(const std::string& path) {
  // No file name holds "*" or "?": a "?" left in the path is a character that code page 936
  // cannot hold, in a path the program did not have from us.
  const std::wstring wide = paths_.path_of(path);
  if (wide.empty() || wide.find_first_of(L"*?") != std::wstring::npos) return false;
  return GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Backend::create_shortcut(const std::string& file, const std::string& target, const char* description,
                                   const char* arguments, const char* working_directory) {
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void()))) {
    return false;
  }
  ComPtr<IPersistFile> persist = link.query<IPersistFile>(IID_IPersistFile);
  if (!persist) return false;
  if (FAILED(link->SetPath(paths_.path_of(target).c_str())) || FAILED(link->SetShowCmd(SW_SHOW))) return false;
  if (description && FAILED(link->SetDescription(widen(description, kChineseCodePage).c_str()))) return false;
  if (arguments && FAILED(link->SetArguments(widen(arguments, kChineseCodePage).c_str()))) return false;
  if (working_directory && FAILED(link->SetWorkingDirectory(paths_.path_of(working_directory).c_str()))) return false;
  const std::wstring name = paths_.path_of(file);
  if (name.empty()) return false;
  return SUCCEEDED(persist->Save(name.c_str(), TRUE));
}

void Win32Backend::open_address(std::string_view address) {
  ShellExecuteW(nullptr, L"open", widen(address, kChineseCodePage).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace tk::win32

namespace tk::native {
Backend& backend() { return tk::win32::platform(); }
}  // namespace tk::native

