// The updater facility against a local HTTPS feed with a throwaway CA, with packages signed by `minisign`.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <future>

#include "framework/updater/semver.h"
#include "framework/updater/updater_facility.h"
#include "updater_test_support.h"

// Releases are written with designated initializers naming only what differs from the default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {
using namespace updater_test;

// Exercises making an updater, checking a feed and downloading, verifying and installing a
// package, with the installer replaced by a recorder. Each updater test publishes a signed package
// and its manifest on a local server, builds a facility that trusts that server's CA, and follows
// the result from create() through check() to download_and_install(). Keys and server are shared
// by the whole suite, while the temporary folder and the recorded values are new for each test.
// Published files stay on the server between tests, so a test has to write what it needs before it
// checks. The last tests drive the transport directly or time a slow server.
constexpr const char* kPlatform = "linux-x86_64";

// The fields below are both input and record: a test sets the errors or the time limit, and the
// install callback fills in the rest. The callbacks hold `this`, so whatever facility() makes must
// not call them after the fixture has gone.
class UpdaterFacility : public ::testing::Test {
protected:
    // Runs once for the suite, so the keys and the server are not made anew for each test. The
    // folder comes first because both key pairs are made inside it.
    static void SetUpTestSuite() {
        keys_dir_ = new TempDir;
        keys_ = new KeyPair(KeyPair::make(keys_dir_->path(), "release"));
        other_ = new KeyPair(KeyPair::make(keys_dir_->path(), "other"));
        server_ = new HttpsServer;
    }
    // Deletes in the reverse order of creation, so the key folder outlives the key pairs made in
    // it.
    static void TearDownTestSuite() {
        delete server_;
        delete other_;
        delete keys_;
        delete keys_dir_;
    }

    // The defaults describe a good release that is newer than the 2.0.7 the tests run as; a case
    // names just the field that spoils it.
    struct Release {
        std::string version = "2.0.8";
        std::string comment;  // empty: "nimbo-reminders <version> linux-x86_64"
        // Null means keys_, the pair whose public key config() hands to the updater.
        const KeyPair* signer = nullptr;
        bool legacy = false;
        std::string url;  // empty: the package on the test server
        // Changes the signature text after signing and before it goes into the manifest; the
        // package itself stays as signed.
        std::function<void(std::string&)> edit_signature;
    };

    // Publishes a package and its manifest on the test server. Returns the package's bytes.
    std::string publish(const Release& r) {
        // The version makes packages of different releases differ, and the filler gives the
        // download some length: for 2.0.8 that is 11 + 5 + 100000 = 100016 bytes.
        std::string bytes = "package of " + r.version + std::string(100000, 'z');
        auto file = server_->root() / "package.tar.gz";
        write_file(file, bytes);
        // The trusted comment can differ from r.version, which lets a case sign one version and
        // offer another.
        auto comment = r.comment.empty() ? "nimbo-reminders " + r.version + " " + kPlatform : r.comment;
        // Signs the file on disk, so the package has to be written before this line.
        auto signature = (r.signer ? r.signer : keys_)->sign(file, comment, r.legacy);
        if (r.edit_signature) r.edit_signature(signature);
        fw::Json manifest = {
            {"version", r.version},
            {"notes", "Notes"},
            {"pub_date", "2025-05-01T12:00:00Z"},
            {"platforms",
             {{kPlatform, {{"url", r.url.empty() ? server_->url("/files/package.tar.gz") : r.url},
                           {"signature", signature}}}}}};
        write_file(server_->root() / "latest.json", manifest.dump(2));
        return bytes;
    }

    // An empty `feed` means the manifest that publish() writes. The public key is that of keys_,
    // so a package signed with other_ has to be refused.
    fw::Json config(std::string feed = "") const {
        return {{"endpoints", {feed.empty() ? server_->url("/files/latest.json") : feed}},
                {"pubkey", keys_->pubkey_base64},
                {"windows", {{"installMode", "passive"}}}};
    }

