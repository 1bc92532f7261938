#pragma once
// Icon and tooltip values of a StatusNotifierItem.
#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/config.h"
#include "framework/result.h"

namespace fw::gtk {

// The icon's pixels as ARGB32 in network byte order (A, R, G, B per pixel), as StatusNotifierItem hosts read
// them. Fails when the pixel buffer does not match the size.
Result<std::vector<std::uint8_t>> argb32_from_rgba(const Icon& icon);

// IconPixmap, a(iiay): one image, or none for an empty icon. A floating reference.
GVariant* sni_pixmaps(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& argb);

// ToolTip, (sa(iiay)ss): no icon of its own, the text as its title and no description. A floating reference.
GVariant* sni_tooltip(const std::string& text);

}  // namespace fw::gtk
