#include "framework/win32/services/win32_autostart.h"

#include <windows.h>

#include <utility>

#include "framework/win32/system/win32_process.h"
#include "framework/win32/system/win32_text.h"

namespace fw::win32 {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string registry_error(const char* what, LSTATUS status) {
    return std::string("autostart: ") + what + " failed (" + std::to_string(status) + ")";
}

class RunKeyAutostart final : public Autostart {
public:
    RunKeyAutostart(std::string value_name, std::vector<std::string> args)
        : value_name_(widen(value_name)), args_(std::move(args)) {}

    Result<> enable() override {
        if (value_name_.empty()) return fail("autostart: the program has no name for its entry");
        std::wstring exe = own_program_path();
        if (exe.empty()) return fail("autostart: the program's path is unknown");
        std::wstring command = login_command(exe, args_);
        HKEY key = nullptr;
        LSTATUS status =
            ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return fail(registry_error("opening the Run key", status));
        const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
        status = ::RegSetValueExW(key, value_name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                  bytes);
        ::RegCloseKey(key);
        if (status != ERROR_SUCCESS) return fail(registry_error("writing the entry", status));
        return {};
    }

    Result<> disable() override {
        HKEY key = nullptr;
        LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
        if (status == ERROR_FILE_NOT_FOUND) return {};  // no Run key, so no entry
        if (status != ERROR_SUCCESS) return fail(registry_error("opening the Run key", status));
        status = ::RegDeleteValueW(key, value_name_.c_str());
        ::RegCloseKey(key);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            return fail(registry_error("removing the entry", status));
        }
        return {};
    }

    Result<bool> is_enabled() override {
        DWORD type = 0;
        LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, value_name_.c_str(),
                                        RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, nullptr, nullptr);
        if (status == ERROR_FILE_NOT_FOUND) return false;
        if (status != ERROR_SUCCESS) return fail(registry_error("reading the entry", status));
        return true;
    }

private:
    std::wstring value_name_;
    std::vector<std::string> args_;
};

}  // namespace

std::wstring login_command(const std::wstring& exe, const std::vector<std::string>& args) {
    std::wstring command = quote_argument(exe);
    for (const auto& arg : args) command += L" " + quote_argument(widen(arg));
    return command;
}

std::shared_ptr<Autostart> make_run_key_autostart(std::string value_name, std::vector<std::string> args) {
    return std::make_shared<RunKeyAutostart>(std::move(value_name), std::move(args));
}

}  // namespace fw::win32
