/* The floor of the start-up benchmark: the least a GTK + WebKitGTK program does to show a page the same way the
 * product does (a frameless 1280x800 window, a web view with its own profile folder).
 * Usage: floor <page.html | https://...> <profile folder> [domain name value]...
 * A file is served under a custom scheme, as the product serves its loading page; a URL is loaded directly. Each
 * trailing triple is a cookie put into the engine before the URL loads: a signed-in start with restored cookies. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gchar *page;
static gsize page_length;
static const char *address;
static int cookies_pending;

static void serve(WebKitURISchemeRequest *request, gpointer data) {
    (void)data;
    GInputStream *stream = g_memory_input_stream_new_from_data(page, (gssize)page_length, NULL);
    webkit_uri_scheme_request_finish(request, stream, (gint64)page_length, "text/html");
    g_object_unref(stream);
}

static void cookie_added(GObject *manager, GAsyncResult *result, gpointer view) {
    webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, NULL);
    if (--cookies_pending == 0) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
}

int main(int argc, char **argv) {
    if (argc < 3 || (argc - 3) % 3 != 0) return 2;
    int direct = g_str_has_prefix(argv[1], "https://") || g_str_has_prefix(argv[1], "http://");
    if (!direct && !g_file_get_contents(argv[1], &page, &page_length, NULL)) return 2;
    address = direct ? argv[1] : "app://localhost/index.html";
    gtk_init(NULL, NULL);
    gchar *cache = g_build_filename(argv[2], "cache", NULL);
    WebKitWebsiteDataManager *data = webkit_website_data_manager_new("base-data-directory", argv[2],
                                                                      "base-cache-directory", cache, NULL);
    WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(data);
    if (!direct) webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GtkWidget *view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    cookies_pending = (argc - 3) / 3;
    if (cookies_pending == 0) {
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
    } else {
        WebKitCookieManager *jar = webkit_website_data_manager_get_cookie_manager(data);
        for (int i = 3; i + 2 < argc; i += 3) {
            SoupCookie *cookie = soup_cookie_new(argv[i + 1], argv[i + 2], argv[i], "/", -1);
            soup_cookie_set_secure(cookie, TRUE);
            soup_cookie_set_http_only(cookie, TRUE);
            webkit_cookie_manager_add_cookie(jar, cookie, NULL, cookie_added, view);
            soup_cookie_free(cookie);
        }
    }
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