    // Builds a facility on the test server and this test's own temporary folder. `current` has to
    // be a version that parses, since the result is dereferenced without a look.
    std::shared_ptr<fw::UpdaterFacility> facility(fw::Json cfg, std::string current = "2.0.7") {
        fw::UpdaterOptions options;
        options.transport.ca_file = server_->ca_file().string();
        // Copied here, so a test has to set time_limit_ before it calls facility(); the two error
        // texts are read only when their callbacks run and may change later.
        options.transport.time_limit = time_limit_;
        options.temp_root = temp_.path();
        options.install = [this](const fs::path& package) -> fw::Result<> {
            // Counted before the error is looked at, so a failing install counts too.
            ++installs_;
            // The package has to be read during the call: its folder is removed once the install
            // is over.
            installed_bytes_ = read_file(package);
            struct stat st {};
            ::stat(package.parent_path().c_str(), &st);
            // Drops the file type from st_mode and keeps the permission bits, leaving 0700 for a
            // folder that only its owner can enter.
            folder_mode_ = st.st_mode & 0777;
            if (!install_error_.empty()) return fw::fail(install_error_);
            return {};
        };
        options.installable = [this]() -> fw::Result<> {
            if (!not_installable_.empty()) return fw::fail(not_installable_);
            return {};
        };
        return fw::make_updater_facility(cfg, *fw::parse_semver(current), kPlatform, std::move(options));
    }

    // Three outcomes: an error, a success holding null when the feed offers nothing greater, and a
    // success holding the update. Callers therefore test both the result and the pointer. The
    // updater made here is local, so the tests go on using the update after that handle has gone.
    fw::Result<std::shared_ptr<fw::Update>> check(std::string current = "2.0.7") {
        auto updater = facility(config(), current)->create();
        if (!updater) return fw::fail(updater.error());
        return (*updater)->check();
    }

    bool temp_root_empty() const { return fs::is_empty(temp_.path()); }

    static inline TempDir* keys_dir_ = nullptr;
    static inline KeyPair* keys_ = nullptr;
    static inline KeyPair* other_ = nullptr;
    static inline HttpsServer* server_ = nullptr;

    // A new fixture is made for each test, so the folder starts empty and the counters at zero;
    // cases looped over inside one test share them.
    TempDir temp_;
    std::chrono::seconds time_limit_{60};
    int installs_ = 0;
    std::string installed_bytes_;
    unsigned folder_mode_ = 0;
    std::string install_error_;
    std::string not_installable_;
};

TEST_F(UpdaterFacility, InstallsOnlyTheVerifiedPackageFromAPrivateFolder) {
    auto bytes = publish({.version = "2.0.8"});
    auto update = check();
    ASSERT_TRUE(update) << update.error();
    ASSERT_NE(*update, nullptr);
    EXPECT_EQ((*update)->version(), "2.0.8");

    std::size_t received = 0;
    std::optional<std::uint64_t> total;
    int downloaded = 0;
    auto result = (*update)->download_and_install(
        [&](std::size_t chunk, std::optional<std::uint64_t> t) {
            // Each call reports the size of one piece, not a running total, so the pieces are
            // added up and must come to the package's size.
            received += chunk;
            total = t;
        },
        [&] { ++downloaded; });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(installs_, 1);
    EXPECT_EQ(installed_bytes_, bytes);
    EXPECT_EQ(folder_mode_, 0700u);
    EXPECT_EQ(received, bytes.size());
    EXPECT_EQ(total, bytes.size());
    EXPECT_EQ(downloaded, 1);
    EXPECT_TRUE(temp_root_empty());  // the private folder is gone afterwards
}

TEST_F(UpdaterFacility, ACheckFirstRemovesTheFoldersOfEarlierDownloads) {
    // What an update that replaced the program leaves: the folder its installer ran from.
    write_file(temp_.path() / "nimbo-update-Old123" / "setup.exe", "installer");
    // Offers the running version, so no download takes place and nothing but making the updater
    // and checking can have emptied the folder.
    publish({.version = "2.0.7"});
    auto update = check();
    ASSERT_TRUE(update) << update.error();
    EXPECT_EQ(*update, nullptr);
    EXPECT_TRUE(temp_root_empty());
}

