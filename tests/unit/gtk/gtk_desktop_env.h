#pragma once
// A private desktop for the GTK tests: an Xvfb display (when none is set) and a private session bus, both
// ended with the test program. Registered as a GoogleTest environment, so listing the tests starts nothing.
#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace gtk_test {

// Starts `argv` with a pipe on which it writes one line (a display number or a bus address); returns the line.
// "{fd}" in an argument stands for the pipe's descriptor.
inline std::string spawn_and_read_line(std::vector<std::string> argv, pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    for (auto& arg : argv)
        if (auto at = arg.find("{fd}"); at != std::string::npos) arg.replace(at, 4, std::to_string(fds[1]));
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fds[0]);
    return line;
}

class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
            auto display = spawn_and_read_line(
                {"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"}, xvfb_);
            ASSERT_FALSE(display.empty()) << "Xvfb did not start";
            setenv("DISPLAY", (":" + display).c_str(), 1);
        }
        auto address =
            spawn_and_read_line({"dbus-daemon", "--session", "--nofork", "--print-address={fd}", "--nosyslog"}, bus_);
        ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        unsetenv("SESSION_MANAGER");
        setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus to start and leave behind
    }
    void TearDown() override {
        for (pid_t pid : {bus_, xvfb_}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    pid_t xvfb_ = 0;
    pid_t bus_ = 0;
};

// Turns the default main context until `done` holds. The limit only stops a hung test; it decides nothing.
inline bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(15)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace gtk_test
