#pragma once
// The compiled-in application configuration: who the product is and what it ships with.
#include "framework/config.h"

namespace app {

using AppConfig = fw::AppConfig;

inline constexpr const char* product_name = "Nimbo Reminders";
inline constexpr const char* version_text = "2.0.7";
inline constexpr const char* identifier = "com.nimbo.reminders";
inline constexpr const char* start_url = "https://www.nimbo.com/reminders";

// Assembles the record from constants. Fails (throws) only if a constant does not parse.
AppConfig build_app_config();

}  // namespace app
