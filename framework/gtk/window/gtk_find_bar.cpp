// The find bar over the web view and its use of the engine's find controller.
#include "framework/gtk/window/gtk_find_bar.h"

#include "framework/gtk/window/gtk_ui_trace.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

// Enough for any page of reminders; a larger count reads as "1000+ matches".
constexpr guint kMaxMatches = 1000;
constexpr guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

}  // namespace

class FindBar {
public:
    WebKitWebView* view = nullptr;           // owned by the overlay
    WebKitFindController* finder = nullptr;  // the view's, with a reference of our own
    GtkWidget* revealer = nullptr;
    GtkWidget* entry = nullptr;
    GtkWidget* count = nullptr;

    std::string text() const { return gtk_entry_get_text(GTK_ENTRY(entry)); }

    void set_count(const std::string& label) {
        if (label == gtk_label_get_text(GTK_LABEL(count))) return;
        gtk_label_set_text(GTK_LABEL(count), label.c_str());
        ui_trace("find bar count: " + (label.empty() ? std::string("(none)") : label));
    }

    // A new text: the highlight moves to its first match and the matches are counted again.
    void search() {
        auto wanted = text();
        if (wanted.empty()) {
            webkit_find_controller_search_finish(finder);
            set_count("");
            return;
        }
        webkit_find_controller_search(finder, wanted.c_str(), kFindOptions, kMaxMatches);
        webkit_find_controller_count_matches(finder, wanted.c_str(), kFindOptions, kMaxMatches);
    }

    void step(bool forward) {
        if (text().empty()) return;
        // The controller steps from its own last search; a bar reopened on an old text searches it anew first.
        const char* last = webkit_find_controller_get_search_text(finder);
        if (!last || text() != last) {
            search();
            return;
        }
        if (forward)
            webkit_find_controller_search_next(finder);
        else
            webkit_find_controller_search_previous(finder);
    }
};

std::string find_count_text(bool has_text, unsigned matches) {
    if (!has_text) return "";
    if (matches == 0) return "No matches";
    if (matches == 1) return "1 match";
    if (matches > kMaxMatches) return std::to_string(kMaxMatches) + "+ matches";
    return std::to_string(matches) + " matches";
}

namespace {

void on_counted(WebKitFindController*, guint matches, gpointer data) {
    guarded("[find] counted", [&] {
        auto* bar = static_cast<FindBar*>(data);
        bar->set_count(find_count_text(!bar->text().empty(), matches));
    });
}

void on_failed(WebKitFindController*, gpointer data) {
    guarded("[find] not found", [&] {
        auto* bar = static_cast<FindBar*>(data);
        bar->set_count(find_count_text(!bar->text().empty(), 0));
    });
}

void on_search_changed(GtkSearchEntry*, gpointer data) {
    guarded("[find] text changed", [&] { static_cast<FindBar*>(data)->search(); });
}

void on_next_match(GtkSearchEntry*, gpointer data) {
    guarded("[find] next", [&] { static_cast<FindBar*>(data)->step(true); });
}

void on_previous_match(GtkSearchEntry*, gpointer data) {
    guarded("[find] previous", [&] { static_cast<FindBar*>(data)->step(false); });
}

void on_stop(GtkSearchEntry*, gpointer data) {
    guarded("[find] close", [&] { close_find_bar(*static_cast<FindBar*>(data)); });
}

void on_next_clicked(GtkButton*, gpointer data) {
    guarded("[find] next", [&] { static_cast<FindBar*>(data)->step(true); });
}

void on_previous_clicked(GtkButton*, gpointer data) {
    guarded("[find] previous", [&] { static_cast<FindBar*>(data)->step(false); });
}

void on_close_clicked(GtkButton*, gpointer data) {
    guarded("[find] close", [&] { close_find_bar(*static_cast<FindBar*>(data)); });
}

// Enter finds the next match, Shift+Enter the previous one; the entry keeps every other key.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    return guarded(
        "[find] key",
        [&]() -> gboolean {
            if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
            static_cast<FindBar*>(data)->step((event->state & GDK_SHIFT_MASK) == 0);
            return TRUE;
        },
        FALSE);
}

GtkWidget* icon_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_focus_on_click(button, FALSE);
    return button;
}

// The bar's widgets go as soon as the overlay is destroyed, while the engine may still hold the view and answer
// a count: from then on the controller no longer reaches the bar.
void on_overlay_destroyed(GtkWidget*, gpointer data) {
    auto* bar = static_cast<FindBar*>(data);
    g_signal_handlers_disconnect_by_data(bar->finder, bar);
}