TEST_F(UpdaterFacility, ReportsTheVersionTextOfTheFeedUnchanged) {
    publish({.version = "2.1.0-rc.1+build.7"});
    auto update = check();
    // 2.1.0-rc.1 is greater than 2.0.7 although it is a pre-release: the minor number decides
    // before the pre-release part is compared.
    ASSERT_TRUE(update && *update);
    EXPECT_EQ((*update)->version(), "2.1.0-rc.1+build.7");
    // Both callbacks are empty here, so the install has to work without anyone listening.
    EXPECT_TRUE((*update)->download_and_install({}, {}));
}

TEST_F(UpdaterFacility, OffersNothingThatIsNotAGreaterVersion) {
    // Build metadata does not count, so 2.0.7+rebuilt equals 2.0.7; a pre-release such as
    // 2.0.7-rc.2 ranks below its release; and 1.99.99 loses on the major number alone.
    for (const char* offered : {"2.0.7", "2.0.7+rebuilt", "2.0.7-rc.2", "2.0.6", "1.99.99"}) {
        publish({.version = offered});
        auto update = check("2.0.7");
        // Having nothing to offer is a success with a null update, not an error.
        ASSERT_TRUE(update) << offered << ": " << update.error();
        EXPECT_EQ(*update, nullptr) << offered;
    }
    // Between two pre-releases of 2.0.8 the first identifiers decide: beta is greater than alpha,
    // so the 1 and the 3 after them are not compared.
    publish({.version = "2.0.8-beta.1"});
    auto update = check("2.0.8-alpha.3");
    ASSERT_TRUE(update && *update);
}

TEST_F(UpdaterFacility, NeverInstallsAPackageThatFailsVerification) {
    // In each case the check still succeeds and the refusal comes in download_and_install(). The
    // replay case carries a valid signature: only the version in its signed comment, 2.0.8 against
    // the offered 2.0.9, gives it away. Errors are compared by their start, as the text after it
    // may vary.
    struct Case {
        const char* what;
        Release release;
        bool flip_package_byte;
        const char* error_start;
    } cases[] = {
        {"another key", {.signer = other_}, false, "signature: made with key "},
        {"a flipped byte", {}, true, "signature: the package does not match its signature"},
        {"an older signed version replayed", {.version = "2.0.9", .comment = "nimbo-reminders 2.0.8 linux-x86_64"},
         false, "signature: the package is signed as version 2.0.8, but the feed offers 2.0.9"},
        {"another platform", {.comment = "nimbo-reminders 2.0.8 windows-x86_64"}, false,
         "signature: the package is signed for windows-x86_64, not linux-x86_64"},
        {"an unparsable trusted comment", {.comment = "timestamp:1 file:package.tar.gz"}, false,
         "signature: the trusted comment is not"},
    };
    for (auto& c : cases) {
        auto bytes = publish(c.release);
        auto update = check();
        ASSERT_TRUE(update && *update) << c.what;
        if (c.flip_package_byte) {
            // Turns one filler byte from 'z' (0x7a) into 'Z' (0x5a). The size stays the same, so
            // only the signature can tell. It is done after the check and before the download,
            // with the manifest left as published.
            bytes[500] ^= 0x20;
            write_file(server_->root() / "package.tar.gz", bytes);
        }
        int before_install = 0;
        auto result = (*update)->download_and_install({}, [&] { ++before_install; });
        ASSERT_FALSE(result) << c.what;
        EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.what << ": " << result.error();
        // installs_ is not reset between the cases, so zero here means that no case so far has
        // reached the installer.
        EXPECT_EQ(installs_, 0) << c.what;
        EXPECT_EQ(before_install, 0) << c.what << ": only a verified package comes that far";
        EXPECT_TRUE(temp_root_empty()) << c.what;
    }
}

