#include "launcher/launcher.h"

namespace launcher {

tk::Reply on_created() {
  {
    const tk::Bytes skin = tk::read_background_picture(kWindow);
    tk::set_shape_from_picture(kWindow, skin, 0xFFFFFF);
  }
  provide_desktop_shortcut();
  return tk::kNoReply;
}

}  // namespace launcher
