#pragma once
// The permission table for calls that pages make to the host. The host's own code is not subject to it.
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct Grant {
    std::string operation;             // "<facility>:<operation>", e.g. "opener:open-url"
    std::vector<std::string> windows;  // window label patterns ("*" matches any run of characters)
    bool local_content_only = true;    // only the application's own content may call
};

struct Permissions {
    std::vector<Grant> grants;
    std::vector<std::string> url_opener_scope;  // URL patterns the opener may open, e.g. "https://*"
};

// Who is calling: the window's label and whether the page is the application's own content.
struct CallOrigin {
    std::string window_label;
    bool local_content = false;
};

bool glob_match(std::string_view pattern, std::string_view text);
bool is_call_allowed(const Permissions& table, const CallOrigin& origin, std::string_view operation);
bool is_url_in_opener_scope(const Permissions& table, std::string_view url);

}  // namespace fw
