// The cookie manager's calls in the driving mode, on the engine's jar (drive.h says how the engine is reached).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "drive.h"
#include "state.h"

namespace standin::drive {

// Every cookie the engine would send to `uri`, or the whole jar for an empty one; done(E_FAIL) without an engine.
void get_cookies(const std::wstring& uri, std::function<void(HRESULT, std::vector<Cookie>)> done);
void set_cookie(const Cookie& cookie);
void delete_cookies(const std::wstring& name, const std::wstring& uri);
void delete_cookies_at(const std::wstring& name, const std::wstring& domain, const std::wstring& path);
void delete_all_cookies();

}  // namespace standin::drive