TEST_F(UpdaterFacility, ACheckFailsOnABrokenFeed) {
    // Base64 comes in groups of four characters, so cutting three leaves the last group
    // incomplete.
    auto cut = [](std::string& s) { s.resize(s.size() - 3); };
    // '*' is not in the Base64 alphabet, while the length stays right.
    auto not_base64 = [](std::string& s) { s[10] = '*'; };
    // Unlike a signature that does not match, these faults show in the manifest itself, so check()
    // already fails and no update is handed out.
    struct Case {
        const char* what;
        Release release;
        std::string error;
    } cases[] = {
        {"an http package URL", {.url = "http://127.0.0.1:1/package.tar.gz"},
         "manifest: package URL is not https: http://127.0.0.1:1/package.tar.gz"},
        {"a legacy signature", {.legacy = true}, "signature: legacy signatures (not prehashed) are refused"},
        {"a truncated signature", {.edit_signature = cut}, "signature: not Base64"},
        {"a signature that is not Base64", {.edit_signature = not_base64}, "signature: not Base64"},
    };
    for (auto& c : cases) {
        publish(c.release);
        auto update = check();
        ASSERT_FALSE(update) << c.what;
        EXPECT_EQ(update.error(), c.error) << c.what;
    }

    // Valid JSON that lists another platform only. The unusable signature "x" does not matter,
    // since the missing platform is what gets reported.
    write_file(server_->root() / "latest.json", R"({"version": "2.0.8", "platforms": {"windows-x86_64": {"url": "https://a.example/s.exe", "signature": "x"}}})");
    EXPECT_EQ(check().error(), "manifest: no release for platform \"linux-x86_64\"");
    write_file(server_->root() / "latest.json", "<html>Not found</html>");
    EXPECT_EQ(check().error(), "manifest: not valid JSON");
    // One byte over the limit: 1048576 + 1 = 1048577. Spaces alone are not valid JSON either, so
    // the message also shows that the size is judged before the text is parsed.
    write_file(server_->root() / "latest.json", std::string((1 << 20) + 1, ' '));
    EXPECT_EQ(check().error(),
              "download: " + server_->url("/files/latest.json") + " is larger than the limit of 1048576 bytes");
    // Later tests are not harmed by the missing manifest, because publish() writes it again.
    fs::remove(server_->root() / "latest.json");
    EXPECT_EQ(check().error(), "download: " + server_->url("/files/latest.json") +
                                   ": The requested URL returned error: 404");
}

TEST_F(UpdaterFacility, AnInstallerFailureIsTheInstallsFailure) {
    publish({});
    install_error_ = "not an installed bundle: /usr/bin/nimbo-reminders";
    auto update = check();
    ASSERT_TRUE(update && *update);
    auto result = (*update)->download_and_install({}, {});
    ASSERT_FALSE(result);
    // The installer's text arrives unchanged, with no prefix added.
    EXPECT_EQ(result.error(), install_error_);
    EXPECT_TRUE(temp_root_empty());
}

// A program that cannot be replaced where it runs says so before anything is fetched, and refuses the install
// without downloading when asked anyway.
TEST_F(UpdaterFacility, AProgramThatCannotBeReplacedDownloadsNothing) {
    publish({});
    not_installable_ = "not an installed bundle: /usr/bin/nimbo-reminders";
    auto update = check();
    // The check still offers the update; whether it can be installed is a separate question, put
    // to installable().
    ASSERT_TRUE(update && *update);
    auto installable = (*update)->installable();
    ASSERT_FALSE(installable);
    EXPECT_EQ(installable.error(), not_installable_);

    std::size_t received = 0;
    int before_install = 0;
    auto result =
        (*update)->download_and_install([&](std::size_t chunk, auto) { received += chunk; }, [&] { ++before_install; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), not_installable_);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(before_install, 0);
    EXPECT_EQ(installs_, 0);
    EXPECT_TRUE(temp_root_empty());

    // The same update answers differently once the obstacle is gone, so the answer is asked for
    // anew and not kept from the first call.
    not_installable_.clear();
    EXPECT_TRUE((*update)->installable());
}

TEST_F(UpdaterFacility, CreateNeedsAnHttpsFeedAndAValidKey) {
    struct Case {
        fw::Json config;
        std::string error;
    } cases[] = {
        {fw::Json::object(), "updater: no release feed is configured"},
        {{{"endpoints", fw::Json::array()}, {"pubkey", keys_->pubkey_base64}}, "updater: no release feed is configured"},
        {{{"endpoints", {"http://releases.example.org/latest.json"}}, {"pubkey", keys_->pubkey_base64}},
         "updater: the release feed is not an https URL: http://releases.example.org/latest.json"},
        {{{"endpoints", {"https://releases.example.org/latest.json"}}}, "updater: no public key is configured"},
        {{{"endpoints", {"https://releases.example.org/latest.json"}}, {"pubkey", ""}},
         "updater: no public key is configured"},
        {{{"endpoints", {"https://releases.example.org/latest.json"}}, {"pubkey", "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"}},
         "updater: invalid public key (pubkey: not a minisign public key)"},
    };
    // Only create() is called, so each of these configurations has to be refused before any check.
    for (const auto& c : cases) {
        auto created = facility(c.config)->create();
        ASSERT_FALSE(created) << c.config.dump();
        EXPECT_EQ(created.error(), c.error);
    }
    EXPECT_TRUE(facility(config())->create());

    // Windows updates run the installer passively; another mode in the configuration is refused, not ignored.
    auto windows = [&](fw::Json mode) {
        auto cfg = config();
        // A null mode removes the whole "windows" entry, which stands for a configuration that
        // says nothing about modes; that is accepted just like "passive".
        if (mode.is_null()) cfg.erase("windows");
        else cfg["windows"]["installMode"] = mode;
        fw::UpdaterOptions options;
        options.install = [](const fs::path&) -> fw::Result<> { return {}; };
        return fw::make_updater_facility(cfg, *fw::parse_semver("2.0.7"), "windows-x86_64", options)->create();
    };
    EXPECT_TRUE(windows("passive"));
    EXPECT_TRUE(windows(nullptr));
    auto quiet = windows("quiet");
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error(), "updater: unsupported Windows install mode: \"quiet\"");
    // A mode that is not a string is refused as well.
    EXPECT_FALSE(windows(3));
    // The Linux bundle has no install modes: the Windows entry does not concern it.
    auto linux_cfg = config();
    linux_cfg["windows"]["installMode"] = "quiet";
    EXPECT_TRUE(facility(linux_cfg)->create());
}

