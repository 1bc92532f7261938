#include "framework/gtk/window/gtk_activation.h"

#include <gdk/gdkwayland.h>

#include <utility>

namespace fw::gtk {

void ActivationTokenSlot::offer(std::string token, Clock::time_point now) {
    if (token.empty()) return;
    token_ = std::move(token);
    offered_ = now;
}

std::optional<std::string> ActivationTokenSlot::take(Clock::time_point now) {
    if (token_.empty()) return std::nullopt;
    std::string token = std::exchange(token_, {});
    if (now - offered_ > kLifetime) return std::nullopt;
    return token;
}

namespace {

ActivationTokenSlot& slot() {
    static ActivationTokenSlot kept;
    return kept;
}

}  // namespace

void offer_activation_token(std::string token) { slot().offer(std::move(token), ActivationTokenSlot::Clock::now()); }

void use_activation_token(GtkWidget* window) {
    auto token = slot().take(ActivationTokenSlot::Clock::now());
    if (!token) return;
    GdkDisplay* display = gtk_widget_get_display(window);
    if (!GDK_IS_WAYLAND_DISPLAY(display)) return;
    // The toolkit presents with the display's startup id when it has one, and otherwise asks the compositor for
    // a token made from the program's own last click, which compositors refuse for a window behind another.
    gdk_wayland_display_set_startup_notification_id(display, token->c_str());
}

}  // namespace fw::gtk
