#include "page.h"

#include "runtime.h"

namespace standin::page {

std::wstring current_source() { return {}; }
void navigate(std::wstring, bool) { log("no web view"); }
void frame_navigate(std::wstring, bool) { log("no web view"); }
void new_window(std::wstring, bool) { log("no web view"); }
void web_message(std::wstring, std::wstring) { log("no web view"); }
void download(std::wstring, std::wstring, std::string, int) { log("no web view"); }

} // namespace standin::page

namespace standin {
void store_cookie(Cookie cookie) {
  for (auto& existing : state().cookies) {
    if (existing.name == cookie.name && existing.domain == cookie.domain && existing.path == cookie.path) {
      existing = std::move(cookie);
      return;
    }
  }
  state().cookies.push_back(std::move(cookie));
}
} // namespace standin
