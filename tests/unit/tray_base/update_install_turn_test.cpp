// Two update checks that find the same update take turns at the install: the second waits for the first.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "framework/updater/semver.h"
#include "tests/unit/tray_base/tray_test_support.h"
#include "tray_base/runtime.h"
#include "tray_base/updater/update_flow.h"

namespace {

fw::AppConfig product_config() {
    fw::AppConfig config;
    config.identifier = "com.nimbo.reminders";
    config.product_name = "Nimbo Reminders";
    config.package.version = *fw::parse_semver("2.0.7");
    return config;
}

// A facility whose installs report how many run at once. The first install holds on until the second check
// either waits for its turn or gets into the install itself, so without the flow's serialisation the two overlap
// every time, and with it never. The facility's own serialisation is out of the way: this is a fake.
struct SlowInstallFacility : fw::UpdaterFacility {
    struct Install : fw::Update {
        explicit Install(SlowInstallFacility& f) : facility(f) {}
        std::string version() const override { return "2.1.0"; }
        fw::Result<> installable() const override { return {}; }
        fw::Result<> download_and_install(ChunkFn, std::function<void()>) override {
            int now = ++facility.active;
            facility.most = std::max(facility.most.load(), now);
            if (++facility.entries == 1) {
                facility.first_inside.set_value();
                facility.second_waits_or_overlaps_seen.wait();
            } else {
                facility.second_arrived();
            }
            --facility.active;
            return fw::fail("disk full");
        }
        SlowInstallFacility& facility;
    };
    struct Checker : fw::Updater {
        explicit Checker(SlowInstallFacility& f) : facility(f) {}
        fw::Result<std::shared_ptr<fw::Update>> check() override { return std::make_shared<Install>(facility); }
        SlowInstallFacility& facility;
    };
    fw::Result<std::unique_ptr<fw::Updater>> create() override { return std::make_unique<Checker>(*this); }
    void second_arrived() {
        if (!arrived.exchange(true)) second_waits_or_overlaps.set_value();
    }

    std::atomic<int> active{0}, most{0}, entries{0};
    std::atomic<bool> arrived{false};
    // Promises, not std::latch: libstdc++'s atomic waits can miss their wake-up with mingw's threads.
    std::promise<void> first_inside, second_waits_or_overlaps;
    std::shared_future<void> first_inside_seen = first_inside.get_future().share();
    std::shared_future<void> second_waits_or_overlaps_seen = second_waits_or_overlaps.get_future().share();
};

TEST(UpdateFlow, TwoChecksNeverInstallAtTheSameTime) {
    auto [app, platform] = fw::fake::make_test_app(product_config());
    auto facility = std::make_shared<SlowInstallFacility>();
    app.manage<fw::UpdaterFacility>(facility);
    app.manage(std::make_shared<tray::QuittingFlag>());
    std::atomic<int> waits{0};
    tray::runtime::set_hooks({.sleep = {},
                              .wait =
                                  [&](std::shared_future<void> done, std::chrono::milliseconds limit) {
                                      ++waits;
                                      facility->second_arrived();
                                      return tray::runtime::real_wait(done, limit);
                                  },
                              .start_thread = {}});
    testing::internal::CaptureStderr();
    std::thread first([&] { tray::run_update_check(app, false, true); });
    facility->first_inside_seen.wait();
    std::thread second([&] { tray::run_update_check(app, true, true); });
    first.join();
    second.join();
    tray::runtime::set_hooks({});
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(facility->most, 1);
    EXPECT_EQ(facility->entries, 2) << "the second check installs once the first has failed";
    EXPECT_GE(waits, 1) << "the second check waited for its turn";
    EXPECT_FALSE(app.state<tray::QuittingFlag>().value);
}

}  // namespace
