#pragma once
// fw::Cookie to and from libsoup's cookies. Internal to the Linux backend.
#include <libsoup/soup.h>

#include "framework/cookie.h"
#include "framework/result.h"

namespace fw::gtk {

// A cookie for the engine's store. Unset secure means secure, unset HttpOnly means not HttpOnly, an unset path
// is "/", no expiry makes a session cookie. The caller frees the result with soup_cookie_free.
Result<SoupCookie*> to_soup_cookie(const Cookie& cookie);
Cookie from_soup_cookie(SoupCookie* cookie);

}  // namespace fw::gtk
