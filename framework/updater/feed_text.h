#pragma once
// Texts that come from the release feed (its version, its URLs, a platform's name, a signature's comment) as they
// may appear in a log line or a message box. The feed is outside input: a version text of 900,000 characters would
// otherwise become one log line of that size (and a message box that takes seconds to lay out), and a line break
// or an escape sequence inside it would forge log lines or repaint the terminal that shows them.
//
// Header-only, so that the download helper, which links none of the framework, formats its errors the same way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace fw::updater {

// Long enough for any real version, platform name or release URL (hosting services' download URLs run to about
// 120 characters), short enough for one line of a message box.
inline constexpr std::size_t kFeedTextCharacters = 160;

namespace feed_text_detail {

// The next UTF-8 character at `i`: its code point and length, or length 0 for a byte that starts none.
struct Decoded {
    std::uint32_t code = 0;
    std::size_t length = 0;
};

inline Decoded decode(std::string_view text, std::size_t i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) return {byte, 1};
    std::size_t length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return {};
    std::uint32_t code = byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return {};
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, length};
}

// Characters that are not shown as themselves: the C0 and C1 controls, DEL, the line and paragraph separators and
// the marks that reorder text on screen (which can make a line read as something else).
inline bool is_control(std::uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0x061C ||
           code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

inline std::string hex(const char* format, std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(value));
    return buffer;
}

}  // namespace feed_text_detail

// `text` in double quotes, cut after `max_characters` characters with "…" inside the quotes; quotes, backslashes
// and control characters escaped (\", \\, \n, \r, \t, \x1b, \u202e), and a byte that is not UTF-8 as \xff. The
// result is one line of at most a few times `max_characters` bytes, whatever `text` holds.
inline std::string quote_feed_text(std::string_view text, std::size_t max_characters = kFeedTextCharacters) {
    using namespace feed_text_detail;
    std::string out = "\"";
    std::size_t shown = 0;
    for (std::size_t i = 0; i < text.size(); ++shown) {
        if (shown == max_characters) {
            out += "\u2026";
            break;
        }
        auto c = decode(text, i);
        if (c.length == 0) {
            out += hex("\\x%02x", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        switch (c.code) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (!is_control(c.code))
                    out.append(text.substr(i, c.length));
                else if (c.code < 0x80)
                    out += hex("\\x%02x", c.code);
                else
                    out += hex("\\u%04x", c.code);
        }
        i += c.length;
    }
    return out + "\"";
}

// `text` itself when it is short and every character of it shows as itself (a version "2.0.8", a URL), so the
// usual messages read as they always did; otherwise its quoted form above.
inline std::string feed_text(std::string_view text, std::size_t max_characters = kFeedTextCharacters) {
    using namespace feed_text_detail;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++characters) {
        auto c = decode(text, i);
        if (c.length == 0 || is_control(c.code) || characters == max_characters)
            return quote_feed_text(text, max_characters);
        i += c.length;
    }
    return std::string(text);
}

}  // namespace fw::updater
