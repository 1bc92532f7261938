#pragma once
// Information boxes (MessageBoxW, OK button, information icon) shown on the UI thread one after another: `info`
// only queues the box and returns, and a box asked for while another is open waits for it to be dismissed
// instead of opening on top of it.
#include <functional>
#include <memory>

#include "framework/facilities.h"

namespace fw::win32 {

// `post` hands a task to the UI thread (false when it cannot).
std::shared_ptr<MessageBoxes> make_message_boxes(std::function<bool(std::function<void()>)> post);

}  // namespace fw::win32
