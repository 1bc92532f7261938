// The updater's download helper on Linux (see framework/updater/fetch_helper.h): one HTTPS transfer through
// libcurl, its body on standard output, its messages on standard error (framework/updater/fetch_helper_protocol.h).
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "framework/guard.h"
#include "framework/system/file_ops.h"
#include "framework/updater/fetch_helper_protocol.h"
#include "framework/updater/transfer.h"

namespace {

bool write_all(int fd, std::string_view bytes) { return fw::files::write_all(fd, bytes) == 0; }

int run(int argc, char** argv) {
    // Named apart from the program in process lists (the file name's first 15 characters are the program's).
    ::prctl(PR_SET_NAME, "nimbo-fetch");
    // A transfer nobody reads any more ends with the program that asked for it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 1;
    // A program that stopped reading makes a write fail instead of ending this one without its message.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto request = fw::updater::parse_fetch_helper_arguments(arguments);
    if (!request) {
        write_all(2, fw::updater::error_line("download: " + request.error()));
        return 2;
    }
    if (const char* proxy = ::getenv(fw::updater::kFetchProxyVariable)) request->options.proxy = proxy;
    fw::updater::TransferSink sink;
    sink.length = [](std::uint64_t length) { write_all(2, fw::updater::length_line(length)); };
    sink.write = [](const char* data, std::size_t size) { return write_all(1, std::string_view(data, size)); };
    auto done = fw::updater::curl_transfer(request->url, request->options, request->max_bytes, sink);
    if (!done) {
        write_all(2, fw::updater::error_line(done.error()));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return fw::guarded("[updater] download helper", [&] { return run(argc, argv); }, 1);
}
