/*
 * Formats the wait limit, not elapsed time: 1500 gives "timed out after 1500 ms".
 */
#include "framework/ui_calls.h"

namespace fw::ui_call_text {

std::string timed_out(std::chrono::milliseconds timeout) {
    return "timed out after " + std::to_string(timeout.count()) + " ms";
}

}  // namespace fw::ui_call_text
