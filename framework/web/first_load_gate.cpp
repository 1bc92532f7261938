#include "framework/web/first_load_gate.h"

#include <algorithm>
#include <utility>

namespace fw {

namespace {

std::optional<std::string> end_wait(FirstLoadGate& gate) {
    gate.waiting = false;
    return std::exchange(gate.held, std::nullopt);
}

}  // namespace

void first_load_begin(FirstLoadGate& gate) {
    gate = FirstLoadGate{};
    gate.waiting = true;
}

bool first_load_hold(FirstLoadGate& gate, const std::string& url, FirstLoadClock::time_point now) {
    if (!gate.waiting) return false;
    // The cap counts from the first navigation held: a later one replaces it but does not wait longer.
    if (!gate.held) gate.held_since = now;
    gate.held = url;
    return true;
}

std::optional<std::string> first_load_ended(FirstLoadGate& gate, bool paint_expected, FirstLoadClock::time_point now) {
    if (!gate.waiting || gate.load_ended) return std::nullopt;
    gate.load_ended = true;
    gate.paint_expected = paint_expected;
    gate.load_ended_at = now;
    if (gate.painted || !paint_expected) return end_wait(gate);
    return std::nullopt;
}

std::optional<std::string> first_load_painted(FirstLoadGate& gate) {
    if (!gate.waiting) return std::nullopt;
    // A frame painted before the load's end (the page draws while its last resources arrive) counts at that end.
    gate.painted = true;
    if (gate.load_ended) return end_wait(gate);
    return std::nullopt;
}

std::optional<std::string> first_load_timer(FirstLoadGate& gate, FirstLoadClock::time_point now) {
    auto deadline = first_load_deadline(gate);
    // A timer armed for a deadline that has moved, or that fires early, changes nothing: the backend arms anew.
    if (!deadline || now < *deadline) return std::nullopt;
    return end_wait(gate);
}

std::optional<std::string> first_load_process_ended(FirstLoadGate& gate) {
    if (!gate.waiting) return std::nullopt;
    return end_wait(gate);
}

void first_load_drop(FirstLoadGate& gate) {
    gate.waiting = false;
    gate.held.reset();
}

std::optional<FirstLoadClock::time_point> first_load_deadline(const FirstLoadGate& gate) {
    if (!gate.waiting) return std::nullopt;
    std::optional<FirstLoadClock::time_point> deadline;
    if (gate.held) deadline = gate.held_since + first_load_hold_limit;
    if (gate.load_ended && gate.paint_expected && !gate.painted) {
        auto paint_due = gate.load_ended_at + first_paint_wait;
        deadline = deadline ? std::min(*deadline, paint_due) : paint_due;
    }
    return deadline;
}

}  // namespace fw