// The transport on its own: https only, even after a redirect; the configured trust anchors; the limits.
// The body of a plain HTTP/1.0 GET to 127.0.0.1:`port`, or "" when the server cannot be reached.
std::string plain_http_get(int port, const std::string& path) {
    // SOCK_CLOEXEC keeps the socket out of programs that the test process starts.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // The request is short enough for a single write; if less than all of it is taken, the
        // response stays empty and the result is "".
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            // Reads until the server closes the connection, which is how an HTTP/1.0 response
            // without keep-alive ends. A read error ends the loop too, with whatever has come so
            // far.
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                response.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // An empty line ends the headers; the 4 skips its "\r\n\r\n". A response without one gives "".
    auto body = response.find("\r\n\r\n");
    return body == std::string::npos ? "" : response.substr(body + 4);
}

TEST_F(UpdaterFacility, TransportRefusesWhatItMustNotFollow) {
    using fw::updater::fetch_text;
    write_file(server_->root() / "hello.txt", "hello");
    fw::updater::TransportOptions options;
    options.ca_file = server_->ca_file().string();

    // The last argument is the size limit in bytes, well above the 5 of "hello", so the limit
    // plays no part in these fetches.
    auto redirected = fetch_text(server_->url("/to-https/hello.txt"), options, 100);
    ASSERT_TRUE(redirected) << redirected.error();
    EXPECT_EQ(*redirected, "hello");

    // Plain HTTP is served and reachable: only the transport's rule refuses it, directly or by a redirect.
    ASSERT_EQ(plain_http_get(server_->plain_port(), "/files/hello.txt"), "hello");
    auto to_http = fetch_text(server_->url("/to-http/hello.txt"), options, 100);
    ASSERT_FALSE(to_http);
    EXPECT_NE(to_http.error().find("\"http\""), std::string::npos) << to_http.error();
    EXPECT_TRUE(to_http.error().starts_with("download: " + server_->url("/to-http/hello.txt") + ": "));

    auto plain = fetch_text(server_->plain_url("/files/hello.txt"), options, 100);
    ASSERT_FALSE(plain);
    EXPECT_NE(plain.error().find("\"http\""), std::string::npos) << plain.error();

    // The same server, but without its CA file in the options: the throwaway CA is then unknown
    // and the certificate is refused.
    auto untrusted = fetch_text(server_->url("/files/hello.txt"), fw::updater::TransportOptions{}, 100);
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();

    auto endless = fetch_text(server_->url("/endless"), options, 64 * 1024);
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error(), "download: " + server_->url("/endless") + " is larger than the limit of 65536 bytes");
}

