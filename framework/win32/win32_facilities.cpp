#include "framework/win32/win32_facilities.h"

namespace fw::win32 {

namespace {

class UnavailableUrlOpener final : public UrlOpener {
public:
    Result<> open_url(const std::string&) override { return fail("open_url: not available on Windows yet"); }
};

}  // namespace

std::shared_ptr<UrlOpener> make_unavailable_url_opener() { return std::make_shared<UnavailableUrlOpener>(); }

}  // namespace fw::win32
