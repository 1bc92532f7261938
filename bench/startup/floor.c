/* The floor of the start-up benchmark: the least a GTK + WebKitGTK program does to show the loading page the
 * same way the product does (a frameless 1280x800 window, a web view with its own profile folder, the page
 * served under a custom scheme). Usage: floor <page.html> <profile folder> */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gchar *page;
static gsize page_length;

static void serve(WebKitURISchemeRequest *request, gpointer data) {
    (void)data;
    GInputStream *stream = g_memory_input_stream_new_from_data(page, (gssize)page_length, NULL);
    webkit_uri_scheme_request_finish(request, stream, (gint64)page_length, "text/html");
    g_object_unref(stream);
}

int main(int argc, char **argv) {
    if (argc != 3 || !g_file_get_contents(argv[1], &page, &page_length, NULL)) return 2;
    gtk_init(NULL, NULL);
    gchar *cache = g_build_filename(argv[2], "cache", NULL);
    WebKitWebsiteDataManager *data = webkit_website_data_manager_new("base-data-directory", argv[2],
                                                                      "base-cache-directory", cache, NULL);
    WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(data);
    webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GtkWidget *view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
