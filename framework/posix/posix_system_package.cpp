#include "framework/updater/system_package.h"

#include <sys/stat.h>

#include <fstream>

#include "framework/config.h"

namespace fw::updater {
namespace fs = std::filesystem;
namespace {

// The marker is root's file in a root-owned folder, yet its text ends up in a message box: only a name that
// Debian's rules for package names allow is shown.
bool is_package_name(const std::string& name) {
    if (name.size() < 2 || name.size() > 64) return false;
    auto first = name.front();
    if (!((first >= 'a' && first <= 'z') || (first >= '0' && first <= '9'))) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string package_name_in(const fs::path& marker) {
    std::ifstream in(marker, std::ios::binary);
    // A marker is a line of JSON; anything much larger is not one of ours.
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return {};
    auto found = doc.find("package");
    if (found == doc.end() || !found->is_string()) return {};
    auto name = found->get<std::string>();
    return is_package_name(name) ? name : std::string();
}

}  // namespace

Result<> check_not_system_package(const fs::path& program) {
    // weakly_canonical: after the package manager replaced the executable under a running program, the kernel
    // names it "<path> (deleted)", which no longer exists; its folder, where the marker lies, still does.
    std::error_code ec;
    auto real = fs::weakly_canonical(program, ec);
    if (ec) real = program;
    auto marker = real.parent_path() / system_package_marker;
    struct stat st {};
    if (::stat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::string text = "installed by the system's package manager, which updates it";
    if (auto name = package_name_in(marker); !name.empty()) text += " (package " + name + ")";
    return fail(text);
}

}  // namespace fw::updater
