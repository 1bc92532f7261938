#pragma once
// Facilities of the Windows platform that need no window of their own.
#include <memory>
#include <string_view>

#include "framework/facilities.h"

namespace fw::win32 {

// True for what the shell may hand to the user's default handler: an http(s) URL with a host, or a mailto: or
// tel: link, with no control characters and no spaces. The shell's open verb runs programs and opens files and
// shares for anything else (a path, file:, a custom protocol), so nothing else reaches it.
bool is_default_handler_url(std::string_view url);

// Opens such URLs with the user's default handler (the shell's open verb); anything else fails with
// "not a web, mail or phone link: <url>".
std::shared_ptr<UrlOpener> make_shell_url_opener();

}  // namespace fw::win32
