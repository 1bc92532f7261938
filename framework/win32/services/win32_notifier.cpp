/*
 * Two ways to speak through the tray icon's balloons. The notifier takes calls on any thread and
 * posts the work to the UI thread, while the alerts call the icon directly and so belong on the UI
 * thread. Both look the icon up afresh at each use and fail with a message when there is none.
 */
#include "framework/win32/services/win32_notifier.h"

#include <cstdio>
#include <utility>

namespace fw::win32 {

namespace {

class BalloonNotifier final : public Notifier {
public:
    BalloonNotifier(std::function<bool(std::function<void()>)> post, std::function<std::shared_ptr<Win32Tray>()> tray)
        : post_(std::move(post)), tray_(std::move(tray)) {}

    // Callers are download completions on any thread: the balloon is shown on the UI thread and this reports
    // whether it could be handed there; a failure there is written to standard error.
    Result<> notify(const std::string& title, const std::string& body) override {
        // Runs on the caller's thread, so the lookup must work there too; it lets a missing icon
        // be reported at once.
        if (!tray_()) return fail("notify: no tray icon to show it");
        // The task copies the lookup and the texts rather than `this`, so it doesn't need the
        // notifier to be alive. It looks again because the icon may have gone since.
        bool posted = post_([tray = tray_, title, body] {
            auto icon = tray();
            if (!icon) return;
            if (auto shown = icon->balloon(title, body); !shown)
                std::fprintf(stderr, "[win32] %s\n", shown.error().c_str());
        });
        if (!posted) return fail("notify: the program is ending");
        return {};
    }

private:
    std::function<bool(std::function<void()>)> post_;
    std::function<std::shared_ptr<Win32Tray>()> tray_;
};

}  // namespace

std::shared_ptr<Notifier> make_balloon_notifier(std::function<bool(std::function<void()>)> post,
                                                std::function<std::shared_ptr<Win32Tray>()> tray) {
    return std::make_shared<BalloonNotifier>(std::move(post), std::move(tray));
}

DesktopAlerts make_balloon_alerts(std::function<std::shared_ptr<Win32Tray>()> tray) {
    DesktopAlerts alerts;
    alerts.show = [tray](const std::string& title, const std::string& body, BalloonEvents events) -> Result<unsigned> {
        auto icon = tray();
        if (!icon) return fail("notify: no tray icon to show it");
        return icon->balloon(title, body, std::move(events));
    };
    alerts.withdraw = [tray](unsigned number) {
        if (auto icon = tray()) icon->withdraw_balloon(number);
    };
    return alerts;
}

}  // namespace fw::win32
