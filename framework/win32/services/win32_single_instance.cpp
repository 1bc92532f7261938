#include "framework/win32/services/win32_single_instance.h"

// windows.h first: the other Windows headers rely on what it defines.
// clang-format off
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "framework/guard.h"
#include "framework/win32/system/win32_text.h"

namespace fw::win32 {

namespace {

constexpr const wchar_t* kWindowClass = L"NimboFrameworkInstance";
// Tells our hand-over apart from any other WM_COPYDATA.
constexpr ULONG_PTR kHandoverTag = 0x4E494D42;  // "NIMB"
constexpr std::size_t kMaxHandover = 256 * 1024;
// How long a second launch looks for the first one's window: the first may have claimed the mutex a moment
// ago and not have made its window yet.
constexpr int kFindAttempts = 100;
constexpr DWORD kFindPause = 50;
constexpr UINT kSendTimeout = 10000;

std::string last_error(const char* what) {
    return std::string(what) + " failed (" + std::to_string(::GetLastError()) + ")";
}

// The user's SID as text ("S-1-5-21-..."): two users on one machine (fast user switching, a terminal server)
// each get their own instance.
Result<std::wstring> user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return fail(last_error("OpenProcessToken"));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size ? size : 1);
    bool read = ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0;
    ::CloseHandle(token);
    if (!read) return fail(last_error("GetTokenInformation"));
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return fail(last_error("ConvertSidToStringSid"));
    }
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

// Mutex names may not contain backslashes; everything else an identifier holds is fine.
std::wstring instance_name(const std::string& identifier, const std::wstring& sid) {
    std::wstring name = widen(identifier) + L"." + sid;
    for (auto& c : name)
        if (c == L'\\') c = L'_';
    return name;
}

Result<> hand_over(const std::wstring& name, const Handover& self) {
    HWND first = nullptr;
    for (int attempt = 0; attempt < kFindAttempts && !first; ++attempt) {
        first = ::FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass, name.c_str());
        if (!first) ::Sleep(kFindPause);
    }
    if (!first) return fail("single instance: the running instance has no window to hand over to");
    // Windows lets only the program the user is working with take the foreground, which is this launch now: it
    // passes that right on, so that the first instance can bring its window to the front when it shows it
    // instead of flashing its taskbar button behind the user's other windows. The right lasts until the next
    // input, long past the hand-over. Failing leaves only the flashing button.
    DWORD owner = 0;
    ::GetWindowThreadProcessId(first, &owner);
    if (owner && !::AllowSetForegroundWindow(owner))
        std::fprintf(stderr, "[win32] %s\n", last_error("single instance: AllowSetForegroundWindow").c_str());
    const std::string payload = encode_handover(self);
    COPYDATASTRUCT data{kHandoverTag, static_cast<DWORD>(payload.size()), const_cast<char*>(payload.data())};
    DWORD_PTR answer = 0;
    if (!::SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, kSendTimeout,
                               &answer)) {
        return fail(last_error("single instance: handing over"));
    }
    if (answer != TRUE) return fail("single instance: the running instance refused the hand-over");
    return {};
}

}  // namespace

std::string encode_handover(const Handover& handover) {
    return nlohmann::json{{"args", handover.args}, {"cwd", handover.cwd}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<Handover> decode_handover(std::string_view bytes) {
    if (bytes.size() > kMaxHandover) return fail("single instance: hand-over too large");
    auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return fail("single instance: hand-over is not a JSON object");
    auto args = json.find("args");
    auto cwd = json.find("cwd");
    if (args == json.end() || !args->is_array() || cwd == json.end() || !cwd->is_string()) {
        return fail("single instance: hand-over lacks its arguments or folder");
    }
    Handover out;
    for (const auto& arg : *args) {
        if (!arg.is_string()) return fail("single instance: an argument is not text");
        out.args.push_back(arg.get<std::string>());
    }
    out.cwd = cwd->get<std::string>();
    return out;
}

Handover current_launch() {
    Handover self;
    int count = 0;
    if (LPWSTR* raw = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) self.args.push_back(narrow(raw[i]));
        ::LocalFree(raw);
    }
    DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring cwd(size, L'\0');
    DWORD length = size ? ::GetCurrentDirectoryW(size, cwd.data()) : 0;
    cwd.resize(length < size ? length : 0);
    self.cwd = narrow(cwd);
    return self;
}

Result<SingleInstance::Role> SingleInstance::claim(const std::string& identifier, const Handover& self,
                                                   Receiver receive, std::unique_ptr<SingleInstance>& keeper) {
    auto sid = user_sid();
    if (!sid) return fail("single instance: " + sid.error());
    const std::wstring name = instance_name(identifier, *sid);
    // In the session's namespace (Local\), which a program without special rights may create in.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    if (!mutex) return fail(last_error("single instance: CreateMutex"));
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        if (auto handed = hand_over(name, self); !handed) return fail(handed.error());
        return Role::handed_over;
    }

    std::unique_ptr<SingleInstance> instance(new SingleInstance());
    instance->mutex_ = mutex;  // held until the process ends: it marks this instance as the first
    instance->receive_ = std::move(receive);
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &SingleInstance::procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = kWindowClass;
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return fail(last_error("single instance: RegisterClassEx"));
    }
    instance->window_ =
        ::CreateWindowExW(0, kWindowClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, instance.get());
    if (!instance->window_) return fail(last_error("single instance: CreateWindowEx"));
    keeper = std::move(instance);
    return Role::first;
}

SingleInstance::~SingleInstance() {
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (mutex_) ::CloseHandle(mutex_);
}

LRESULT CALLBACK SingleInstance::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    }
    auto* self = reinterpret_cast<SingleInstance*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self || message != WM_COPYDATA) return ::DefWindowProcW(window, message, wparam, lparam);
    return guarded(
        "[win32] single instance",
        [&]() -> LRESULT {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            if (!data || data->dwData != kHandoverTag || (data->cbData && !data->lpData)) return FALSE;
            auto handover = decode_handover(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
            if (!handover) {
                std::fprintf(stderr, "[win32] %s\n", handover.error().c_str());
                return FALSE;
            }
            if (self->receive_) self->receive_(std::move(*handover));
            return TRUE;
        },
        LRESULT{FALSE});
}

}  // namespace fw::win32
