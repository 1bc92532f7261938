#pragma once
// The offline page's rules that need no engine: which failed navigations mean that the network is missing, the
// offline page's address for a failed page, and the plain connection that tells when the page's server answers
// again. Implemented in wv2_offline.cpp.
#include <string>

namespace fw::wv2 {

// A COREWEBVIEW2_WEB_ERROR_STATUS that means the page's server could not be reached at all (no network, no name
// resolution, no connection, no answer in time). Certificate, authentication, redirect and answer errors are the
// server's own, and a cancelled navigation was stopped on purpose: those keep the engine's page.
bool means_no_network(int web_error_status);

// `page_address` (the own content's offline page) with the failed URL after "#", escaped so that the address
// reads back the same in every reader (only letters, digits and "-._~" stay as they are).
std::string offline_address(const std::string& page_address, const std::string& failed_url);

// Whether a TCP connection to the server of `url` (http or https, its port or the scheme's) opens within
// `timeout_ms`. Blocks: call it from a worker thread.
bool server_answers(const std::string& url, int timeout_ms);

}  // namespace fw::wv2
