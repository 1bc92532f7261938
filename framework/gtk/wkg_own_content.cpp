// Who may take the web view to the application's own pages (the "app" scheme).
//
// The engine lets a web page go to a registered scheme like to any address, and frame it: a service page could
// set its location to the loading page, go back in history to it (it is the first entry of every start) or show
// it in a frame, and a window left on "Loading…" never moves on, since only the program's start takes it from
// there. So an own page is loaded only where the program asked for it, or from an own page; the engine's
// navigation decision covers the top frame and every frame alike.
#include <cstdio>
#include <utility>

#include "framework/gtk/gtk_window.h"

namespace fw::gtk {

namespace {

bool is_own_content(std::string_view url) { return url.starts_with("app:"); }

// The own page's path alone: a fragment may carry the address of a web page (the offline page's does).
std::string own_path(const std::string& url) {
    GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    std::string path = parsed ? g_uri_get_path(parsed) : "(unreadable)";
    if (parsed) g_uri_unref(parsed);
    return path;
}

}  // namespace

bool GtkWebWindow::may_load_own_content(const std::string& url) {
    if (!is_own_content(url) || !view_) return true;
    // The view's address is the page on show, or the one the program has just asked for (the engine shows a
    // requested address from the request on); a page's own navigation does not change it before this decision.
    const char* current = webkit_web_view_get_uri(view_);
    std::string_view shown = current ? current : "";
    if (shown.empty() || is_own_content(shown) || url == asked_url_) return true;
    static bool said = false;
    if (!std::exchange(said, true))
        std::fprintf(stderr,
                     "[webview] a web page asked for the application's own page %s: refused (later ones are refused "
                     "silently)\n",
                     own_path(url).c_str());
    return false;
}

}  // namespace fw::gtk
