#include "framework/gtk/services/gtk_url_opener_message_boxes.h"

#include <gtk/gtk.h>

namespace fw::gtk {

namespace {

class DesktopUrlOpener final : public UrlOpener {
public:
    Result<> open_url(const std::string& url) override {
        // Only absolute URLs: a bare word or a path would be guessed at by the launcher.
        if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return fail("not a URL: " + url);
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            std::string text = error->message;
            g_error_free(error);
            return fail(text);
        }
        return {};
    }
};

class GtkMessageBoxes final : public MessageBoxes {
public:
    explicit GtkMessageBoxes(std::shared_ptr<BackendState> host) : host_(std::move(host)) {}

    void info(const std::string& title, const std::string& body) override {
        host_->post([title, body] {
            GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                                       "%s", body.c_str());
            gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
            gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
            gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
            g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
            gtk_widget_show(dialog);
        });
    }

private:
    std::shared_ptr<BackendState> host_;
};

}  // namespace

std::shared_ptr<UrlOpener> make_url_opener() { return std::make_shared<DesktopUrlOpener>(); }

std::shared_ptr<MessageBoxes> make_message_boxes(std::shared_ptr<BackendState> host) {
    return std::make_shared<GtkMessageBoxes>(std::move(host));
}

}  // namespace fw::gtk
