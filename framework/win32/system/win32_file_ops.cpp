// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "framework/system/file_ops.h"
#include "framework/win32/system/win32_text.h"

// On Windows the data folder lives in the user's profile, whose access list already admits only the user (and
// the system); files made here inherit it. "Owner only" therefore needs no step of its own beyond not marking
// anything shared.

namespace fw::files {

namespace {

int errno_from(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

int open_with(const std::filesystem::path& path, int flags) {
    // Binary: the bytes written are the bytes stored. Not inherited by programs this process starts.
    return ::_wopen(path.c_str(), flags | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

std::string random_suffix() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += letters[pick(random)];
    return suffix;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The security identifier of the user this process runs as, in `buffer`; nullptr when it cannot be read.
PSID process_user(std::vector<unsigned char>& buffer) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    UniqueHandle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return nullptr;
    return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

// Removes one entry found in a folder: a reparse point (link, junction) as itself, a real folder with what it
// holds. 0, or the first error.
int remove_entry(const std::filesystem::path& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return remove_tree(path);
    if (folder ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str())) return 0;
    return errno_from(::GetLastError());
}

}  // namespace

bool is_own_plain_folder(const std::filesystem::path& path) {
    // Opened as itself (not what a reparse point leads to), then asked what it is and who owns it.
    HANDLE opened = ::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    UniqueHandle file(opened);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(opened, &info)) return false;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(opened, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS)
        return false;
    std::vector<unsigned char> buffer;
    PSID user = process_user(buffer);
    bool own = owner && user && ::EqualSid(owner, user);
    ::LocalFree(descriptor);
    return own;
}

int remove_tree(const std::filesystem::path& path) {
    int first_error = 0;
    WIN32_FIND_DATAW found{};
    HANDLE search =
        ::FindFirstFileExW((path / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            int error = remove_entry(path / name, found.dwFileAttributes);
            if (error && !first_error) first_error = error;
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    if (!::RemoveDirectoryW(path.c_str()) && !first_error) first_error = errno_from(::GetLastError());
    return first_error;
}

int open_private(const std::filesystem::path& path) { return open_with(path, _O_CREAT | _O_TRUNC); }

int create_private(const std::filesystem::path& path) {
    // _O_EXCL fails on any existing name, a link included.
    return open_with(path, _O_CREAT | _O_EXCL);
}

int create_unique_private(const std::filesystem::path& dir, const std::string& prefix, std::filesystem::path& made) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = dir / win32::widen(prefix + random_suffix());
        int fd = create_private(made);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

int create_unique_private_dir(const std::filesystem::path& dir, const std::string& prefix,
                              std::filesystem::path& made) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = dir / win32::widen(prefix + random_suffix());
        int error = make_private_dir(made);
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

int read_regular_file(const std::filesystem::path& path, std::string& content) {
    // A folder cannot be opened as a file at all; asked first so that it is named as one.
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return errno_from(::GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    // Others may go on reading, writing and replacing the file meanwhile; the handle is not inherited.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return errno_from(::GetLastError());
    UniqueHandle owned(handle);
    // A name can lead to a pipe or a character device (a console, a serial port), whose reads may never end.
    if (::GetFileType(handle) != FILE_TYPE_DISK) return not_regular_file;
    content.clear();
    char chunk[16 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(handle, chunk, sizeof chunk, &n, nullptr)) return errno_from(::GetLastError());
        if (n == 0) return 0;
        content.append(chunk, n);
    }
}

int write_all(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // _write takes an unsigned count; large writes go in slices.
        auto slice = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        int n = ::_write(fd, bytes.data() + written, slice);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int flush(int fd) {
    // _commit is FlushFileBuffers on the descriptor's handle.
    return ::_commit(fd) == 0 ? 0 : errno;
}

int close(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

int replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Replaces an existing target in one step; write-through returns only once the rename is on the disk. While
    // another program (a reader, a virus scanner, an indexer) has the target open without sharing deletion, the
    // rename is refused: such opens are short, so the rename is tried again for a while before it fails.
    DWORD error = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
        error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) break;
        // A folder in the target's place is refused the same way, and for good.
        std::error_code ignored;
        if (std::filesystem::is_directory(to, ignored)) break;
        ::Sleep(10);
    }
    return errno_from(error);
}

int make_private_dir(const std::filesystem::path& dir) {
    if (::CreateDirectoryW(dir.c_str(), nullptr)) return 0;
    return errno_from(::GetLastError());
}

void sync_folder(const std::filesystem::path&) {
    // MOVEFILE_WRITE_THROUGH has already made the rename durable.
}

std::filesystem::path path_from_text(std::string_view text) { return std::filesystem::path(win32::widen(text)); }

long process_id() { return static_cast<long>(::GetCurrentProcessId()); }

const char* home_variable() { return "USERPROFILE"; }

std::optional<std::filesystem::path> home_folder() {
    // Read in UTF-16: the profile folder carries the user's name, which may be any text.
    const wchar_t* home = ::_wgetenv(L"USERPROFILE");
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home);
}

std::string path_text(const std::filesystem::path& path) {
    // UTF-8, except that a lone surrogate keeps its three-byte form, which no UTF-8 reader accepts.
    const std::wstring& wide = path.native();
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<char16_t>(wide[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
            char32_t low = static_cast<char16_t>(wide[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string error_text(int error) {
    if (error == not_regular_file) return "not a regular file";
    return std::strerror(error);
}

}  // namespace fw::files
