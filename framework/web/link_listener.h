#pragma once
// The script that hands the application's own pages' outward links to the user's default handler: a click on a
// web, mail or phone link that would open a new window (target "_blank", or Ctrl/Shift) is sent to the host as an
// "opener:open-url" message instead. Runs at document start in every frame; the backend says which pages are the
// application's own and how a page reaches the host.
#include <string>
#include <string_view>

namespace fw {

// `own_page_test`: a script expression, true only in the application's own pages (whatever else the backend
// needs to be present goes here too). `post_expression`: a script function taking the message's JSON text.
std::string link_click_listener(std::string_view own_page_test, std::string_view post_expression);

}  // namespace fw
