/*
 * Builds and runs the application. shell_main makes the shell token, registers services, and puts
 * KernelState under the builder's management. It then builds the application context on a
 * dedicated thread with an 8 MiB stack and installs the invoke handler and setup hook. on_setup
 * starts the kernel on a detached thread so the event loop is not held up. Any failure to create
 * the context thread or build the app aborts after a message on standard error.
 */
#include "src/main/shell_main.h"

#include "context/app_context.h"
#include "src/main/commands.h"
#include "src/main/kernel/start_thread.h"
#include "src/main/kernel/state.h"
#include "src/main/run_events.h"
#include "src/main/second_instance.h"
#include "src/main/services.h"
#include "src/main/shell_token.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>

namespace torvelin {
namespace {

// 8 × 1024 × 1024 = 8,388,608 bytes.
constexpr std::size_t CONTEXT_THREAD_STACK_BYTES = 8 * 1024 * 1024;

struct ContextJob {
    webshell::AppContext context;
    EmbeddedAssetTable const* assets;
};

void* context_thread_body(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    // "app-context" is 11 characters, within the 15 that Linux allows a thread name.
    pthread_setname_np(pthread_self(), "app-context");
    build_app_context(job->context, *job->assets);
    return nullptr;
}

[[noreturn]] void abort_with(const char* what, int error) {
    std::fprintf(stderr, "%s: %s (os error %d)\n", what, std::strerror(error), error);
    std::abort();
}

} // namespace

webshell::AppContext make_app_context() {
    // job lives on this frame; the join below keeps it alive for the whole run of the thread.
    ContextJob job{{}, &embedded_asset_table()};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK_BYTES);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, context_thread_body, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) abort_with("unable to create thread with 8MiB stack", error);
    // The context is moved out only after the thread has finished writing it.
    pthread_join(thread, nullptr);
    return std::move(job.context);
}

std::expected<void, std::string> on_setup(webshell::App const& app) {
    // The kernel starts in the background; setup returns before it is up.
    std::thread(start_kernel_thread, app).detach();
    return {};
}

void shell_main() {
    auto token = new_shell_token();
    webshell::Builder builder;
    register_services(builder, on_second_instance);
    // KernelState holds the token that spawn_kernel later passes to the kernel as
    // TORVELIN_SHELL_TOKEN.
    builder.manage_new<KernelState>(std::move(token));
    auto context = make_app_context();
    builder.invoke_handler(handle_invoke).setup(on_setup);
    auto app = std::move(builder).build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "error while building the application: %s\n", app.error().c_str());
        std::abort();
    }
    app->run(on_run_event);
}

} // namespace torvelin