TEST_F(UpdaterFacility, AStalledDownloadEndsWithATimeOut) {
    fw::updater::TransportOptions options;
    options.ca_file = server_->ca_file().string();
    // One second below 1000 bytes a second is enough to count as stalled, which keeps the test
    // short.
    options.stall_time = std::chrono::seconds(1);
    options.stall_bytes_per_second = 1000;
    auto stalled = fw::updater::fetch_text(server_->url("/stall"), options, 1 << 20);
    ASSERT_FALSE(stalled);
    EXPECT_TRUE(stalled.error().starts_with("download: " + server_->url("/stall") + ": timed out"))
        << stalled.error();
}

// A server that sends two bytes a second passes the stall rule; the overall deadline still ends the check. The
// deadline is shortened here; its rule is updater_transfer_deadline_test's.
TEST_F(UpdaterFacility, ATricklingFeedEndsTheCheckAtTheDeadline) {
    // Has to come before facility(), which copies the limit into the transport options.
    time_limit_ = std::chrono::seconds(2);
    const std::string trickle = server_->url("/trickle");
    auto updater = facility(config(trickle))->create();
    ASSERT_TRUE(updater) << updater.error();
    auto started = std::chrono::steady_clock::now();
    auto feed = (*updater)->check();
    ASSERT_FALSE(feed);
    EXPECT_TRUE(feed.error().starts_with("download: " + trickle + ": timed out (not finished within 2 s; "))
        << feed.error();
    // A wide margin around the 2 s deadline: a slow machine still passes, while a check that
    // waited for the server to finish would not.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "the server trickles for 10 min";
}

// A package that trickles holds the install lock until its deadline; a check made meanwhile answers at once
// instead of waiting for it (the download here ends only when the test lets the server break off).
TEST_F(UpdaterFacility, ACheckDoesNotWaitForARunningDownload) {
    const std::string trickle = server_->url("/trickle-until/stop-the-package");
    // Only the package address changes; the manifest and its signature are served as usual, so the
    // checks below succeed.
    publish({.url = trickle});
    auto update = check();
    ASSERT_TRUE(update && *update) << (update ? "no update" : update.error());
    std::promise<void> first_piece;
    bool told = false;
    // std::launch::async is needed: a deferred call would start only at get(), and the wait for
    // the first piece would run out.
    auto download = std::async(std::launch::async, [&] {
        return (*update)->download_and_install(
            [&](std::size_t, std::optional<std::uint64_t>) {
                // The callback runs for every piece, but a promise can be set only once and throws
                // the second time. std::exchange returns the old value, so the first call sees
                // false and sets it, and later calls see true and skip it.
                if (!std::exchange(told, true)) first_piece.set_value();
            },
            {});
    });
    // Makes sure that the download is really under way before the second check starts.
    ASSERT_EQ(first_piece.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto meanwhile = check();
    // A wait of zero seconds only asks for the state. Without this, a check that had waited for
    // the download to end would pass unnoticed.
    EXPECT_EQ(download.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "still downloading";
    // Lets the server break off before anything is asserted about the check: a failed ASSERT
    // returns from the test, and the future from std::async then blocks until the download has
    // ended.
    write_file(server_->root() / "stop-the-package", "");
    ASSERT_TRUE(meanwhile && *meanwhile) << (meanwhile ? "no update" : meanwhile.error());
    auto result = download.get();
    // The server's folder is shared by the suite, so a file left here would also stop the next
    // package served from this address.
    fs::remove(server_->root() / "stop-the-package");
    ASSERT_FALSE(result);
    // A package that breaks off is reported as a failed download, so it reaches neither the
    // verification nor the installer.
    EXPECT_TRUE(result.error().starts_with("download: " + trickle + ": ")) << result.error();
    EXPECT_EQ(installs_, 0);
    EXPECT_TRUE(temp_root_empty());
}

}  // namespace
