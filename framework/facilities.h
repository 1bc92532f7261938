#pragma once
// Desktop facilities. Each one that the builder registers is managed state of the application, looked up by
// its interface type: `app.state<fw::Autostart>()`. Both backends provide each facility unless its note says
// otherwise.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/config.h"
#include "framework/result.h"

namespace fw {

// Opens URLs with the user's default handler.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual Result<> open_url(const std::string& url) = 0;
};

// Desktop notifications from the application itself (a page's own notifications go through the window).
// Windows: shown as the tray icon's balloon, so `notify` fails while the application has no tray icon.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual Result<> notify(const std::string& title, const std::string& body) = 0;
};

// The desktop's look, as far as the program follows it.
class Appearance {
public:
    virtual ~Appearance() = default;
    // The desktop asks applications for a dark look (read at start).
    // Windows: read at each question (the user's app theme), so a change of the setting is seen by the next one.
    virtual bool prefers_dark() = 0;
};

// Starting the program when the user logs in.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<> enable() = 0;
    virtual Result<> disable() = 0;
    virtual Result<bool> is_enabled() = 0;
};

// Information boxes with one OK button. Queued on the UI thread and never awaited.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void info(const std::string& title, const std::string& body) = 0;
};

// One update offered by the release feed.
class Update {
public:
    virtual ~Update() = default;
    virtual std::string version() const = 0;
    // Whether this program can install an update where it runs; asked before anything is downloaded (Linux: a
    // bundle in a folder it may write; Windows: a copy the installer put in place).
    virtual Result<> installable() const = 0;
    using ChunkFn = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
    // Downloads and verifies the package, then calls `before_install` (once the package is known good, just
    // before the program is replaced) and installs it; success means the new version is in place.
    virtual Result<> download_and_install(ChunkFn on_chunk, std::function<void()> before_install) = 0;
};

class Updater {
public:
    virtual ~Updater() = default;
    // nullptr when the feed offers nothing newer.
    virtual Result<std::shared_ptr<Update>> check() = 0;
};

class UpdaterFacility {
public:
    virtual ~UpdaterFacility() = default;
    // A fresh updater from the application's "updater" configuration; fails when it has no feed or key.
    virtual Result<std::unique_ptr<Updater>> create() = 0;
};

}  // namespace fw
