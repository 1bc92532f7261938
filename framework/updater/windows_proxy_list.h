#pragma once
// The user's proxy settings on Windows, as the system keeps them, read into the candidates of
// framework/updater/transfer_proxy.h. Platform-free so that the rules are tested everywhere; the lookup itself is
// framework/win32/system/win32_desktop_proxy.cpp.
#include <string>
#include <string_view>
#include <vector>

namespace fw::updater {

// The candidates for an https transfer to `host` from a proxy list and a bypass list in the system's form:
//   proxy list:  entries "[<scheme>=][http://]<server>[:<port>]" separated by ';' or white space, where the
//                "https=" entry serves https URLs, one without a scheme serves all, and "socks=" is a SOCKS proxy;
//   bypass list: host patterns with '*' wildcards separated by ';' or white space; "<local>" is every host
//                without a dot.
// {"direct://"} when the host is bypassed or no entry serves https; otherwise the proxies, best first.
std::vector<std::string> proxies_from_windows_lists(std::string_view proxy_list, std::string_view bypass_list,
                                                    std::string_view host);

}  // namespace fw::updater
