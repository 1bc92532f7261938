#pragma once
// A plain HTTP server on the loopback serving a folder, for the GTK tests that need the engine to load a real web
// page (only network responses reach the download machinery, and a web page is what the window moves to from its
// own content). Ended with the object.
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

struct FileServer {
    GPid pid = 0;
    std::string base;  // "http://127.0.0.1:<port>/", empty when the server did not start
    explicit FileServer(const std::filesystem::path& folder) {
        std::string dir = folder.string();
        const gchar* argv[] = {"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                               "--directory", dir.c_str(), nullptr};
        int out = -1;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                                      nullptr, &pid, nullptr, &out, nullptr, nullptr))
            return;
        std::string line;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
        close(out);
        // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
        auto at = line.find("(http://");
        if (at != std::string::npos) base = line.substr(at + 1, line.find(')', at) - at - 1);
    }
    ~FileServer() {
        if (pid) kill(pid, SIGTERM);
    }
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;
};
