#include <gtest/gtest.h>


#include "app/app_config.h"
#include "app/entry.h"
#include "framework/updater/minisign.h"
#include "framework/web/permissions.h"

namespace {

const fw::AppConfig& config() {
    static const fw::AppConfig built = app::build_app_config();
    return built;
}

}  // namespace

TEST(AppConfig, ProductValues) {
    const auto& c = config();
    EXPECT_EQ(c.product_name, "Nimbo Reminders");
    EXPECT_EQ(c.version, (fw::SemVer{2, 0, 7, ""}));
    EXPECT_EQ(c.identifier, "com.nimbo.reminders");
    EXPECT_EQ(c.package.name, "Nimbo Reminders");
    EXPECT_EQ(c.package.package_name, "nimbo-reminders");
    EXPECT_EQ(c.package.version.text(), "2.0.7");
    EXPECT_FALSE(c.package.authors.empty());
    EXPECT_FALSE(c.package.description.empty());
    EXPECT_FALSE(c.content_security_policy.has_value());
    EXPECT_EQ(c.frontend_dist, "../src");
    EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                         "icons/128x128@2x.png", "icons/icon.icns",
                                                         "icons/icon.ico"}));
}

TEST(AppConfig, OneWindowEntryThatIsNotCreatedAutomatically) {
    ASSERT_EQ(config().windows.size(), 1u);
    const auto& w = config().windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Nimbo Reminders");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 800);
    EXPECT_FALSE(w.create);
}

TEST(AppConfig, UpdaterEntry) {
    ASSERT_EQ(config().facilities.size(), 1u);
    const auto& updater = config().facilities.at("updater");
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    const auto endpoint = updater.at("endpoints")[0].get<std::string>();
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_TRUE(endpoint.ends_with("/latest.json"));
    // A key the updater can verify against: the 152-character Base64 text of a whole minisign key file.
    const auto pubkey = updater.at("pubkey").get<std::string>();
    EXPECT_EQ(pubkey.size(), 152u);
    auto key = fw::updater::parse_public_key(pubkey);
    EXPECT_TRUE(key) << key.error();
    EXPECT_EQ(updater.at("windows"), (fw::Json{{"installMode", "passive"}}));
}

TEST(AppConfig, DefaultWindowIconIs32By32Rgba) {
    const auto& icon = config().default_window_icon;
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    EXPECT_EQ(icon->rgba.size(), std::size_t{icon->width} * icon->height * 4) << "four bytes for every pixel";
    // Corners are transparent, the centre is opaque: a real picture, not a blank buffer.
    EXPECT_EQ(icon->rgba[3], 0);
    EXPECT_EQ(icon->rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(LoadingPage, ExactBytes) {
    ASSERT_EQ(config().assets.size(), 2u);
    const auto* page = fw::find_asset(config(), "index.html");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page, fw::find_asset(config(), "/index.html"));
    EXPECT_EQ(fw::find_asset(config(), "/other.html"), nullptr);
    EXPECT_EQ(page->mime_type, "text/html");
    ASSERT_EQ(page->bytes.size(), 609u);
    EXPECT_TRUE(page->bytes.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
    EXPECT_NE(page->bytes.find("<meta charset=\"UTF-8\">"), std::string_view::npos);
    EXPECT_NE(page->bytes.find("content=\"width=device-width, initial-scale=1.0\""), std::string_view::npos);
    EXPECT_NE(page->bytes.find("<title>Nimbo Reminders</title>"), std::string_view::npos);
    EXPECT_NE(page->bytes.find("background: #f5f5f7;"), std::string_view::npos);
    EXPECT_NE(page->bytes.find("<p>Loading Nimbo Reminders\xE2\x80\xA6</p>"), std::string_view::npos);
    EXPECT_EQ(page->bytes.find("<script"), std::string_view::npos);
    // A dark desktop gets a dark loading page, not a white flash.
    EXPECT_NE(page->bytes.find("@media (prefers-color-scheme: dark)"), std::string_view::npos);
    EXPECT_NE(page->bytes.find("background: #1c1c1e;"), std::string_view::npos);
}

TEST(OfflinePage, SaysWhatHappenedAndOffersRetry) {
    const auto* page = fw::find_asset(config(), "/offline.html");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->mime_type, "text/html");
    EXPECT_NE(page->bytes.find("can’t be reached"), std::string_view::npos);
    EXPECT_NE(page->bytes.find(">Retry</button>"), std::string_view::npos);
    EXPECT_NE(page->bytes.find("@media (prefers-color-scheme: dark)"), std::string_view::npos);
}

TEST(Permissions, PagesOfTheServiceMayCallNothing) {
    const auto& table = config().permissions;
    for (const auto& grant : table.grants) {
        EXPECT_FALSE(fw::is_call_allowed(table, {"main", false}, grant.operation)) << grant.operation;
        EXPECT_FALSE(fw::is_call_allowed(table, {"other", true}, grant.operation)) << grant.operation;
    }
}

TEST(EntryDeathTest, AFailingConfigurationBuilderExits101WithOneLine) {
    EXPECT_EXIT(app::run([]() -> fw::AppConfig { throw std::runtime_error("invalid version: x"); }),
                ::testing::ExitedWithCode(101),
                "the generated application context failed during creation: invalid version: x");
}
