#include "framework/updater/updater_facility.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <utility>

#include "framework/system/file_ops.h"
#include "framework/updater/leftover_downloads.h"
#include "framework/updater/manifest.h"
#include "framework/updater/minisign.h"
#include "framework/updater/semver.h"

namespace fw {
namespace fs = std::filesystem;
using namespace fw::updater;

namespace {

// Downloads and installs are serialised across the process: two checks may find the same update, but only one
// unpacks and swaps at a time.
std::mutex install_mutex;

struct Settings {
    std::vector<std::string> endpoints;
    MinisignKey key;
    SemVer current;
    std::string platform_key;
    UpdaterOptions options;
};

// A private folder (mode 0700) that holds the download from its first byte until it is installed.
class PrivateFolder {
public:
    static Result<PrivateFolder> make(const fs::path& root) {
        std::error_code ec;
        fs::path base = root.empty() ? fs::temp_directory_path(ec) : root;
        if (ec) return fail("download: no temporary folder: " + ec.message());
        fs::path made;
        if (int error = files::create_unique_private_dir(base, kDownloadFolderPrefix, made)) {
            return fail("download: mkdtemp in " + files::path_text(base) + ": " + files::error_text(error));
        }
        return PrivateFolder(made);
    }
    PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ~PrivateFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
        if (ec) std::cerr << "[updater] could not remove " << path_.string() << ": " << ec.message() << "\n";
    }
    const fs::path& path() const { return path_; }

private:
    explicit PrivateFolder(fs::path p) : path_(std::move(p)) {}
    fs::path path_;
};

class FeedUpdate final : public Update {
public:
    FeedUpdate(std::shared_ptr<const Settings> settings, Manifest manifest, PlatformRelease release,
               MinisignSignature signature)
        : settings_(std::move(settings)),
          manifest_(std::move(manifest)),
          release_(std::move(release)),
          signature_(std::move(signature)) {}

    std::string version() const override { return manifest_.version_text; }

    Result<> installable() const override { return settings_->options.installable(); }

    Result<> download_and_install(ChunkFn on_chunk, std::function<void()> before_install) override {
        std::lock_guard lock(install_mutex);
        // Checked again: another install may have replaced the program since the caller asked.
        if (auto ok = installable(); !ok) return ok;
        auto folder = PrivateFolder::make(settings_->options.temp_root);
        if (!folder) return fail(folder.error());
        const auto& options = settings_->options;
        auto package = folder->path() / files::path_from_text(options.package_name);
        const auto& transport = options.transport;
        if (auto ok = fetch_file(release_.url, transport, transport.max_package_bytes, package, on_chunk); !ok) {
            return ok;
        }
        // Held before it is hashed, so the file that is installed is the file that was verified.
        std::shared_ptr<void> held;
        if (options.hold) {
            auto hold = options.hold(package);
            if (!hold) return fail(hold.error());
            held = std::move(*hold);
        }
        if (auto ok = verify(package); !ok) return ok;
        if (before_install) before_install();
        return options.install(package);
    }

private:
    Result<> verify(const fs::path& package) const {
        return verify_release_package(package, settings_->key, signature_, manifest_.version_text,
                                      settings_->platform_key);
    }

    std::shared_ptr<const Settings> settings_;
    Manifest manifest_;
    PlatformRelease release_;
    MinisignSignature signature_;
};

class FeedUpdater final : public Updater {
public:
    explicit FeedUpdater(std::shared_ptr<const Settings> settings) : settings_(std::move(settings)) {}

    Result<std::shared_ptr<Update>> check() override {
        remove_leftover_downloads_in_temp();
        std::string error;
        for (const auto& endpoint : settings_->endpoints) {
            auto found = check_endpoint(endpoint);
            if (found) return found;
            error = found.error();
        }
        return fail(error);
    }

private:
    // The folder of an update that succeeded outlives the process it replaced (the installer ran from it), so
    // each check first removes earlier downloads; the check at start comes right after such an update. The
    // installer that started this copy may still be ending and holding its file, so a folder in use is tried
    // again for a while. Under the install lock, so never the folder of a download of this process; while an
    // install holds it the clean-up waits for a later check, so that a check never waits for a download.
    void remove_leftover_downloads_in_temp() const {
        std::unique_lock lock(install_mutex, std::try_to_lock);
        if (!lock.owns_lock()) return;
        std::error_code ec;
        const auto& root = settings_->options.temp_root;
        fs::path base = root.empty() ? fs::temp_directory_path(ec) : root;
        if (ec) return;
        auto removal = remove_leftover_downloads(base, 20, std::chrono::milliseconds(500));
        for (const auto& failure : removal.failures)
            std::cerr << "[updater] could not remove an earlier download: " << failure << "\n";
    }

