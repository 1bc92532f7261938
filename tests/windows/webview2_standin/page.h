// The page's side of the newest live web view, as the control functions play it.
#pragma once

#include <string>

#include "state.h"

namespace standin::page {

std::wstring current_source();
void navigate(std::wstring uri, bool is_user_initiated);
void frame_navigate(std::wstring uri, bool is_user_initiated);
void new_window(std::wstring uri, bool is_user_initiated);
void request(std::wstring uri, int resource_context);
void web_message(std::wstring source, std::wstring json);
void download(std::wstring uri, std::wstring suggested_name, std::string bytes, int interrupt_reason);
void process_failed(int kind);
void permission_request(std::wstring uri, int kind, bool user_initiated);  // permission.cpp
void show_notification(std::wstring origin, std::wstring title, std::wstring body, std::wstring tag);
void close_notifications(std::wstring tag);  // notification.cpp

}  // namespace standin::page

namespace standin {
// Adds the cookie, or replaces the one with the same name, domain and path.
void store_cookie(Cookie cookie);
// Drops queued work without running it.
void discard_pending();
// Drops the page's open notifications of `view` (every view's with nullptr).
void forget_notifications(const WebView* view);
}  // namespace standin
