// Launch at login through an XDG autostart entry. The entry is replaced atomically so a session that starts
// while we write never reads half a file.
#include "framework/gtk/services/gtk_xdg_autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "framework/gtk/gtk_facilities.h"

namespace fw::gtk {
namespace {

namespace fs = std::filesystem;

// Characters the desktop entry format reserves in Exec arguments; an argument holding one must be quoted.
constexpr std::string_view reserved_chars = " \t\n\r\"'\\><~|&;$*?#()`";

std::string quote_argument(const std::string& arg) {
    bool needs_quotes = arg.empty() || arg.find_first_of(reserved_chars) != std::string::npos;
    std::string out;
    if (needs_quotes) out += '"';
    for (char c : arg) {
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
        // A lone '%' would start a field code that the launcher expands.
        if (c == '%') out += '%';
    }
    if (needs_quotes) out += '"';
    return out;
}

std::string errno_text(int err) { return std::generic_category().message(err); }

// Writes `text` to a temporary file beside `target`, then renames it over `target`.
Result<> write_atomically(const fs::path& target, const std::string& text) {
    // Appended piece by piece: g++ 12 at -O3 reports a false -Wrestrict overlap for "." + std::string&&.
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    std::string tmp = (target.parent_path() / name).string();
    int fd = mkstemp(tmp.data());
    if (fd < 0) return fail("write tmp: " + errno_text(errno));
    auto give_up = [&](std::string label) {
        int err = errno;
        close(fd);
        unlink(tmp.c_str());
        return fail(label + errno_text(err));
    };
    if (fchmod(fd, 0644) != 0) return give_up("write tmp: ");
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return give_up("write tmp: ");
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) return give_up("write tmp: ");
    if (close(fd) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        return fail("write tmp: " + errno_text(err));
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        return fail("rename: " + errno_text(err));
    }
    return {};
}

bool valid_entry_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

class XdgAutostart final : public Autostart {
public:
    XdgAutostart(fs::path executable, std::string entry_name, std::string display_name, std::vector<std::string> args)
        : executable_(std::move(executable)),
          entry_name_(std::move(entry_name)),
          display_name_(std::move(display_name)),
          args_(std::move(args)) {}

    Result<> enable() override {
        auto path = entry_path();
        if (!path) return fail(path.error());
        if (executable_.empty()) return fail("executable: cannot find the running program");
        std::error_code ec;
        fs::create_directories(path->parent_path(), ec);
        if (ec) return fail("mkdir: " + ec.message());
        std::vector<std::string> argv{executable_.string()};
        argv.insert(argv.end(), args_.begin(), args_.end());
        return write_atomically(*path, autostart_entry_text(display_name_, argv));
    }

    Result<> disable() override {
        auto path = entry_path();
        if (!path) return fail(path.error());
        if (unlink(path->c_str()) != 0 && errno != ENOENT) return fail("remove: " + errno_text(errno));
        return {};
    }

    Result<bool> is_enabled() override {
        auto path = entry_path();
        if (!path) return fail(path.error());
        std::error_code ec;
        bool exists = fs::exists(*path, ec);
        if (ec) return fail("stat: " + ec.message());
        return exists;
    }

private:
    Result<fs::path> entry_path() const {
        if (!valid_entry_name(entry_name_)) return fail("autostart: invalid entry name \"" + entry_name_ + "\"");
        auto dir = autostart_dir();
        if (!dir) return fail(dir.error());
        return *dir / (entry_name_ + ".desktop");
    }

    fs::path executable_;
    std::string entry_name_, display_name_;
    std::vector<std::string> args_;
};

}  // namespace

std::string desktop_string_value(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string desktop_exec_value(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) {
        if (!line.empty()) line += ' ';
        line += quote_argument(arg);
    }
    // The quoting level is read after the key-file string level, so its backslashes are escaped again.
    return desktop_string_value(line);
}

std::string autostart_entry_text(const std::string& display_name, const std::vector<std::string>& argv) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + desktop_string_value(display_name) + "\n";
    text += "Exec=" + desktop_exec_value(argv) + "\n";
    text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

Result<fs::path> autostart_dir() {
    // Relative values are invalid by the base directory rules and are ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return fs::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return fail("autostart: no home folder");
    return fs::path(home) / ".config" / "autostart";
}

Result<fs::path> current_executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("executable: " + ec.message());
    // After an update replaced the file, the kernel reports the old inode's path with this suffix.
    constexpr std::string_view deleted = " (deleted)";
    std::string text = exe.string();
    if (text.ends_with(deleted) && !fs::exists(exe, ec)) text.resize(text.size() - deleted.size());
    return fs::path(text);
}

std::shared_ptr<Autostart> make_xdg_autostart_for(fs::path executable, std::string entry_name, std::string display_name,
                                                  std::vector<std::string> args) {
    return std::make_shared<XdgAutostart>(std::move(executable), std::move(entry_name), std::move(display_name),
                                          std::move(args));
}

std::shared_ptr<Autostart> make_xdg_autostart(std::string entry_name, std::string display_name,
                                              std::vector<std::string> args) {
    // Resolved once, at start: a later update may move a new file into place under the same path.
    auto exe = current_executable();
    if (!exe) std::fprintf(stderr, "[autostart] %s\n", exe.error().c_str());
    return make_xdg_autostart_for(exe.value_or(fs::path{}), std::move(entry_name), std::move(display_name),
                                  std::move(args));
}

}  // namespace fw::gtk
