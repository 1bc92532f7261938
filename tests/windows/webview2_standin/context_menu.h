// The page's context menu (context_menu.cpp).
#pragma once

#include <string>

namespace standin {

class WebView;

// The user asks for a context menu whose default items are `names` (the runtime's item names, space-separated,
// "|" for a separator).
void request_context_menu(WebView& view, const std::string& names);

}  // namespace standin
