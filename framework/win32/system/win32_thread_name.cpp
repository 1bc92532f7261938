#include <windows.h>

#include "framework/system/thread_name.h"
#include "framework/win32/system/win32_text.h"

namespace fw {

namespace {

// The thread description calls came with Windows 10 1607: looked up at run time, so older systems only go
// without names.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <class Fn>
Fn kernel_function(const char* name) {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(kernel, name))) : nullptr;
}

}  // namespace

void set_thread_name(std::string_view name) {
    static const auto set = kernel_function<SetDescription>("SetThreadDescription");
    if (set) set(::GetCurrentThread(), win32::widen(name.substr(0, 15)).c_str());
}

std::string thread_name() {
    static const auto get = kernel_function<GetDescription>("GetThreadDescription");
    PWSTR description = nullptr;
    if (!get || FAILED(get(::GetCurrentThread(), &description)) || !description) return {};
    std::string name = win32::narrow(description);
    ::LocalFree(description);
    return name;
}

}  // namespace fw
