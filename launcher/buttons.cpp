#include "launcher/launcher.h"
#include "app/build_settings.h"

namespace launcher {

tk::Text official_site_address() { return tk::join({"http://", build_settings::kOfficialSiteHost, "/"}); }

tk::Text recharge_page_address() {
  return tk::join({"http://", build_settings::kRechargeSiteHost, "/?payway=1&name=lmdr"});
}

tk::Text customer_service_address() {
  return tk::join({"http://", build_settings::kContactServiceHost, "/msgrd?v=3&uin=",
                   build_settings::kCustomerServiceQq, "&site=qq&menu=yes"});
}

tk::Reply on_close_clicked() {
  tk::destroy_window(kWindow);
  return tk::kNoReply;
}

tk::Reply on_minimize_clicked() {
  tk::set_position(kWindow, tk::Position::kMinimised);
  return tk::kNoReply;
}

tk::Reply on_open_official_site() {
  tk::shell::open_address(official_site_address().c_str());
  return tk::kNoReply;
}

tk::Reply on_open_recharge_page() {
  tk::shell::open_address(recharge_page_address().c_str());
  return tk::kNoReply;
}

tk::Reply on_open_customer_service() {
  tk::shell::open_address(customer_service_address().c_str());
  return tk::kNoReply;
}

}  // namespace launcher
