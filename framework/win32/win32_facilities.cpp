#include "framework/win32/win32_facilities.h"

namespace fw::win32 {

namespace {

class UnavailableUrlOpener final : public UrlOpener {
public:
    Result<> open_url(const std::string&) override { return fail("open_url: not available on Windows yet"); }
};

class UnavailableNotifier final : public Notifier {
public:
    Result<> notify(const std::string&, const std::string&) override {
        return fail("notify: not available on Windows yet");
    }
};

}  // namespace

std::shared_ptr<UrlOpener> make_unavailable_url_opener() { return std::make_shared<UnavailableUrlOpener>(); }
std::shared_ptr<Notifier> make_unavailable_notifier() { return std::make_shared<UnavailableNotifier>(); }

}  // namespace fw::win32
