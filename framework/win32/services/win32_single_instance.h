#pragma once
// One running instance per user. The first claims a named mutex (its name carries the user's SID) and keeps a
// message-only window named like it; a later launch finds that window, sends it its arguments and working folder
// in one WM_COPYDATA (JSON in UTF-8) and is told to end.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/result.h"

namespace fw::win32 {

struct Handover {
    std::vector<std::string> args;
    std::string cwd;
};

// The WM_COPYDATA payload, and its reading: anything that is not exactly this shape, or larger than the bound,
// is refused (any program on the desktop can send this message).
std::string encode_handover(const Handover& handover);
Result<Handover> decode_handover(std::string_view bytes);

class SingleInstance {
public:
    enum class Role { first, handed_over };
    using Receiver = std::function<void(Handover)>;

    // `identifier` names the application (its reverse-domain name). As the first instance, returns the role
    // `first` and keeps the window that calls `receive` on the calling thread for every later launch; otherwise
    // hands `self` over to the first instance and returns `handed_over`.
    static Result<Role> claim(const std::string& identifier, const Handover& self, Receiver receive,
                              std::unique_ptr<SingleInstance>& keeper);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    SingleInstance() = default;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HANDLE mutex_ = nullptr;
    HWND window_ = nullptr;
    Receiver receive_;
};

// This launch as a second instance would hand it over: the command line and the working folder.
Handover current_launch();

}  // namespace fw::win32
