#include "app/entry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "framework/dev/dev_switches.h"
#include "framework/guard.h"
#include "framework/system/thread_name.h"
#include "framework/system/thread_stack.h"
#include "service_base/app_spec.h"
#include "service_base/shell_run.h"

namespace app {

namespace {

// The configuration holds the embedded page, the icons and the permission table: it is assembled on a thread with a
// large stack, never on the main thread.
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// Needs no lock, because run reads the results only after pthread_join. That join also keeps the
// job alive for as long as the thread uses it.
struct ContextJob {
    const ConfigBuilder* build;
    std::optional<AppConfig> config;
    std::string failure;
};

void build_context(ContextJob& job) {
    fw::set_thread_name("app-context");
    if (auto failure = fw::escaped_error([&job] { job.config.emplace((*job.build)()); })) job.failure = *failure;
}

[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::exit(101);
}

}  // namespace

void run(const ConfigBuilder& build) {
    fw::dev::startup_mark("main");
    svc::AppSpec spec{product_name, start_url};

    ContextJob job{&build, std::nullopt, {}};
    if (!fw::run_on_thread_with_stack(context_stack_size, [&job] { build_context(job); })) {
        fatal("unable to create thread with 8MiB stack");
    }

    if (!job.config) {
        std::fprintf(stderr, "the generated application context failed during creation: %s\n", job.failure.c_str());
        std::fflush(stderr);
        std::exit(101);
    }
    fw::dev::startup_mark("configuration built");
    svc::run_shell(std::move(spec), std::move(*job.config));
}

}  // namespace app
