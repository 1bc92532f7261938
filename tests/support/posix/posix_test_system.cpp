#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/test_system.h"

namespace fw::fake {

std::optional<unsigned> posix_mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 07777u + 1;  // never equal to an expected mode
    return static_cast<unsigned>(info.st_mode & 0777);
}

std::filesystem::path unshowable_file_name() { return "bad\xff.txt"; }

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link, std::string& why) {
    std::error_code ec;
    std::filesystem::create_directory_symlink(target, link, ec);
    if (ec) why = ec.message();
    return !ec;
}

int thread_priority_level() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

}  // namespace fw::fake
