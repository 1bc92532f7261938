#pragma once
// The permission table for calls that pages make to the host. It is fixed at build time and travels with the
// application configuration; the framework consults it on every page-originated call.
#include "framework/web/permissions.h"

namespace app {

// The one set of grants: the operations the application's own pages may call, each allowed only for the
// application's own content in the window "main". Pages of the hosted service match no grant and may call
// nothing; no updater operation is listed, so only the tray shell starts update checks.
fw::Permissions build_permissions();

}  // namespace app
