#pragma once
// Linux runs each of the updater's HTTPS transfers in a helper program (framework/fetch_helper/) that lies beside
// the program. The program then never maps libcurl and the TLS library, nor parses the trust store: a check every
// few hours would otherwise leave their pages and heap in a process that stays in the tray all day. The helper
// inherits the calling thread's priority, so a periodic check's transfer stays below the normal priority too.
#include <filesystem>
#include <string>

#include "framework/result.h"
#include "framework/updater/transfer.h"

namespace fw::updater {

// The helper's file name, beside the program (and beside every test program that fetches).
std::string fetch_helper_name();

// Runs `helper` for one transfer and hands its body to `sink`. The helper's own limit is checked again here: a
// body longer than `max_bytes` stops the helper. Fails with the helper's own "error" text, or
// "download: cannot run the download helper <path>: <reason>", or "download: <url>: the download helper ended
// with status <n>" / "... by signal <n>".
Result<> run_fetch_helper(const std::filesystem::path& helper, const std::string& url,
                          const TransportOptions& options, std::uint64_t max_bytes, const TransferSink& sink);

}  // namespace fw::updater
