#pragma once
// Activation tokens: on Wayland a window may take the front only with a token the compositor handed to whatever
// the user acted on (the tray host, a launcher, the notification server). The token arrives ahead of the request
// to show the window (over D-Bus, in a second launch's hand-over) and is spent by the next presentation.
#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string>

namespace fw::gtk {

// Holds the latest token until it is taken or has grown too old to be honoured: compositors expire tokens after
// some seconds, and a stale one would make the next presentation fail where the toolkit's own request might not.
class ActivationTokenSlot {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kLifetime{30};

    void offer(std::string token, Clock::time_point now);
    std::optional<std::string> take(Clock::time_point now);

private:
    std::string token_;
    Clock::time_point offered_{};
};

// The process's slot, UI thread only. Empty tokens are ignored.
void offer_activation_token(std::string token);

// Spends the kept token on the next presentation of `window` when the display is a Wayland one; on X11 the token
// is dropped and the server-time path decides, as before.
void use_activation_token(GtkWidget* window);

}  // namespace fw::gtk
