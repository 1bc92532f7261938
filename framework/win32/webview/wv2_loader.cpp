/*
 * Loads the WebView2 loader library from the program's own folder and hands back its environment
 * factory, with text helpers for the engine's results. load_environment_factory builds the path
 * from program_folder, loads the library once under a mutex and looks up the export on every call.
 * Failures come back as error text, and a failed load adds the system's reason through
 * hresult_text.
 */
#include "framework/win32/webview/wv2_loader.h"

#include <cstdio>
#include <mutex>

#include "framework/win32/system/win32_process.h"
#include "framework/win32/system/win32_text.h"
#include "framework/win32/webview/wv2_com.h"

namespace fw::wv2 {

std::string hresult_text(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string text = code;
    LPWSTR message = nullptr;
    DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    // The system's text usually ends in a line break, so the tail is trimmed before it goes in
    // parentheses; a code without a message stays bare, such as 0x8007007E for Win32 error 126.
    if (length && message) {
        std::string said = win32::narrow(std::wstring_view(message, length));
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
        if (!said.empty()) text += " (" + said + ")";
    }
    if (message) ::LocalFree(message);
    return text;
}

// Takes ownership: the text is freed here, so the caller must not use the pointer afterwards. Null
// gives an empty string.
std::string take_string(LPWSTR text) {
    if (!text) return {};
    std::string narrow = win32::narrow(text);
    ::CoTaskMemFree(text);
    return narrow;
}

std::wstring program_folder() {
    std::wstring path = win32::own_program_path();
    if (path.empty()) return L"";
    // "C:\app\x.exe" gives "C:\app"; a path without a separator gives ".".
    auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

Result<CreateEnvironment> load_environment_factory() {
    static std::mutex lock;
    static HMODULE module = nullptr;
    std::lock_guard guard(lock);
    const std::string name = win32::narrow(loader_file_name);
    // A failed attempt leaves the handle null, so the next call tries again.
    if (!module) {
        const std::wstring folder = program_folder();
        const std::wstring path = folder + L"\\" + loader_file_name;
        if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            return fail(name + ": not found beside the program (" + win32::narrow(folder) + ")");
        // The library's own dependencies come from the system folder, never from the working folder.
        module =
            ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module)
            return fail(name + ": cannot be loaded (" + hresult_text(HRESULT_FROM_WIN32(::GetLastError())) + ")");
    }
    auto factory = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!factory) return fail(name + ": CreateCoreWebView2EnvironmentWithOptions is missing");
    return factory;
}

}  // namespace fw::wv2
