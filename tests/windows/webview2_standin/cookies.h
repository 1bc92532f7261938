/*
 * Declares the factory for cookie managers, which share one jar.
 */
#pragma once

#include "com.h"

namespace standin {
Ref<ICoreWebView2CookieManager> make_cookie_manager();
}  // namespace standin
