// Who may take the web view to the application's own pages (the "app" scheme); the rule is the portable core's
// (framework/web/own_content.h), and the engine's navigation decision covers the top frame and every frame alike.
#include "framework/gtk/window/gtk_window.h"

namespace fw::gtk {

bool GtkWebWindow::may_load_own_content(const std::string& url, WebKitWebView* deciding) {
    if (!deciding) deciding = view_;
    if (!deciding) return true;
    // The view's address is the page on show, or the one the program has just asked for (the engine shows a
    // requested address from the request on); a page's own navigation does not change it before this decision.
    const char* current = webkit_web_view_get_uri(deciding);
    if (web::may_load_own_page(own_origin, url, current ? current : "", asked_url_)) return true;
    web::note_refused_own_page("[webview]", url);
    return false;
}

}  // namespace fw::gtk
