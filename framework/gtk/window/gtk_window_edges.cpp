// Resize edges for a window that has no frame at all. With a compositor the client-side frame GTK draws for the
// shadow carries the edges, and a system frame has its own; without either, a few pixels along each side of the
// page start the window manager's resize, with the matching cursor, as a frame's border would.
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

constexpr int kEdge = 5;     // the grip's thickness along each side
constexpr int kCorner = 16;  // how far a corner's grip reaches along its two sides

enum class Side { top, bottom, left, right };

GdkWindowEdge edge_at(Side side, int x, int y, int width, int height) {
    bool near_start = (side == Side::top || side == Side::bottom) ? x < kCorner : y < kCorner;
    bool near_end = (side == Side::top || side == Side::bottom) ? x >= width - kCorner : y >= height - kCorner;
    switch (side) {
        case Side::top:
            return near_start ? GDK_WINDOW_EDGE_NORTH_WEST
                   : near_end ? GDK_WINDOW_EDGE_NORTH_EAST
                              : GDK_WINDOW_EDGE_NORTH;
        case Side::bottom:
            return near_start ? GDK_WINDOW_EDGE_SOUTH_WEST
                   : near_end ? GDK_WINDOW_EDGE_SOUTH_EAST
                              : GDK_WINDOW_EDGE_SOUTH;
        case Side::left:
            return near_start ? GDK_WINDOW_EDGE_NORTH_WEST
                   : near_end ? GDK_WINDOW_EDGE_SOUTH_WEST
                              : GDK_WINDOW_EDGE_WEST;
        case Side::right:
            return near_start ? GDK_WINDOW_EDGE_NORTH_EAST
                   : near_end ? GDK_WINDOW_EDGE_SOUTH_EAST
                              : GDK_WINDOW_EDGE_EAST;
    }
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST:
            return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH:
            return "n-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST:
            return "ne-resize";
        case GDK_WINDOW_EDGE_WEST:
            return "w-resize";
        case GDK_WINDOW_EDGE_EAST:
            return "e-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST:
            return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH:
            return "s-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST:
            return "se-resize";
    }
    return "default";
}

Side side_of(GtkWidget* grip) { return Side(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(grip), "nimbo-side"))); }

// The edge under a pointer event on a grip, from the event's place in the window.
GdkWindowEdge edge_of(GtkWidget* grip, double x, double y) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(grip);
    int wx = 0, wy = 0;
    gtk_widget_translate_coordinates(grip, toplevel, int(x), int(y), &wx, &wy);
    return edge_at(side_of(grip), wx, wy, gtk_widget_get_allocated_width(toplevel),
                   gtk_widget_get_allocated_height(toplevel));
}

// The grip's input window is the event's window: the cursor is set on it alone, so the page keeps its own.
void show_edge_cursor(GtkWidget* grip, GdkWindow* window, double x, double y) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(grip), cursor_name(edge_of(grip, x, y)));
    gdk_window_set_cursor(window, cursor);
    if (cursor) g_object_unref(cursor);
}

gboolean on_motion(GtkWidget* grip, GdkEventMotion* event, gpointer) {
    guarded("[gtk] resize edge motion", [&] { show_edge_cursor(grip, event->window, event->x, event->y); });
    return FALSE;
}

gboolean on_crossing(GtkWidget* grip, GdkEventCrossing* event, gpointer) {
    guarded("[gtk] resize edge enter", [&] { show_edge_cursor(grip, event->window, event->x, event->y); });
    return FALSE;
}

gboolean on_grip_press(GtkWidget* grip, GdkEventButton* event, gpointer) {
    return guarded(
        "[gtk] resize edge press",
        [&]() -> gboolean {
            if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
            auto* window = GTK_WINDOW(gtk_widget_get_toplevel(grip));
            gtk_window_begin_resize_drag(window, edge_of(grip, event->x, event->y), int(event->button),
                                         int(event->x_root), int(event->y_root), event->time);
            return TRUE;
        },
        FALSE);
}

GtkWidget* make_grip(Side side) {
    GtkWidget* grip = gtk_event_box_new();
    // An input-only window above the page: it takes the pointer along the edge and draws nothing.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(grip), FALSE);
    gtk_event_box_set_above_child(GTK_EVENT_BOX(grip), TRUE);
    g_object_set_data(G_OBJECT(grip), "nimbo-side", GINT_TO_POINTER(int(side)));
    bool horizontal = side == Side::top || side == Side::bottom;
    gtk_widget_set_size_request(grip, horizontal ? -1 : kEdge, horizontal ? kEdge : -1);
    gtk_widget_set_halign(grip, horizontal ? GTK_ALIGN_FILL : side == Side::left ? GTK_ALIGN_START : GTK_ALIGN_END);
    gtk_widget_set_valign(grip, !horizontal ? GTK_ALIGN_FILL : side == Side::top ? GTK_ALIGN_START : GTK_ALIGN_END);
    gtk_widget_add_events(grip, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK);
    g_signal_connect(grip, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(grip, "enter-notify-event", G_CALLBACK(on_crossing), nullptr);
    g_signal_connect(grip, "button-press-event", G_CALLBACK(on_grip_press), nullptr);
    return grip;
}

}  // namespace

GtkWidget* wrap_with_resize_edges(const std::shared_ptr<GtkWebWindow>& window, GtkWidget* content) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), content);
    for (Side side : {Side::top, Side::bottom, Side::left, Side::right}) {
        GtkWidget* grip = make_grip(side);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), grip);
        gtk_widget_set_no_show_all(grip, TRUE);  // shown only while the window needs them
    }
    gtk_widget_show(overlay);
    window->drag().edges = overlay;
    return overlay;
}

void update_resize_edges(GtkWebWindow& window) {
    GtkWidget* overlay = window.drag().edges;
    if (!overlay || !window.alive()) return;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
    auto state = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
    bool filled = state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
    bool wanted = window.frameless() && !filled;
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(overlay));  // the page (and its find bar): always shown
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    for (GList* child = children; child; child = child->next) {
        auto* widget = GTK_WIDGET(child->data);
        if (widget == content) continue;
        gtk_widget_set_visible(widget, wanted);
    }
    g_list_free(children);
}

}  // namespace fw::gtk
