#include "platform/gtk/lum_box.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>

namespace {

struct Placed {
  GtkWidget* widget;
  GdkRectangle rect;
};

LumBoxPaintHook g_paint_hook = nullptr;

}  // namespace

struct _LumBox {
  GtkContainer parent_instance;
  GList* children;  // Placed*, bottom to top
  int request_width;
  int request_height;
  gboolean fixed;  // the minimum is the request too (a window that cannot be resized)
  LumBoxPress press;  // a button's action, or null: no action
  gpointer press_data;
};

G_DEFINE_TYPE(LumBox, lum_box, GTK_TYPE_CONTAINER)

namespace {

Placed* find_placed(LumBox* box, GtkWidget* child) {
  for (GList* l = box->children; l; l = l->next) {
    auto* p = static_cast<Placed*>(l->data);
    if (p->widget == child) return p;
  }
  return nullptr;
}

void lum_box_realize(GtkWidget* widget) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  gtk_widget_set_realized(widget, TRUE);
  GdkWindowAttr attrs{};
  attrs.window_type = GDK_WINDOW_CHILD;
  attrs.x = a.x;
  attrs.y = a.y;
  attrs.width = a.width;
  attrs.height = a.height;
  attrs.wclass = GDK_INPUT_OUTPUT;
  attrs.visual = gtk_widget_get_visual(widget);
  attrs.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK | GDK_BUTTON_PRESS_MASK |
                     GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                     GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK;
  GdkWindow* window = gdk_window_new(gtk_widget_get_parent_window(widget), &attrs,
                                     GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  gtk_widget_set_window(widget, window);
  gtk_widget_register_window(widget, window);
}

void lum_box_measure(LumBox* box, GtkOrientation o, int* minimum, int* natural) {
  const int request = o == GTK_ORIENTATION_HORIZONTAL ? box->request_width : box->request_height;
  *natural = std::max(request, 1);
  *minimum = box->fixed ? *natural : 1;
}

void lum_box_get_preferred_width(GtkWidget* w, int* minimum, int* natural) {
  lum_box_measure(LUM_BOX(w), GTK_ORIENTATION_HORIZONTAL, minimum, natural);
}

void lum_box_get_preferred_height(GtkWidget* w, int* minimum, int* natural) {
  lum_box_measure(LUM_BOX(w), GTK_ORIENTATION_VERTICAL, minimum, natural);
}

void allocate_child(Placed* p) {
  if (!gtk_widget_get_visible(p->widget)) return;
  // GTK insists on being asked for the sizes before allocating; the placement ignores them.
  GtkRequisition minimum, natural;
  gtk_widget_get_preferred_size(p->widget, &minimum, &natural);
  GtkAllocation a = p->rect;
  a.width = std::max(a.width, 1);
  a.height = std::max(a.height, 1);
  gtk_widget_size_allocate(p->widget, &a);
}

void lum_box_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  LumBox* box = LUM_BOX(widget);
  gtk_widget_set_allocation(widget, allocation);
  if (gtk_widget_get_realized(widget)) {
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y, allocation->width,
                           allocation->height);
  }
  // Children of a box with a window of its own are placed relative to that window.
  for (GList* l = box->children; l; l = l->next) allocate_child(static_cast<Placed*>(l->data));
}

gboolean lum_box_draw(GtkWidget* widget, cairo_t* cr) {
  if (gtk_cairo_should_draw_window(cr, gtk_widget_get_window(widget)) && g_paint_hook) {
    cairo_save(cr);
    g_paint_hook(LUM_BOX(widget), cr);
    cairo_restore(cr);
  }
  return GTK_WIDGET_CLASS(lum_box_parent_class)->draw(widget, cr);
}

void lum_box_add(GtkContainer* container, GtkWidget* child) {
  GdkRectangle r{0, 0, 1, 1};
  lum_box_put(LUM_BOX(container), child, &r);
}

void lum_box_remove(GtkContainer* container, GtkWidget* child) {
  LumBox* box = LUM_BOX(container);
  Placed* p = find_placed(box, child);
  if (!p) return;
  const gboolean was_visible = gtk_widget_get_visible(child);
  gtk_widget_unparent(child);
  box->children = g_list_remove(box->children, p);
  g_free(p);
  if (was_visible && gtk_widget_get_visible(GTK_WIDGET(box))) gtk_widget_queue_resize(GTK_WIDGET(box));
}

void lum_box_forall(GtkContainer* container, gboolean, GtkCallback callback, gpointer data) {
  LumBox* box = LUM_BOX(container);
  GList* l = box->children;
  while (l) {
    auto* p = static_cast<Placed*>(l->data);
    l = l->next;  // the callback may remove the child
    callback(p->widget, data);
  }
}