// The controller may outlive the overlay: the bar keeps a reference until it is freed itself.
void delete_bar(gpointer data) {
    auto* bar = static_cast<FindBar*>(data);
    g_signal_handlers_disconnect_by_data(bar->finder, bar);
    g_object_unref(bar->finder);
    delete bar;
}

}  // namespace

GtkWidget* wrap_with_find_bar(WebKitWebView* view, FindBar** out) {
    auto* bar = new FindBar;
    bar->view = view;
    bar->finder = WEBKIT_FIND_CONTROLLER(g_object_ref(webkit_web_view_get_find_controller(view)));

    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    g_object_set_data_full(G_OBJECT(overlay), "nimbo-find-bar", bar, delete_bar);
    g_signal_connect(overlay, "destroy", G_CALLBACK(on_overlay_destroyed), bar);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "background");
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "frame");
    gtk_container_set_border_width(GTK_CONTAINER(box), 4);

    bar->entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(bar->entry), "Find in page");
    gtk_entry_set_width_chars(GTK_ENTRY(bar->entry), 22);
    bar->count = gtk_label_new("");
    gtk_label_set_width_chars(GTK_LABEL(bar->count), 11);
    gtk_style_context_add_class(gtk_widget_get_style_context(bar->count), "dim-label");
    GtkWidget* previous = icon_button("go-up-symbolic", "Previous match (Shift+Enter)");
    GtkWidget* next = icon_button("go-down-symbolic", "Next match (Enter)");
    GtkWidget* close = icon_button("window-close-symbolic", "Close (Esc)");
    gtk_box_pack_start(GTK_BOX(box), bar->entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), bar->count, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(box), previous, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), next, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);

    bar->revealer = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(bar->revealer), GTK_REVEALER_TRANSITION_TYPE_NONE);
    gtk_container_add(GTK_CONTAINER(bar->revealer), box);
    gtk_widget_set_halign(bar->revealer, GTK_ALIGN_END);
    gtk_widget_set_valign(bar->revealer, GTK_ALIGN_END);
    gtk_widget_set_margin_end(bar->revealer, 16);
    gtk_widget_set_margin_bottom(bar->revealer, 16);
    gtk_widget_show_all(bar->revealer);
    gtk_widget_set_no_show_all(bar->revealer, TRUE);
    gtk_widget_hide(bar->revealer);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar->revealer);

    // The bar's signals carry the bar itself: its widgets and the view die with the overlay that owns it.
    g_signal_connect(bar->entry, "search-changed", G_CALLBACK(on_search_changed), bar);
    g_signal_connect(bar->entry, "next-match", G_CALLBACK(on_next_match), bar);
    g_signal_connect(bar->entry, "previous-match", G_CALLBACK(on_previous_match), bar);
    g_signal_connect(bar->entry, "stop-search", G_CALLBACK(on_stop), bar);
    g_signal_connect(bar->entry, "key-press-event", G_CALLBACK(on_entry_key), bar);
    g_signal_connect(next, "clicked", G_CALLBACK(on_next_clicked), bar);
    g_signal_connect(previous, "clicked", G_CALLBACK(on_previous_clicked), bar);
    g_signal_connect(close, "clicked", G_CALLBACK(on_close_clicked), bar);
    g_signal_connect(bar->finder, "counted-matches", G_CALLBACK(on_counted), bar);
    g_signal_connect(bar->finder, "failed-to-find-text", G_CALLBACK(on_failed), bar);
    *out = bar;
    return overlay;
}

void open_find_bar(FindBar& bar) {
    bool was_open = find_bar_open(bar);
    gtk_widget_show(bar.revealer);
    gtk_revealer_set_reveal_child(GTK_REVEALER(bar.revealer), TRUE);
    gtk_widget_grab_focus(bar.entry);  // selects the whole text of an entry
    if (!was_open) {
        ui_trace("find bar opened");
        // The old text's highlight comes back with the bar.
        if (!bar.text().empty()) bar.search();
    }
}

void find_next(FindBar& bar) {
    if (!find_bar_open(bar)) return open_find_bar(bar);
    bar.step(true);
}

void find_previous(FindBar& bar) {
    if (!find_bar_open(bar)) return open_find_bar(bar);
    bar.step(false);
}

void close_find_bar(FindBar& bar) {
    if (!find_bar_open(bar)) return;
    webkit_find_controller_search_finish(bar.finder);
    gtk_revealer_set_reveal_child(GTK_REVEALER(bar.revealer), FALSE);
    gtk_widget_hide(bar.revealer);
    gtk_widget_grab_focus(GTK_WIDGET(bar.view));
    ui_trace("find bar closed");
}

bool find_bar_open(const FindBar& bar) { return gtk_widget_get_visible(bar.revealer); }

}  // namespace fw::gtk
