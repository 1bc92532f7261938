#include "framework/desktop/notification_pace.h"

#include <algorithm>
#include <cstdint>

namespace fw {

namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kReplacement = "\uFFFD";

// The length of the UTF-8 sequence at the start of `text`, 0 when it is not a valid one (overlong forms,
// surrogates and values above U+10FFFF included).
std::size_t sequence_length(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || length > text.size()) return 0;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string cut_text(std::string_view text, std::size_t limit) {
    std::string kept;
    std::size_t characters = 0;
    while (!text.empty()) {
        if (characters == limit) {
            // The ellipsis takes the last character's place, so the result stays within the limit.
            if (limit == 0) return "";
            auto last = kept.size() - 1;
            while (last > 0 && (static_cast<unsigned char>(kept[last]) & 0xC0) == 0x80) --last;
            kept.resize(last);
            kept += kEllipsis;
            return kept;
        }
        auto length = sequence_length(text);
        if (length == 0) {
            kept += kReplacement;
            text.remove_prefix(1);
        } else {
            kept += text.substr(0, length);
            text.remove_prefix(length);
        }
        ++characters;
    }
    return kept;
}

NotificationPace::Bucket NotificationPace::refilled(const std::string& origin, PaceClock::time_point now) const {
    auto found = buckets_.find(origin);
    if (found == buckets_.end()) return {double(limits_.burst), now};
    Bucket bucket = found->second;
    // A clock that went back refills nothing, rather than handing out tokens.
    if (now > bucket.at && limits_.refill.count() > 0) {
        bucket.tokens += std::chrono::duration<double>(now - bucket.at) / limits_.refill;
        bucket.tokens = std::min(bucket.tokens, double(limits_.burst));
    }
    bucket.at = std::max(bucket.at, now);
    return bucket;
}

bool NotificationPace::admit(const std::string& origin, PaceClock::time_point now) {
    std::erase_if(buckets_, [&](const auto& entry) { return refilled(entry.first, now).tokens >= limits_.burst; });
    auto bucket = refilled(origin, now);
    if (bucket.tokens < 1) {
        buckets_[origin] = bucket;
        return false;
    }
    bucket.tokens -= 1;
    buckets_[origin] = bucket;
    return true;
}

PaceClock::time_point NotificationPace::next_slot(const std::string& origin, PaceClock::time_point now) const {
    auto bucket = refilled(origin, now);
    if (bucket.tokens >= 1) return now;
    auto missing = std::chrono::duration<double>(limits_.refill) * (1 - bucket.tokens);
    return bucket.at + std::chrono::ceil<PaceClock::duration>(missing);
}

}  // namespace fw