GType lum_box_child_type(GtkContainer*) { return GTK_TYPE_WIDGET; }

}  // namespace

// What assistive technology sees of a box: GTK's container (children, place on the screen,
// states) with an action when the box is a button. ATK offers no per-object interfaces, so every
// box has the action interface, with no action unless it is a button.
struct LumBoxAccessible {
  GtkContainerAccessible parent_instance;
};
struct LumBoxAccessibleClass {
  GtkContainerAccessibleClass parent_class;
};

static void lum_box_accessible_action_init(AtkActionIface* iface);
G_DEFINE_TYPE_WITH_CODE(LumBoxAccessible, lum_box_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, lum_box_accessible_action_init))

namespace {

LumBox* button_of(AtkAction* action) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
  if (!widget || !LUM_IS_BOX(widget)) return nullptr;
  LumBox* box = LUM_BOX(widget);
  return box->press ? box : nullptr;
}

gint accessible_n_actions(AtkAction* action) { return button_of(action) ? 1 : 0; }

gboolean accessible_do_action(AtkAction* action, gint i) {
  LumBox* box = button_of(action);
  // As a click: nothing for a button that cannot be seen or is disabled.
  if (!box || i != 0 || !gtk_widget_is_sensitive(GTK_WIDGET(box)) || !gtk_widget_is_drawable(GTK_WIDGET(box))) {
    return FALSE;
  }
  box->press(box, box->press_data);
  return TRUE;
}

const gchar* accessible_action_name(AtkAction* action, gint i) {
  return button_of(action) && i == 0 ? "click" : nullptr;
}

const gchar* accessible_action_description(AtkAction* action, gint i) {
  return button_of(action) && i == 0 ? "Clicks the button" : nullptr;
}

}  // namespace

static void lum_box_accessible_action_init(AtkActionIface* iface) {
  iface->get_n_actions = accessible_n_actions;
  iface->do_action = accessible_do_action;
  iface->get_name = accessible_action_name;
  iface->get_description = accessible_action_description;
}

static void lum_box_accessible_class_init(LumBoxAccessibleClass*) {}
static void lum_box_accessible_init(LumBoxAccessible*) {}

void lum_box_class_init(LumBoxClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  GtkContainerClass* container_class = GTK_CONTAINER_CLASS(klass);
  widget_class->realize = lum_box_realize;
  widget_class->get_preferred_width = lum_box_get_preferred_width;
  widget_class->get_preferred_height = lum_box_get_preferred_height;
  widget_class->size_allocate = lum_box_size_allocate;
  widget_class->draw = lum_box_draw;
  container_class->add = lum_box_add;
  container_class->remove = lum_box_remove;
  container_class->forall = lum_box_forall;
  container_class->child_type = lum_box_child_type;
  gtk_widget_class_set_accessible_type(widget_class, lum_box_accessible_get_type());
}

void lum_box_init(LumBox* box) {
  gtk_widget_set_has_window(GTK_WIDGET(box), TRUE);
  box->children = nullptr;
  box->request_width = 1;
  box->request_height = 1;
  box->fixed = FALSE;
  box->press = nullptr;
  box->press_data = nullptr;
}

GtkWidget* lum_box_new(void) { return GTK_WIDGET(g_object_new(LUM_TYPE_BOX, nullptr)); }

void lum_box_set_paint_hook(LumBoxPaintHook hook) { g_paint_hook = hook; }

void lum_box_set_request(LumBox* box, int width, int height, gboolean fixed) {
  if (box->request_width == width && box->request_height == height && box->fixed == fixed) return;
  box->request_width = width;
  box->request_height = height;
  box->fixed = fixed;
  gtk_widget_queue_resize(GTK_WIDGET(box));
}

void lum_box_put(LumBox* box, GtkWidget* child, const GdkRectangle* where) {
  auto* p = g_new0(Placed, 1);
  p->widget = child;
  p->rect = *where;
  box->children = g_list_append(box->children, p);
  gtk_widget_set_parent(child, GTK_WIDGET(box));
}

void lum_box_move(LumBox* box, GtkWidget* child, const GdkRectangle* where) {
  Placed* p = find_placed(box, child);
  if (!p) return;
  if (p->rect.x == where->x && p->rect.y == where->y && p->rect.width == where->width &&
      p->rect.height == where->height) {
    return;
  }
  p->rect = *where;
  // The box keeps its own size: only its children need placing again.
  if (gtk_widget_get_visible(child)) gtk_widget_queue_allocate(GTK_WIDGET(box));
}

void lum_box_set_button(LumBox* box, const char* name, LumBoxPress press, gpointer data) {
  box->press = press;
  box->press_data = data;
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(box));
  atk_object_set_role(accessible, ATK_ROLE_PUSH_BUTTON);
  atk_object_set_name(accessible, name);
}
