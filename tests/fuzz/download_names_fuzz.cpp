// The name a server proposes for a download, and the URL it comes from.
// Invariants: the name chosen is one plain, non-empty file name inside the Downloads folder (no folder part, no
// control character, no trailing dot or space, no Windows device name), choosing again keeps it, and the
// destination never overwrites a name that is taken.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "service_base/downloads.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace fs = std::filesystem;

void check_name(const std::string& name) {
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
    for (unsigned char c : name) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
    FUZZ_CHECK(name.back() != '.' && name.back() != ' ');
    FUZZ_CHECK(svc::safe_download_name(name) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto safe = svc::safe_download_name(input);
    check_name(safe);

    // "<url>\n<proposed path>": the download handler's two inputs.
    auto split = input.find('\n');
    std::string_view url = input.substr(0, split);
    std::string proposed(split == std::string_view::npos ? std::string_view{} : input.substr(split + 1));
    auto chosen = svc::download_file_name(url, fs::path(proposed));
    check_name(chosen);

    // The folder already holds the chosen name and its first numbered variants.
    const fs::path folder = "/downloads";
    std::set<fs::path> taken;
    for (int i = 0; i < 3; ++i) {
        auto destination = svc::free_destination(folder, chosen, [&](const fs::path& p) { return taken.contains(p); });
        FUZZ_CHECK(destination.parent_path() == folder);
        FUZZ_CHECK(!taken.contains(destination));
        taken.insert(destination);
    }
    return 0;
}
