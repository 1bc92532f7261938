#pragma once

#include "com.h"

namespace standin {
// The web view's profile: its download folder and the clearing of its browsing data (cookies are the jar's).
Ref<ICoreWebView2Profile2> make_profile();
}  // namespace standin
