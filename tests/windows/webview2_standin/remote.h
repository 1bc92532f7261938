#pragma once

namespace standin {
// Opens the remote-control window on the calling (window) thread, once per thread.
void open_remote_control();
}  // namespace standin
