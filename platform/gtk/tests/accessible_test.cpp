// A picture button to assistive technology, as ATK has it before the accessibility bus carries it
// (tests/e2e/accessibility_test.py reads it over AT-SPI): a named push button in its place whose
// one action queues one click, and every other window no button. Skipped without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/backend.h"
#include "platform/gtk/tests/display.h"

namespace gtk_test {
namespace {

TEST_F(Backend, APictureButtonIsANamedPushButtonWhoseActionQueuesOneClick) {
  const Handle top = make("top", 0, Rect{0, 0, 400, 300});
  tk::native::WindowSpec spec;
  spec.style = tk::native::WindowStyle::kChild;
  spec.parent = top;
  spec.rect = Rect{30, 40, 54, 63};
  spec.proc = recording_proc;
  spec.role = tk::native::WindowRole::kPictureButton;
  spec.key = "top/button";
  spec.accessible_name = "最小化";
  const Handle button = backend().create_window(spec).value_or(0);
  ASSERT_TRUE(button);
  const Handle box = make("box", top, Rect{100, 40, 200, 80});
  for (Handle h : {button, box, top}) backend().show_window(h, tk::native::Show::kShow);
  GtkWidget* button_box = tk::gtk::platform().container_of(button);
  GtkWidget* other_box = tk::gtk::platform().container_of(box);
  ASSERT_TRUE(run_until([&] {
    return gtk_widget_get_mapped(button_box) && gtk_widget_get_mapped(other_box) &&
           gtk_widget_get_allocated_width(button_box) == 24;
  }, 10000));

  AtkObject* accessible = gtk_widget_get_accessible(button_box);
  EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_PUSH_BUTTON);
  EXPECT_STREQ(atk_object_get_name(accessible), "最小化");
  int x = 0, y = 0, width = 0, height = 0;
  atk_component_get_extents(ATK_COMPONENT(accessible), &x, &y, &width, &height, ATK_XY_WINDOW);
  EXPECT_EQ((std::vector<int>{x, y, width, height}), (std::vector<int>{30, 40, 24, 23}));
  ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(accessible)), 1);
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(accessible), 0), "click");

  // A window that is no button offers nothing to press.
  AtkObject* other = gtk_widget_get_accessible(other_box);
  EXPECT_NE(atk_object_get_role(other), ATK_ROLE_PUSH_BUTTON);
  EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(other)), 0);
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(other), 0));

  // The action is a press and release at the centre, queued for the loop, as a click reaches the
  // button's procedure: nothing of it runs inside the request.
  drain();
  heard().clear();
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(accessible), 0));
  EXPECT_TRUE(heard().empty());
  const std::vector<tk::native::Message> queued = drain();
  const tk::LParam centre = tk::native::pack_point(12, 11);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].window, button);
  EXPECT_EQ(queued[0].id, tk::wm::kLButtonDown);
  EXPECT_EQ(queued[0].wparam, 1u);  // the left button is down
  EXPECT_EQ(queued[0].lparam, centre);
  EXPECT_EQ(queued[1].window, button);
  EXPECT_EQ(queued[1].id, tk::wm::kLButtonUp);
  EXPECT_EQ(queued[1].wparam, 0u);
  EXPECT_EQ(queued[1].lparam, centre);

  // A button that cannot be seen cannot be clicked either.
  backend().show_window(button, tk::native::Show::kHide);
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(accessible), 0));
  EXPECT_TRUE(drain().empty());
}

}  // namespace
}  // namespace gtk_test
