// What standin_reset() puts back: the configuration tests set and the records they read.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

struct Cookie {
    std::wstring name, value, domain, path;
    double expires = -1;  // seconds since 1970; -1 for a session cookie
    bool http_only = false;
    bool secure = false;
    int same_site = 1;  // COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX
};

class WebView;

struct State {
    std::mutex mutex;  // the log and the failures may be read from a test's other thread
    DWORD owner_thread = 0;
    HWND queue_window = nullptr;
    DWORD queue_window_thread = 0;
    bool runtime_installed = true;
    std::map<std::string, HRESULT, std::less<>> call_failures;
    std::map<std::string, HRESULT, std::less<>> completion_failures;
    std::vector<std::string> log;
    std::vector<std::wstring> document_scripts;  // every AddScriptToExecuteOnDocumentCreated text, whole
    std::vector<Cookie> cookies;
    std::wstring download_folder;
    std::wstring user_data_folder;  // as the last environment was created with
    std::wstring script_result = L"null";
    int next_navigation_failure = 0;
    std::vector<WebView*> web_views;  // alive and not closed, newest last
};

State& state();

}  // namespace standin
