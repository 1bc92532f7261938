/*
 * Declares the factory that makes a settings object holding the default values.
 */
#pragma once

#include "com.h"

namespace standin {
Ref<ICoreWebView2Settings9> make_settings();
}  // namespace standin
