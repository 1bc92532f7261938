/*
 * Turns an RGBA icon into the pixel and tooltip values that a StatusNotifierItem sends over D-Bus.
 * argb32_from_rgba checks and reorders the bytes, and sni_pixmaps packs its result; sni_tooltip
 * reuses sni_pixmaps for an empty image list.
 */
#include "framework/gtk/services/gtk_tray_icon.h"

namespace fw::gtk {

Result<std::vector<std::uint8_t>> argb32_from_rgba(const Icon& icon) {
    // The host reads the sizes as 32-bit signed integers.
    constexpr std::uint32_t max_side = 4096;
    if (icon.width > max_side || icon.height > max_side)
        return fail("tray icon: " + std::to_string(icon.width) + "x" + std::to_string(icon.height) + " is too large");
    // Widened before multiplying; at the largest size this is 4096 * 4096 * 4 = 67108864 bytes.
    std::size_t bytes = std::size_t{icon.width} * icon.height * 4;
    if (icon.rgba.size() != bytes)
        return fail("tray icon: " + std::to_string(icon.width) + "x" + std::to_string(icon.height) + " needs " +
                    std::to_string(bytes) + " bytes, got " + std::to_string(icon.rgba.size()));
    std::vector<std::uint8_t> argb(bytes);
    // Alpha moves to the front: the bytes 10 20 30 255 become 255 10 20 30.
    for (std::size_t i = 0; i < bytes; i += 4) {
        argb[i] = icon.rgba[i + 3];
        argb[i + 1] = icon.rgba[i];
        argb[i + 2] = icon.rgba[i + 1];
        argb[i + 3] = icon.rgba[i + 2];
    }
    return argb;
}

GVariant* sni_pixmaps(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& argb) {
    GVariantBuilder images;
    g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
    // Without pixels the array stays empty, which stands for no image.
    if (!argb.empty()) {
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&images, "(ii@ay)", gint32(width), gint32(height), data);
    }
    return g_variant_builder_end(&images);
}

GVariant* sni_tooltip(const std::string& text) {
    return g_variant_new("(s@a(iiay)ss)", "", sni_pixmaps(0, 0, {}), text.c_str(), "");
}

}  // namespace fw::gtk
