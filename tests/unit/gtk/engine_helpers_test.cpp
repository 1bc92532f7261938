// Telling an empty cookie jar from an engine whose network process has gone: the scan of this process's children.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "framework/gtk/webview/wkg_engine_helpers.h"

namespace {

using fw::gtk::NetworkProcess;
using fw::gtk::network_process_state;

// A child that takes `name` as its process name and waits to be ended; returns once the name is taken.
pid_t child_named(const char* name) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, name);
        char byte = 1;
        (void)!write(ready[1], &byte, 1);
        for (;;) pause();
    }
    char byte = 0;
    (void)!read(ready[0], &byte, 1);
    close(ready[0]);
    close(ready[1]);
    return pid;
}

// Ends the child and waits until it has ended, leaving it unreaped (a zombie) when `reap` is false.
void end_child(pid_t pid, bool reap) {
    kill(pid, SIGKILL);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | (reap ? 0 : WNOWAIT));
}

TEST(NetworkProcess, UnknownUntilSeenThenEndedOnceTheProcessIsAZombieOrGone) {
    pid_t other = child_named("NotTheEngine");
    ASSERT_GT(other, 0);
    EXPECT_EQ(network_process_state(), NetworkProcess::unknown) << "never seen: nothing can be told";

    pid_t network = child_named("WebKitNetworkProcess");  // the kernel keeps "WebKitNetworkPr"
    ASSERT_GT(network, 0);
    EXPECT_EQ(network_process_state(), NetworkProcess::running);

    end_child(network, false);
    EXPECT_EQ(network_process_state(), NetworkProcess::ended) << "a zombie has ended";
    end_child(network, true);
    EXPECT_EQ(network_process_state(), NetworkProcess::ended) << "and so has a reaped one";

    // A new one (the engine starting it again) counts as running.
    pid_t again = child_named("WebKitNetworkProcess");
    EXPECT_EQ(network_process_state(), NetworkProcess::running);
    end_child(again, true);
    end_child(other, true);
}

}  // namespace
