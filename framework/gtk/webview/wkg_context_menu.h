#pragma once
// The page's context menu: what the engine offers, less the developer's items. Internal to the Linux backend.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace fw::gtk {

// Whether an engine item stays in a menu without developer tools: copy, paste, spelling and link items do; going
// back and forward, reload, stop and the inspector do not.
bool keep_context_menu_action(WebKitContextMenuAction action, bool developer_tools);

// Removes what does not stay, then the separators left at either end or doubled. False when nothing is left
// (no menu is shown then).
bool tidy_context_menu(WebKitContextMenu* menu, bool developer_tools);

// The items as short names ("copy", "paste", "spelling-guess:<word>", "separator" ...), for the UI trace.
std::vector<std::string> context_menu_names(WebKitContextMenu* menu);

// Tidies every context menu the view opens (the developer's items stay when `developer_tools` is set, and the
// inspector is turned on then).
void attach_context_menu(WebKitWebView* view, bool developer_tools);

// Spell checking in text fields, in the languages of the desktop's locale.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace fw::gtk
