#pragma once
// Whether the engine's network process is still there. The engine answers a cookie read with an empty jar, not
// an error, when that process has gone (killed with the program's whole process group at a session's end, or by
// Ctrl+C in a terminal): a caller must not take that answer for a jar the user emptied.

namespace fw::gtk {

enum class NetworkProcess {
    running,
    ended,    // seen running before, not running now
    unknown,  // never seen: the engine may run it elsewhere (another sandbox's child); nothing can be told
};

// Scans this process's children for the engine's network process.
NetworkProcess network_process_state();

// Called with each answer that holds cookies: scans for the network process until it has been seen once (a few
// scans at most, so that an engine that runs it elsewhere costs nothing later).
void locate_network_process();

}  // namespace fw::gtk