    Result<std::shared_ptr<Update>> check_endpoint(const std::string& endpoint) const {
        const auto& transport = settings_->options.transport;
        auto text = fetch_text(endpoint, transport, transport.max_manifest_bytes);
        if (!text) return fail(text.error());
        auto manifest = parse_manifest(*text);
        if (!manifest) return fail(manifest.error());
        if (compare_semver(manifest->version, settings_->current) <= 0) return nullptr;
        auto release = select_platform(*manifest, settings_->platform_key);
        if (!release) return fail(release.error());
        auto signature = parse_signature(release->signature);
        if (!signature) return fail(signature.error());
        return std::make_shared<FeedUpdate>(settings_, std::move(*manifest), std::move(*release),
                                            std::move(*signature));
    }

    std::shared_ptr<const Settings> settings_;
};

class FeedUpdaterFacility final : public UpdaterFacility {
public:
    FeedUpdaterFacility(Json config, SemVer current, std::string platform_key, UpdaterOptions options)
        : config_(std::move(config)),
          current_(std::move(current)),
          platform_key_(std::move(platform_key)),
          options_(std::move(options)) {}

    Result<std::unique_ptr<Updater>> create() override {
        auto settings = std::make_shared<Settings>();
        const Json* endpoints = config_.is_object() && config_.contains("endpoints") ? &config_.at("endpoints") : nullptr;
        if (endpoints && endpoints->is_array()) {
            for (const auto& e : *endpoints) {
                if (!e.is_string()) return fail("updater: the release feed is not a URL");
                auto url = e.get<std::string>();
                if (!is_https_url(url)) return fail("updater: the release feed is not an https URL: " + url);
                settings->endpoints.push_back(std::move(url));
            }
        }
        if (settings->endpoints.empty()) return fail("updater: no release feed is configured");
        auto pubkey = config_.is_object() ? config_.value("pubkey", Json()) : Json();
        if (!pubkey.is_string() || pubkey.get<std::string>().empty()) {
            return fail("updater: no public key is configured");
        }
        auto key = parse_public_key(pubkey.get<std::string>());
        if (!key) return fail("updater: invalid public key (" + key.error() + ")");
        settings->key = *key;
        // A Windows update runs the release's installer in its passive mode (progress only, no questions, the
        // program started again when done); a configuration that asks for another mode is refused here rather than
        // ignored.
        if (platform_key_.starts_with("windows-")) {
            const Json* windows = config_.is_object() && config_.contains("windows") ? &config_.at("windows") : nullptr;
            Json mode = windows && windows->is_object() ? windows->value("installMode", Json("passive")) : Json("passive");
            if (mode != Json("passive")) return fail("updater: unsupported Windows install mode: " + mode.dump());
        }
        settings->current = current_;
        settings->platform_key = platform_key_;
        settings->options = options_;
        return std::make_unique<FeedUpdater>(std::move(settings));
    }

private:
    Json config_;
    SemVer current_;
    std::string platform_key_;
    UpdaterOptions options_;
};

}  // namespace

std::shared_ptr<UpdaterFacility> make_updater_facility(const Json& updater_config, SemVer current,
                                                       std::string platform_key, UpdaterOptions options) {
    // Bound now, at start, so that it refers to the program as it was started, wherever an update moves it later.
    if (!options.install) {
        auto platform = platform_installer();
        options.install = std::move(platform.install);
        options.hold = std::move(platform.hold);
        options.package_name = std::move(platform.package_name);
        if (!options.installable) options.installable = std::move(platform.installable);
    }
    if (!options.installable) options.installable = [] { return Result<>{}; };
    return std::make_shared<FeedUpdaterFacility>(updater_config, std::move(current), std::move(platform_key),
                                                 std::move(options));
}

std::string current_platform_key() {
#if defined(__linux__) && defined(__x86_64__)
    return "linux-x86_64";
#elif defined(_WIN32) && defined(__x86_64__)
    return "windows-x86_64";
#else
    return "unsupported";
#endif
}

}  // namespace fw
