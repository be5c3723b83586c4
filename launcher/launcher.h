// The launcher window: its controls by name and the handlers its description binds.
#pragma once

#include "toolkit/toolkit.h"

namespace launcher {

inline constexpr tk::WindowRef kWindow{"启动器窗口"};
inline constexpr tk::ControlRef kCloseButton{kWindow, "关闭按钮"};
inline constexpr tk::ControlRef kMinimizeButton{kWindow, "最小化按钮"};
inline constexpr tk::ControlRef kOfficialSiteButton{kWindow, "图形按钮1"};
inline constexpr tk::ControlRef kRechargeButton{kWindow, "图形按钮2"};
inline constexpr tk::ControlRef kForumButton{kWindow, "图形按钮3"};
inline constexpr tk::ControlRef kCustomerServiceButton{kWindow, "图形按钮4"};
inline constexpr tk::ControlRef kBlackPanel{kWindow, "外形框1"};
inline constexpr tk::ControlRef kLoginBrowser{kWindow, "超文本浏览框1"};

inline constexpr char kGameStartMarker[] = "game=lmdr";
inline constexpr char kShortcutName[] = "ZentapaLumdera";

tk::Reply on_created();
tk::Reply on_close_clicked();
tk::Reply on_minimize_clicked();
tk::Reply on_open_official_site();
tk::Reply on_open_recharge_page();
tk::Reply on_open_customer_service();
tk::Reply on_login_about_to_navigate();
tk::Reply on_login_document_complete();

// The link addresses, formed from the build-time settings.
tk::Text official_site_address();
tk::Text recharge_page_address();
tk::Text customer_service_address();

// Puts a shortcut to the running executable on the desktop when none is there.
void provide_desktop_shortcut();

}  // namespace launcher
