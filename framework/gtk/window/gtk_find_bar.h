#pragma once
// The find bar: a small strip of GTK widgets over the bottom edge of the web view (never part of the page), driving
// the engine's find controller. Internal to the Linux backend; UI thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace fw::gtk {

class FindBar;

// Puts the web view in an overlay with a hidden find bar; returns the overlay, to be added where the view was.
// The bar lives as long as the overlay.
GtkWidget* wrap_with_find_bar(WebKitWebView* view, FindBar** bar);

// Opens the bar (or focuses it again) with its text selected, so typing replaces it.
void open_find_bar(FindBar& bar);
// The next / previous match of the bar's text; opens the bar when it is closed.
void find_next(FindBar& bar);
void find_previous(FindBar& bar);
// Closes the bar, clears the highlight and gives the focus back to the page.
void close_find_bar(FindBar& bar);
bool find_bar_open(const FindBar& bar);

// The count label's text for a number of matches ("" while there is no text to find).
std::string find_count_text(bool has_text, unsigned matches);

}  // namespace fw::gtk
