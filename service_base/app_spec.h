#pragma once
#include <string>

namespace svc {

// The product values the entry hands to the service shell.
struct AppSpec {
    std::string title;      // "Nimbo Reminders"
    std::string start_url;  // the application's page on the service's global web host
};

}  // namespace svc
