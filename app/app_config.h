#pragma once
// The compiled-in application configuration: who the product is and what it ships with.
#include "framework/config.h"

namespace app {

using AppConfig = fw::AppConfig;

inline constexpr const char* product_name = "Nimbo Reminders";
// The build's version (NIMBO_VERSION, or the variant's), defined by the configuration library.
extern const char* const version_text;
inline constexpr const char* identifier = "com.nimbo.reminders";
inline constexpr const char* start_url = "https://www.nimbo.com/reminders";

// Assembles the record from constants. Fails (throws) only if a constant does not parse.
AppConfig build_app_config();

}  // namespace app
