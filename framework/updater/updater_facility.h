#pragma once
// The updater facility: reads the release feed, offers an update only when its version is greater than the
// running one, downloads the package into a private folder, verifies its minisign signature against the
// configured key and hands only that verified file to the platform's installer.
#include <filesystem>
#include <memory>
#include <string>

#include "framework/config.h"
#include "framework/facilities.h"
#include "framework/updater/https_fetch.h"
#include "framework/updater/installer.h"

namespace fw {

struct UpdaterOptions {
    updater::TransportOptions transport;
    // Where the private download folders are made; empty uses the system's temporary folder.
    std::filesystem::path temp_root;
    // Installs a verified package; empty uses the platform's installer for the running program.
    updater::InstallFn install;
    // Whether installing can work at all, asked before downloading. Empty: the platform's check when `install`
    // is empty too, otherwise always yes (an installer of the caller's own).
    updater::InstallableFn installable;
    // Holds the package from before its verification until the install returned; empty holds nothing. Taken
    // from the platform together with `install`.
    updater::HoldFn hold;
    // The downloaded package's file name in its private folder.
    std::string package_name = "package";
};

// `updater_config` is the application configuration's "updater" entry:
//   {"endpoints": ["https://.../latest.json"], "pubkey": "<Base64 of the minisign public-key file>", ...}
// `platform_key` names this build's entry in the manifest's "platforms" ("linux-x86_64").
std::shared_ptr<UpdaterFacility> make_updater_facility(const Json& updater_config, SemVer current,
                                                       std::string platform_key, UpdaterOptions options = {});

// The manifest key of the platform this program was built for, e.g. "linux-x86_64".
std::string current_platform_key();

}  // namespace fw
